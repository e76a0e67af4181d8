#pragma once
// Everything a ZipPhysicalPackage holds and does, behind the one pointer of the installed class,
// so that the library's layout can change without changing the package's. Owns the archive
// reader and writer, the temporary files and every part (each by its std::unique_ptr); refers to
// the caller's streams and FileSystemOps. The parts and streams call it; the threads that may
// call it are those of ZipPhysicalPackage.
#include <opc/interfaces/IPhysicalPackage.h>
#include <opc/platform/FileSystemOps.h>
#include <opc/platform/Storage.h>
#include <opc/platform/Streams.h>
#include <opc/zippackage/CommitOptions.h>
#include <opc/zippackage/PartNameOrder.h>
#include <opc/zippackage/ZipPart.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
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

class ZipPhysicalPackage;
class ZipInputStream;
class ZipOutputStream;
class EntrySpool;
class PreviousPackage;
class WriteMutex;

class ZipPackageState {
public:
    using StdInput = std::optional<std::reference_wrapper<std::istream>>;
    using StdOutput = std::optional<std::reference_wrapper<std::ostream>>;
    using CoreInput = std::optional<std::reference_wrapper<InputStream>>;
    using CoreOutput = std::optional<std::reference_wrapper<OutputStream>>;
    using PartMap = std::map<std::u16string, std::unique_ptr<ZipPart>, PartNameOrder>;

    ZipPackageState(std::u16string const& path, FileSystemOps& fsImpl, FileSystemOps& fsImplForTemp,
                    bool cachedOutput);
    ZipPackageState(StdInput in, StdOutput out, bool cachedOutput);
    ZipPackageState(CoreInput in, CoreOutput out, bool cachedOutput);
    // Closes an open package without committing; never throws.
    ~ZipPackageState();

    ZipPackageState(ZipPackageState const&) = delete;
    ZipPackageState& operator=(ZipPackageState const&) = delete;

    // The state behind a package.
    static ZipPackageState& of(ZipPhysicalPackage& package);

    // The package interface, which ZipPhysicalPackage hands on to.
    bool hasContentTypeStream() const;
    interfaces::IPhysicalInputStream* getContentTypeInputStream();
    interfaces::IPhysicalOutputStream* getContentTypeOutputStream();
    std::vector<interfaces::IPhysicalPart*> getParts();
    void open(interfaces::OpenMode const& mode);
    void close(bool discard);
    interfaces::IPhysicalPart* createPart(std::u16string const& name, std::u16string const& contentType,
                                          interfaces::IPhysicalPartInfo const& info);
    void deletePart(std::u16string const& name);
    void setCommitOptions(CommitOptions const& options);

    FileSystemOps& getFSImpl();
    FileSystemOps& getFSImplForTemp();
    bool isOpen() const;
    bool isDirty();

    // Opening and the catalogue.
    void openSource();
    void openDestination();
    // The file the new archive is built in, for a package on a path or on a core-library stream.
    std::unique_ptr<util::TempfileGuard> createDestinationTempFile();
    // Where the new archive is built: the temporary file, or the temporary archive beside the
    // package on the local disk.
    std::u16string destinationArchiveName() const;
    Storage& destinationStorage() const;
    // Where the new archive will begin in the caller's std::ostream; 0 for other destinations.
    std::uint64_t destinationStreamPosition();
    // The source's parts and kept entries, put into their catalogues in the catalogues' order.
    void readOriginalParts();
    // Where an entry of the source goes: the parts, the skipped entries that the commit keeps,
    // or nowhere (null). Throws for an entry that no reader may take.
    PartMap* catalogueOf(zipio::DirectoryRecord const& record);
    // A catalogued entry's settings as the part information gives them.
    ZipPartInfoImpl settingsOf(zipio::DirectoryRecord const& record) const;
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
    // Where the package's own files live (the new archive and spool beside it, its lock, the
    // syncs and renames of a commit), and where the temporary folder's files are (a copy of a
    // source that cannot seek, the new archive and spool of a package that is copied into place):
    // the local disk unless a test gives another.
    Storage* storage;
    Storage* temporaryStorage;
    // Whether the new archive is built beside the package and renamed onto it, as on the
    // library's own view of the disk; otherwise it is copied into place through fsImpl.
    bool placesByRename;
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
    // The spool's file where no previous package holds one beside the package; removed after it.
    std::unique_ptr<util::TempfileGuard> spoolTempFile;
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
    // hold data: carried over on commit like unchanged parts, so that a commit loses nothing it
    // did not list. Keyed by the part name their entry name maps to.
    PartMap skippedEntries;
    // Where the source's parts deleted in this session stood, by name: a part created again
    // under one of these names takes its place in the new archive.
    std::map<std::u16string, std::uint64_t, PartMap::key_compare> deletedPlaces;
};

} // namespace opc::zippackage
