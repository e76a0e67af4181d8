#include <opc/zippackage/ZipOutputStream.h>

#include <opc/platform/Exception.h>
#include <opc/zippackage/ZipPart.h>
#include <opc/zippackage/ZipPartInfoImpl.h>

#include <algorithm>

namespace opc::zippackage {

namespace {

// minizip takes 32-bit counts, so larger writes go in pieces.
constexpr std::uint64_t maxPiece = std::uint64_t(1) << 30;
// The ZIP name field holds 16 bits; some minizip builds overflow a buffer beyond that.
constexpr std::size_t maxEntryNameLength = 0xFFFF;
constexpr std::uint64_t zip64Threshold = 0xFFFFFFFFu;

ZipPartInfoImpl const& settingsOf(ZipPart& part) {
    ZipPartInfo info = part.getPartInfo();
    auto const* settings = static_cast<ZipPartInfoImpl const*>(info.getExtraInfo(u"zipinfo"));
    throwIf(settings == nullptr, "Could not find zip entry information");
    // The part keeps its own share of the settings, so they outlive the copy.
    return *settings;
}

} // namespace

ZipOutputStream::ZipOutputStream(zipFile archive, boost::recursive_mutex* writeMutex, ZipPart* part, bool rawMode,
                                 bool openNow)
    : archive(archive), writeMutex(writeMutex), part(part), rawMode(rawMode), entryOpen(false) {
    if (openNow)
        openEntry();
}

ZipOutputStream::~ZipOutputStream() = default;

std::uint64_t ZipOutputStream::write(void const* buffer, std::uint64_t size) {
    if (!entryOpen)
        return 0;
    for (std::uint64_t done = 0; done < size;) {
        auto const piece = static_cast<unsigned>(std::min(size - done, maxPiece));
        if (zipWriteInFileInZip(archive, static_cast<char const*>(buffer) + done, piece) != ZIP_OK) {
            // Bytes are missing from the entry now: it must never reach a committed package.
            part->markEntryBroken();
            throwIf(true, "Could not write zip entry");
        }
        done += piece;
        bytesWritten += piece;
    }
    return size;
}

bool ZipOutputStream::isClosed() { return !entryOpen; }

void ZipOutputStream::flush() {}

void ZipOutputStream::close() {
    if (!entryOpen)
        return;
    entryOpen = false;
    int result = ZIP_OK;
    if (rawMode) {
        ZipPartInfoImpl const* settings = nullptr;
        try {
            settings = &settingsOf(*part);
        } catch (...) {
            part->notifyZipOutputStreamClosed(*this);
            throw;
        }
        result = zipCloseFileInZipRaw64(archive, settings->getUncompressedSize(), settings->getCrc());
    } else {
        result = zipCloseFileInZip(archive);
        // Without zip64 the entry's local header cannot hold its size: a broken entry, which the
        // part remembers so that the package is never committed with it.
        if (bytesWritten >= zip64Threshold && !settingsOf(*part).isZip64()) {
            part->markEntryBroken();
            result = ZIP_PARAMERROR;
        }
    }
    part->notifyZipOutputStreamClosed(*this);
    throwIf(result != ZIP_OK, "Could not close zip entry that was open for write");
}

void ZipOutputStream::closeQuietly() {
    try {
        close();
    } catch (...) {
    }
}

void ZipOutputStream::openEntry() {
    if (entryOpen)
        return;
    ZipPartInfoImpl const& settings = settingsOf(*part);
    zip_fileinfo fileInfo = settings.getFileInfo();
    part->notifyZipOutputStreamBeingOpened(*this);
    std::string const name = part->getZipEntryName();
    throwIf(archive == nullptr || name.size() > maxEntryNameLength, "Could not open zip entry for write");
    int const raw = rawMode ? 1 : (settings.isRaw() ? 1 : 0);
    throwIf(zipOpenNewFileInZip2_64(archive, name.c_str(), &fileInfo, nullptr, 0, nullptr, 0, nullptr,
                                    settings.getMethod(), settings.getLevel(), raw,
                                    settings.isZip64() ? 1 : 0) != ZIP_OK,
            "Could not open zip entry for write");
    entryOpen = true;
    bytesWritten = 0;
    part->notifyZipOutputStreamOpened(*this);
}

} // namespace opc::zippackage
