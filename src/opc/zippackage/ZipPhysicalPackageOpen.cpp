// Opening a package: the source archive, its catalogue, then the destination archive.
#include <opc/zippackage/ZipPackageState.h>

#include <opc/platform/ThrowIf.h>
#include <opc/platform/NativeFile.h>
#include <opc/platform/StreamHelper.h>
#include <opc/platform/TempfileGuard.h>
#include <opc/zipio/ArchiveReader.h>
#include <opc/zipio/ArchiveWriter.h>
#include <opc/zipio/FileSink.h>
#include <opc/zipio/FileSource.h>
#include <opc/zipio/StreamSink.h>
#include <opc/zipio/StreamSource.h>
#include <opc/zippackage/EngineFailure.h>
#include <opc/zippackage/EntrySpool.h>
#include <opc/zippackage/Messages.h>
#include <opc/zippackage/PreviousPackage.h>
#include <opc/zippackage/ScopeGuard.h>
#include <opc/zippackage/ZipPartInfo.h>

#include <vector>

namespace opc::zippackage {

namespace {

constexpr auto binaryInput = std::ios_base::in | std::ios_base::binary;
constexpr auto binaryOutput = std::ios_base::out | std::ios_base::binary;

std::unique_ptr<zipio::ArchiveReader> openArchive(std::unique_ptr<zipio::ArchiveSource> source) {
    return zipio::ArchiveReader::open(std::move(source));
}

std::unique_ptr<zipio::ArchiveReader> openArchive(Storage& storage, std::u16string const& localPath) {
    std::unique_ptr<zipio::ArchiveSource> source = zipio::FileSource::open(storage, localPath);
    // Why the file could not be opened (no permission to read it, say) goes along.
    if (!source)
        failAt(ArchiveStep::OpenSource, zipio::Failure::Io, detail::lastSystemError());
    return openArchive(std::move(source));
}

std::unique_ptr<zipio::ArchiveReader> openArchive(std::istream& stream) {
    return openArchive(std::make_unique<zipio::StreamSource>(stream));
}

// Copies what remains of the caller's stream into the file; false when the copy breaks off, with
// the system's error in error where the file refused a write (a full disk, a size limit). It
// reads the stream's buffer, so the stream's state and exception mask stay as they were.
bool copyToFile(std::istream& stream, Storage& storage, std::u16string const& name, boost::system::error_code& error) {
    std::unique_ptr<zipio::FileSink> copy = zipio::FileSink::create(storage, name);
    if (!copy) {
        error = detail::lastSystemError();
        return false;
    }
    std::streambuf* buffer = stream.rdbuf();
    std::vector<char> block(std::size_t(1) << 16);
    try {
        for (std::streamsize count; buffer != nullptr && (count = buffer->sgetn(block.data(), block.size())) > 0;)
            if (!copy->write(block.data(), static_cast<std::size_t>(count))) {
                error = copy->systemError();
                return false;
            }
    } catch (...) {
        return false;
    }
    if (!copy->finish()) {
        error = copy->systemError();
        return false;
    }
    return true;
}

void copyToFile(InputStream& stream, FileSystemOps& files, std::u16string const& name) {
    boost::shared_ptr<std::ostream> copy = files.createOutputStream(name, binaryOutput);
    StreamHelper::copyStreamToStream(stream, *copy);
}

} // namespace

std::uint64_t ZipPackageState::destinationStreamPosition() {
    // Bytes that the caller wrote into the stream before the archive: the archive's offsets are
    // positions in the stream. A stream that cannot tell its position starts at 0.
    if (!stdOutputStream)
        return 0;
    try {
        std::streamoff const position = stdOutputStream->get().tellp();
        return position > 0 ? static_cast<std::uint64_t>(position) : 0;
    } catch (...) {
        return 0;
    }
}

void ZipPackageState::open(interfaces::OpenMode const& openMode) {
    if (opened)
        return;
    mode = openMode;
    // A failed open leaves nothing behind: no archive, no part, no temporary file.
    ScopeGuard guard([this] {
        if (opened)
            return;
        closeFiles(true);
        cleanup();
    });
    if (!streamBased) {
        if (fsImpl->isFolder(path))
            throw Exception(messages::packageIsAFolder,
                            boost::system::errc::make_error_code(boost::system::errc::is_a_directory));
        // A writer takes its hold on the file before it reads it, so that what it reads is what
        // its commit replaces.
        if (mode != interfaces::Read && placesByRename)
            previousPackage = std::make_unique<PreviousPackage>(*storage, path, mode == interfaces::ReadWrite);
    }
    if (mode == interfaces::Read || mode == interfaces::ReadWrite)
        openSource();
    if (mode == interfaces::Write || mode == interfaces::ReadWrite)
        openDestination();
    opened = true;
}

void ZipPackageState::openSource() {
    if (!streamBased) {
        // A writer's lock found out already whether the file is there.
        if (previousPackage ? !previousPackage->status().exists : !fsImpl->exists(path))
            throw Exception(messages::packageDoesNotExist, boost::system::errc::make_error_code(
                                                          boost::system::errc::no_such_file_or_directory));
        std::u16string localPath;
        if (fsImpl->getLocalPath(path, localPath)) {
            sourceZip = openArchive(*storage, localPath);
        } else {
            sourceFileStream = fsImpl->createInputStream(path, binaryInput);
            sourceZip = openArchive(*sourceFileStream);
        }
    } else if (stdInputStream && zipio::StreamSource::canSeek(stdInputStream->get())) {
        sourceZip = openArchive(stdInputStream->get());
    } else if (stdInputStream) {
        // A pipe or a socket is read once, from where it stands, into a file that is then read
        // by position. A copy that breaks off (the stream failing, a full disk) fails here.
        sourceTempFile = std::make_unique<util::TempfileGuard>(*temporaryStorage, u"", u"", u"");
        boost::system::error_code error;
        if (!copyToFile(stdInputStream->get(), *temporaryStorage, sourceTempFile->getFileName(), error))
            failAt(ArchiveStep::OpenSource, zipio::Failure::Io, error);
        sourceZip = openArchive(*temporaryStorage, sourceTempFile->getFileName());
    } else if (opcInputStream) {
        sourceTempFile = std::make_unique<util::TempfileGuard>(*temporaryStorage, u"", u"", u"");
        // A short copy leaves a file without its directory, which the reader refuses below.
        copyToFile(opcInputStream->get(), *fsImplForTemp, sourceTempFile->getFileName());
        sourceZip = openArchive(*temporaryStorage, sourceTempFile->getFileName());
    } else {
        fail(messages::inputStreamMissing);
    }
    if (sourceZip->failure() != zipio::Failure::None)
        failAt(ArchiveStep::OpenSource, sourceZip->failure(), sourceZip->systemError());
    readOriginalParts();
    getContentTypesPart();
}

std::unique_ptr<util::TempfileGuard> ZipPackageState::createDestinationTempFile() {
    // A package on the local disk has its new archive beside the file itself, even when the path
    // is a symbolic link (the link stays and the file it names is replaced): the temporary
    // archive that the previous package holds. Everything else builds it in the temporary folder.
    if (previousPackage)
        return nullptr;
    return std::make_unique<util::TempfileGuard>(*temporaryStorage, u"", u"", u"");
}

Storage& ZipPackageState::destinationStorage() const { return destTempFile ? *temporaryStorage : *storage; }

std::u16string ZipPackageState::destinationArchiveName() const {
    return destTempFile ? destTempFile->getFileName() : previousPackage->temporaryArchive();
}

void ZipPackageState::openDestination() {
    // On a std::ostream in ReadWrite the new archive goes to a temporary file first, so that the
    // caller's stream receives either the complete new package or an exact copy of the input.
    throwIf(streamBased && !stdOutputStream && !opcOutputStream, messages::outputStreamMissing);
    std::unique_ptr<zipio::ArchiveSink> sink;
    if (mode == interfaces::ReadWrite) {
        // The parts' entries wait in a spool, from which the commit copies them into the new
        // archive in the source's order: beside the package on the local disk, where the writer
        // holds it as it holds the new archive, in the temporary folder otherwise.
        destTempFile = createDestinationTempFile();
        if (!previousPackage)
            spoolTempFile = std::make_unique<util::TempfileGuard>(*temporaryStorage, u"", u"", u"");
        spool = std::make_unique<EntrySpool>(
            previousPackage ? *storage : *temporaryStorage,
            previousPackage ? previousPackage->spool() : spoolTempFile->getFileName());
        sink = spool->createSink();
    } else if (!stdOutputStream) {
        destTempFile = createDestinationTempFile();
        sink = zipio::FileSink::create(destinationStorage(), destinationArchiveName());
    } else {
        sink = std::make_unique<zipio::StreamSink>(stdOutputStream->get());
    }
    if (!sink)
        throw Exception(messages::cannotOpenDestinationPackage, detail::lastSystemError());
    destinationStart = destinationStreamPosition();
    // The spool holds no directory: its offsets count from its start.
    destZip = std::make_unique<zipio::ArchiveWriter>(std::move(sink), spool ? 0 : destinationStart);
    if (mode == interfaces::Write)
        createPart(contentTypesPartName, u"", ZipPartInfo());
}

} // namespace opc::zippackage
