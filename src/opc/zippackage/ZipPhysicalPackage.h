#pragma once
// One OPC package stored as a ZIP archive, on a file-system path or on caller-supplied streams.
// The package owns its archive reader and writer, its temporary files and every part; it only refers to
// the caller's streams and FileSystemOps, which must outlive it. A package is used by one thread
// at a time, with two exceptions. The input streams of different parts (the content types
// among them) may be requested (getInputStream, getContentTypeInputStream) and read on
// different threads at once, in mode Read and, for the parts of the source, in ReadWrite,
// while no other operation of the package runs: the source is read by position, a caller's
// std::istream under a lock of the package's own. And the cached output streams of different
// parts may be written and closed on several threads at once (see CachedOutputStream).
#include <opc/interfaces/IPhysicalPackage.h>
#include <opc/opczip_export.h>
#include <opc/platform/FileSystemOps.h>
#include <opc/platform/FileSystemOpsSelector.h>
#include <opc/platform/Streams.h>
#include <opc/zippackage/CommitOptions.h>

#include <boost/shared_ptr.hpp>

#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace opc::util {
class TempfileGuard;
}

namespace opc::zipio {
class ArchiveReader;
class ArchiveWriter;
struct DirectoryRecord;
} // namespace opc::zipio

namespace opc::zippackage {

class ZipPart;
class ZipInputStream;
class ZipOutputStream;
class CachedOutputStream;
class EntrySpool;
class PreviousPackage;
class WriteMutex;

class OPCZIP_EXPORT ZipPhysicalPackage : public interfaces::IPhysicalPackage {
public:
    ZipPhysicalPackage(std::u16string const& path, FileSystemOps& fsImpl, FileSystemOps& fsImplForTemp,
                       bool cachedOutput);
    ZipPhysicalPackage(std::u16string const& path, FileSystemOpsSelector const& selector, bool cachedOutput);
    ZipPhysicalPackage(std::u16string const& path, bool cachedOutput);
    explicit ZipPhysicalPackage(std::istream& in);
    ZipPhysicalPackage(std::istream& in, std::ostream& out, bool cachedOutput);
    ZipPhysicalPackage(std::ostream& out, bool cachedOutput);
    explicit ZipPhysicalPackage(InputStream& in);
    ZipPhysicalPackage(InputStream& in, OutputStream& out, bool cachedOutput);
    ZipPhysicalPackage(OutputStream& out, bool cachedOutput);
    // Closes an open package without committing; never throws.
    ~ZipPhysicalPackage() override;

    ZipPhysicalPackage(ZipPhysicalPackage const&) = delete;
    ZipPhysicalPackage& operator=(ZipPhysicalPackage const&) = delete;

    void setCommitOptions(CommitOptions const& options);

private:
    friend class ZipPart;
    friend class ZipInputStream;
    friend class ZipOutputStream;
    friend class CachedOutputStream;
    friend class ZipPartInfo;
    // Lets the test suite look at the private state.
    friend class ZipPhysicalPackageProbe;

    using StdInput = std::optional<std::reference_wrapper<std::istream>>;
    using StdOutput = std::optional<std::reference_wrapper<std::ostream>>;
    using CoreInput = std::optional<std::reference_wrapper<InputStream>>;
    using CoreOutput = std::optional<std::reference_wrapper<OutputStream>>;
    using PartMap = std::map<std::u16string, ZipPart*>;

    ZipPhysicalPackage(StdInput in, StdOutput out, bool cachedOutput);
    ZipPhysicalPackage(CoreInput in, CoreOutput out, bool cachedOutput);

    // The package interface, reached by callers only through IPhysicalPackage.
    bool hasContentTypeStream() const override;
    interfaces::IPhysicalInputStream* getContentTypeInputStream() override;
    interfaces::IPhysicalOutputStream* getContentTypeOutputStream() override;
    std::vector<interfaces::IPhysicalPart*> getParts() override;
    void open(interfaces::OpenMode const& mode) override;
    void close(bool discard) override;
    interfaces::IPhysicalPart* createPart(std::u16string const& name, std::u16string const& contentType,
                                          interfaces::IPhysicalPartInfo const& info) override;
    void deletePart(std::u16string const& name) override;

    FileSystemOps& getFSImpl();
    FileSystemOps& getFSImplForTemp();
    bool isOpen() const;
    bool isDirty();

    // Opening and the catalogue.
    void openSource();
    void openDestination();
    // The file the new archive is built in, for a package on a path or on a core-library stream.
    std::unique_ptr<util::TempfileGuard> createDestinationTempFile();
    // Where the new archive will begin in the caller's std::ostream; 0 for other destinations.
    std::uint64_t destinationStreamPosition();
    void readOriginalParts();
    // Takes the record over into the part it makes, if any.
    void catalogueEntry(zipio::DirectoryRecord& record);
    ZipPart* getContentTypesPart() const;

    // Streams. Input streams read side by side; the archive writer keeps one entry open at a
    // time, so the package records the output stream whose entry is open.
    std::unique_ptr<ZipInputStream> createZipInputStream(ZipPart& part);
    std::unique_ptr<ZipOutputStream> createZipOutputStream(ZipPart& part);
    void notifyZipOutputStreamBeingOpened();
    void notifyZipOutputStreamOpened(ZipOutputStream* stream);
    void notifyZipOutputStreamClosed(ZipOutputStream* stream);
    void closeCurrentOutputStream(bool quiet);

    // Closing and committing.
    void closeFiles(bool quiet);
    void cleanup();
    void commitChanges();
    void revertChanges();
    void finishChangedParts();
    void closeInputStreams();
    // The parts and skipped entries of the source that the new archive holds, in source order.
    std::vector<ZipPart*> entriesInSourceOrder() const;
    // Writes the new archive of a ReadWrite commit from the source and the spool.
    void assembleInSourceOrder();
    void deliverToStreams();
    void flushDestinationStream();
    void putInPlace();

    FileSystemOps* fsImpl;
    FileSystemOps* fsImplForTemp;
    bool streamBased;
    StdInput stdInputStream;
    StdOutput stdOutputStream;
    CoreInput opcInputStream;
    CoreOutput opcOutputStream;
    std::u16string path;
    bool cachedOutput;
    CommitOptions commitOptions;
    std::unique_ptr<util::TempfileGuard> sourceTempFile;
    std::unique_ptr<util::TempfileGuard> destTempFile;
    // In ReadWrite, where the parts' entries are written until the commit places them.
    std::unique_ptr<EntrySpool> spool;
    // A writer's hold on the package file on the local disk, whose new archive is built beside it
    // and renamed onto it; empty when the new archive is copied into place instead.
    std::unique_ptr<PreviousPackage> previousPackage;
    boost::shared_ptr<std::istream> sourceFileStream;
    interfaces::OpenMode mode;
    bool hasChanges;
    bool opened;
    std::unique_ptr<zipio::ArchiveWriter> destZip;
    // Where the archive starts in the caller's std::ostream: after any bytes the caller wrote.
    std::uint64_t destinationStart = 0;
    std::unique_ptr<WriteMutex> writeMutex;
    std::unique_ptr<zipio::ArchiveReader> sourceZip;
    std::u16string contentTypesPartName;
    ZipOutputStream* currentOutputStream;
    PartMap changedParts;
    PartMap originalParts;
    // Entries of the source that the catalogue skips as no parts (folders, the trash) but that
    // hold data: carried over on commit like unchanged parts, so that a
    // commit loses nothing it did not list. Keyed by the part name their entry name maps to.
    PartMap skippedEntries;
};

} // namespace opc::zippackage
