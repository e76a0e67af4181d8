#pragma once
// Chooses the file-system operations for a package path and for temporary files. The selector
// only hands out references; the objects it returns must outlive every package built on them.
#include <opc/platform/FileSystemOps.h>
#include <opc/opczip_export.h>

#include <string>

namespace opc {

class OPCZIP_EXPORT FileSystemOpsSelector {
public:
    virtual ~FileSystemOpsSelector() = default;
    virtual FileSystemOps& getForPath(std::u16string const& path) const = 0;
    virtual FileSystemOps& getPhysical() const = 0;
};

} // namespace opc
