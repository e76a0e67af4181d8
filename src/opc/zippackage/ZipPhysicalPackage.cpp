/*
 * Builds a package on a path or on streams and forwards its calls to a ZipPackageState, which does
 * the work. The constructors differ in what they hand to that state: a path with two sets of
 * file-system operations, or input and output streams of one of two kinds, either of which may be
 * left out. The state starts closed, and close does nothing until open has succeeded. Destroying
 * the package destroys the state, which discards whatever is still open.
 */
#include <opc/zippackage/ZipPhysicalPackage.h>

#include <opc/zippackage/ZipPackageState.h>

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

// placesByRename compares addresses, not types: it is true only for the object of
// defaultFileSystemOps, and a caller's own LocalFileSystemOps leaves it false. In the initializers
// fsImpl names the parameter, not the member.
ZipPackageState::ZipPackageState(std::u16string const& path, FileSystemOps& fsImpl, FileSystemOps& fsImplForTemp,
                                 bool cachedOutput)
    : fsImpl(&fsImpl), fsImplForTemp(&fsImplForTemp), storage(&DiskStorage::instance()),
      temporaryStorage(&DiskStorage::instance()),
      placesByRename(&fsImpl == &defaultFileSystemOps()), streamBased(false), cachedOutput(cachedOutput),
      mode(interfaces::Write), hasChanges(false), opened(false), writeMutex(std::make_unique<WriteMutex>()),
      contentTypesPartName(u"/[Content_Types].xml"), currentOutputStream(nullptr) {
    // Written with this-> because the parameter hides the member of the same name.
    this->path = fsImpl.normalizePath(path);
}

// Streams still need file-system operations, since a commit may copy the finished archive out of a
// temporary file. There is no path to rename onto, so placesByRename is false.
ZipPackageState::ZipPackageState(StdInput in, StdOutput out, bool cachedOutput)
    : fsImpl(&defaultFileSystemOps()), fsImplForTemp(&defaultFileSystemOps()), storage(&DiskStorage::instance()),
      temporaryStorage(&DiskStorage::instance()),
      placesByRename(false), streamBased(true),
      stdInputStream(in), stdOutputStream(out), cachedOutput(cachedOutput), mode(interfaces::Write),
      hasChanges(false), opened(false), writeMutex(std::make_unique<WriteMutex>()),
      contentTypesPartName(u"/[Content_Types].xml"), currentOutputStream(nullptr) {}

// Fills the opc pair and leaves the std pair empty; closing tests stdOutputStream to tell the two
// kinds apart.
ZipPackageState::ZipPackageState(CoreInput in, CoreOutput out, bool cachedOutput)
    : fsImpl(&defaultFileSystemOps()), fsImplForTemp(&defaultFileSystemOps()), storage(&DiskStorage::instance()),
      temporaryStorage(&DiskStorage::instance()),
      placesByRename(false), streamBased(true),
      opcInputStream(in), opcOutputStream(out), cachedOutput(cachedOutput), mode(interfaces::Write),
      hasChanges(false), opened(false), writeMutex(std::make_unique<WriteMutex>()),
      contentTypesPartName(u"/[Content_Types].xml"), currentOutputStream(nullptr) {}

ZipPackageState::~ZipPackageState() {
    // A destructor must not throw: a failure of the revert is dropped here, while close(true)
    // called by the caller still reports it.
    try {
        // Returns at once if the package is already closed. Otherwise, in mode ReadWrite on
        // streams, the revert copies the source to the output, so the caller's streams must still
        // exist here.
        close(true);
    } catch (...) {
    }
}

ZipPackageState& ZipPackageState::of(ZipPhysicalPackage& package) { return *package.state; }

// The commit reads these options, so the ones set last before close decide whether the destination
// stream is flushed.
void ZipPackageState::setCommitOptions(CommitOptions const& options) { commitOptions = options; }

FileSystemOps& ZipPackageState::getFSImpl() { return *fsImpl; }

FileSystemOps& ZipPackageState::getFSImplForTemp() { return *fsImplForTemp; }

// Already false while close does its work, and it stays false if close throws.
bool ZipPackageState::isOpen() const { return opened; }

// Asking for the content types output stream is enough to set this, even if nothing is written to
// it.
bool ZipPackageState::isDirty() { return hasChanges; }

