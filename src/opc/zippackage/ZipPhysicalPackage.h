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

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace opc::zippackage {

class ZipPackageState;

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
    friend class ZipPackageState;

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

    // Everything else of the package: the one pointer keeps its layout out of this class.
    std::unique_ptr<ZipPackageState> state;
};

} // namespace opc::zippackage
