#include <opc/zippackage/ZipPhysicalPackage.h>

#include <opc/platform/LocalFileSystemOps.h>
#include <opc/platform/TempfileGuard.h>
#include <opc/zipio/ArchiveReader.h>
#include <opc/zipio/ArchiveWriter.h>
#include <opc/zippackage/EntrySpool.h>
#include <opc/zippackage/PreviousPackage.h>
#include <opc/zippackage/WriteMutex.h>
#include <opc/zippackage/ZipPart.h>

#include <memory>

namespace opc::zippackage {

namespace {

// One process-wide object for every package built without file-system operations of its own.
FileSystemOps& defaultFileSystemOps() {
    static std::shared_ptr<LocalFileSystemOps> const instance = std::make_shared<LocalFileSystemOps>();
    return *instance;
}

} // namespace

ZipPhysicalPackage::ZipPhysicalPackage(std::u16string const& path, FileSystemOps& fsImpl,
                                       FileSystemOps& fsImplForTemp, bool cachedOutput)
    : fsImpl(&fsImpl), fsImplForTemp(&fsImplForTemp), streamBased(false), cachedOutput(cachedOutput),
      mode(interfaces::Write), hasChanges(false), opened(false), writeMutex(std::make_unique<WriteMutex>()),
      contentTypesPartName(u"/[Content_Types].xml"), currentOutputStream(nullptr) {
    this->path = fsImpl.normalizePath(path);
}

ZipPhysicalPackage::ZipPhysicalPackage(std::u16string const& path, FileSystemOpsSelector const& selector,
                                       bool cachedOutput)
    : ZipPhysicalPackage(path, selector.getForPath(path), selector.getPhysical(), cachedOutput) {}

ZipPhysicalPackage::ZipPhysicalPackage(std::u16string const& path, bool cachedOutput)
    : ZipPhysicalPackage(path, defaultFileSystemOps(), defaultFileSystemOps(), cachedOutput) {}

ZipPhysicalPackage::ZipPhysicalPackage(std::istream& in) : ZipPhysicalPackage(StdInput(in), StdOutput(), false) {}

ZipPhysicalPackage::ZipPhysicalPackage(std::istream& in, std::ostream& out, bool cachedOutput)
    : ZipPhysicalPackage(StdInput(in), StdOutput(out), cachedOutput) {}

ZipPhysicalPackage::ZipPhysicalPackage(std::ostream& out, bool cachedOutput)
    : ZipPhysicalPackage(StdInput(), StdOutput(out), cachedOutput) {}

ZipPhysicalPackage::ZipPhysicalPackage(InputStream& in) : ZipPhysicalPackage(CoreInput(in), CoreOutput(), false) {}

ZipPhysicalPackage::ZipPhysicalPackage(InputStream& in, OutputStream& out, bool cachedOutput)
    : ZipPhysicalPackage(CoreInput(in), CoreOutput(out), cachedOutput) {}

ZipPhysicalPackage::ZipPhysicalPackage(OutputStream& out, bool cachedOutput)
    : ZipPhysicalPackage(CoreInput(), CoreOutput(out), cachedOutput) {}

ZipPhysicalPackage::ZipPhysicalPackage(StdInput in, StdOutput out, bool cachedOutput)
    : fsImpl(&defaultFileSystemOps()), fsImplForTemp(&defaultFileSystemOps()), streamBased(true),
      stdInputStream(in), stdOutputStream(out), cachedOutput(cachedOutput), mode(interfaces::Write),
      hasChanges(false), opened(false), writeMutex(std::make_unique<WriteMutex>()),
      contentTypesPartName(u"/[Content_Types].xml"), currentOutputStream(nullptr) {}

ZipPhysicalPackage::ZipPhysicalPackage(CoreInput in, CoreOutput out, bool cachedOutput)
    : fsImpl(&defaultFileSystemOps()), fsImplForTemp(&defaultFileSystemOps()), streamBased(true),
      opcInputStream(in), opcOutputStream(out), cachedOutput(cachedOutput), mode(interfaces::Write),
      hasChanges(false), opened(false), writeMutex(std::make_unique<WriteMutex>()),
      contentTypesPartName(u"/[Content_Types].xml"), currentOutputStream(nullptr) {}

ZipPhysicalPackage::~ZipPhysicalPackage() {
    // A destructor must not throw: a failure of the revert is dropped here, while close(true)
    // called by the caller still reports it.
    try {
        close(true);
    } catch (...) {
    }
}

void ZipPhysicalPackage::setCommitOptions(CommitOptions const& options) { commitOptions = options; }

FileSystemOps& ZipPhysicalPackage::getFSImpl() { return *fsImpl; }

FileSystemOps& ZipPhysicalPackage::getFSImplForTemp() { return *fsImplForTemp; }

bool ZipPhysicalPackage::isOpen() const { return opened; }

bool ZipPhysicalPackage::isDirty() { return hasChanges; }

} // namespace opc::zippackage