using StdInput = ZipPackageState::StdInput;
using StdOutput = ZipPackageState::StdOutput;
using CoreInput = ZipPackageState::CoreInput;
using CoreOutput = ZipPackageState::CoreOutput;

ZipPhysicalPackage::ZipPhysicalPackage(std::u16string const& path, FileSystemOps& fsImpl,
                                       FileSystemOps& fsImplForTemp, bool cachedOutput)
    : state(std::make_unique<ZipPackageState>(path, fsImpl, fsImplForTemp, cachedOutput)) {}

// Only the package file follows the selector's choice for the path; temporary files go to what
// getPhysical returns.
ZipPhysicalPackage::ZipPhysicalPackage(std::u16string const& path, FileSystemOpsSelector const& selector,
                                       bool cachedOutput)
    : ZipPhysicalPackage(path, selector.getForPath(path), selector.getPhysical(), cachedOutput) {}

// Passing the shared default object here is what turns placesByRename on.
ZipPhysicalPackage::ZipPhysicalPackage(std::u16string const& path, bool cachedOutput)
    : ZipPhysicalPackage(path, defaultFileSystemOps(), defaultFileSystemOps(), cachedOutput) {}

ZipPhysicalPackage::ZipPhysicalPackage(std::istream& in)
    : state(std::make_unique<ZipPackageState>(StdInput(in), StdOutput(), false)) {}

// In mode ReadWrite, out receives an archive even if nothing changed or the changes are discarded:
// the source is then copied to it.
ZipPhysicalPackage::ZipPhysicalPackage(std::istream& in, std::ostream& out, bool cachedOutput)
    : state(std::make_unique<ZipPackageState>(StdInput(in), StdOutput(out), cachedOutput)) {}

ZipPhysicalPackage::ZipPhysicalPackage(std::ostream& out, bool cachedOutput)
    : state(std::make_unique<ZipPackageState>(StdInput(), StdOutput(out), cachedOutput)) {}

ZipPhysicalPackage::ZipPhysicalPackage(InputStream& in)
    : state(std::make_unique<ZipPackageState>(CoreInput(in), CoreOutput(), false)) {}

ZipPhysicalPackage::ZipPhysicalPackage(InputStream& in, OutputStream& out, bool cachedOutput)
    : state(std::make_unique<ZipPackageState>(CoreInput(in), CoreOutput(out), cachedOutput)) {}

ZipPhysicalPackage::ZipPhysicalPackage(OutputStream& out, bool cachedOutput)
    : state(std::make_unique<ZipPackageState>(CoreInput(), CoreOutput(out), cachedOutput)) {}

// Needs the complete ZipPackageState, whose own destructor closes the package.
ZipPhysicalPackage::~ZipPhysicalPackage() = default;

void ZipPhysicalPackage::setCommitOptions(CommitOptions const& options) { state->setCommitOptions(options); }

bool ZipPhysicalPackage::hasContentTypeStream() const { return state->hasContentTypeStream(); }

interfaces::IPhysicalInputStream* ZipPhysicalPackage::getContentTypeInputStream() {
    return state->getContentTypeInputStream();
}

interfaces::IPhysicalOutputStream* ZipPhysicalPackage::getContentTypeOutputStream() {
    return state->getContentTypeOutputStream();
}

// The pointers stay owned by the package and dangle after close, which clears the catalogue. The
// content types part is left out.
std::vector<interfaces::IPhysicalPart*> ZipPhysicalPackage::getParts() { return state->getParts(); }

void ZipPhysicalPackage::open(interfaces::OpenMode const& mode) { state->open(mode); }

// Throws if the commit or the revert fails, but the package is closed afterwards in either case,
// so a second call does not try again.
void ZipPhysicalPackage::close(bool discard) { state->close(discard); }

interfaces::IPhysicalPart* ZipPhysicalPackage::createPart(std::u16string const& name, std::u16string const& contentType,
                                                          interfaces::IPhysicalPartInfo const& info) {
    return state->createPart(name, contentType, info);
}

// Works for parts of the source that are still unchanged; a name found among the changed parts is
// refused with an exception, as is an unknown one.
void ZipPhysicalPackage::deletePart(std::u16string const& name) { state->deletePart(name); }

} // namespace opc::zippackage
