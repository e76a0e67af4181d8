/*
 * Joins a part's name and settings to its streams, which the owning package makes on first request
 * and the part then keeps. A part with a directory record takes its entry name and place from the
 * source archive; a new one derives the entry name from its part name. Notices from the output
 * stream are passed on to the package, which tracks the open entry.
 */
#include <opc/zippackage/ZipPart.h>

#include <opc/zippackage/PartNameMapping.h>
#include <opc/zippackage/ZipInputStream.h>
#include <opc/zippackage/ZipOutputStream.h>
#include <opc/zippackage/ZipPackageState.h>

#include <stdexcept>
#include <utility>

namespace opc::zippackage {

ZipPart::ZipPart(ZipPackageState* owner, std::u16string const& name, std::u16string const& contentType,
                 ZipPartInfo const& info)
    : name(name), contentType(contentType), partInfo(info), owner(owner), unwritten(true), entryBroken(false) {
    // The entry name drops the name's first character: a name without one has none.
    if (this->name.empty())
        throw std::out_of_range("A part name cannot be empty");
}

ZipPart::ZipPart(ZipPackageState* owner, std::u16string name, zipio::DirectoryRecord sourceEntry,
                 ZipPartInfo const& info)
    : name(std::move(name)), partInfo(info), owner(owner), unwritten(true), entryBroken(false),
      sourceEntry(std::move(sourceEntry)) {}

ZipPart::~ZipPart() {
    outputStream.reset();
    inputStream.reset();
}

std::u16string ZipPart::getName() { return name; }

std::u16string ZipPart::getContentType() { return contentType; }

interfaces::IPhysicalInputStream* ZipPart::getInputStream() {
    if (!inputStream)
        inputStream = owner->createZipInputStream(*this);
    return inputStream.get();
}

interfaces::IPhysicalOutputStream* ZipPart::getOutputStream() {
    // A stream made earlier is handed out again even if its entry has been closed since;
    // closeStreams() makes way for a new one.
    if (!outputStream)
        outputStream = owner->createZipOutputStream(*this);
    // Reached once the stream exists: if creating it throws, the part still counts as unwritten.
    unwritten = false;
    return outputStream.get();
}

// A record name of "a.xml", a zero byte and "b" gives "a.xml"; without a zero byte, find returns
// npos and substr keeps the whole name.
std::string ZipPart::getZipEntryName() const {
    // A catalogued part's record holds it (the part name maps back to it); a new part's comes
    // from its name.
    if (sourceEntry)
        return sourceEntry->name.substr(0, sourceEntry->name.find('\0'));
    return toZipEntryName(name);
}

ZipPartInfo& ZipPart::getPartInfo() { return partInfo; }

bool ZipPart::isUnwritten() const { return unwritten; }

void ZipPart::closeInputStream() {
    if (!inputStream)
        return;
    // If this throws, the reset is skipped and the part keeps a stream that is already closed, so
    // a second call gets past it and destroys it.
    inputStream->close();
    inputStream.reset();
}

// An input stream that fails to close throws before the output stream is reached, which then stays
// as it was, open or not.
void ZipPart::closeStreams() {
    if (inputStream) {
        inputStream->close();
        inputStream.reset();
    }
    if (outputStream) {
        outputStream->close();
        outputStream.reset();
    }
}

void ZipPart::markEntryBroken() { entryBroken = true; }

bool ZipPart::isEntryBroken() const { return entryBroken; }

zipio::DirectoryRecord const* ZipPart::getSourceEntry() const { return sourceEntry ? &*sourceEntry : nullptr; }

// The part's own record wins over a place taken from a deleted part. A catalogued entry at offset
// 4096 gives 4096; a new part after takeSourcePlace(300) gives 300; otherwise the result is empty.
std::optional<std::uint64_t> ZipPart::getSourcePlace() const {
    if (sourceEntry)
        return sourceEntry->localHeaderOffset;
    return replacedPlace;
}

void ZipPart::takeSourcePlace(std::uint64_t offset) { replacedPlace = offset; }

void ZipPart::notifyZipOutputStreamBeingOpened(ZipOutputStream&) { owner->notifyZipOutputStreamBeingOpened(); }
void ZipPart::notifyZipOutputStreamOpened(ZipOutputStream& stream) { owner->notifyZipOutputStreamOpened(&stream); }
void ZipPart::notifyZipOutputStreamClosed(ZipOutputStream& stream) { owner->notifyZipOutputStreamClosed(&stream); }

} // namespace opc::zippackage
