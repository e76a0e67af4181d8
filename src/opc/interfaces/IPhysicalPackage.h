#pragma once
// A package as the packaging core sees it: named parts and a content-types stream. The caller
// owns the package; the package owns its parts. Used by one thread at a time.
#include <opc/interfaces/IPhysicalInputStream.h>
#include <opc/interfaces/IPhysicalOutputStream.h>
#include <opc/interfaces/IPhysicalPart.h>
#include <opc/interfaces/IPhysicalPartInfo.h>
#include <opc/interfaces/OpenMode.h>
#include <opc/opczip_export.h>

#include <string>
#include <vector>

namespace opc::interfaces {

class OPCZIP_EXPORT IPhysicalPackage {
public:
    virtual ~IPhysicalPackage() = default;
    virtual bool hasContentTypeStream() const = 0;
    virtual IPhysicalInputStream* getContentTypeInputStream() = 0;
    virtual IPhysicalOutputStream* getContentTypeOutputStream() = 0;
    virtual std::vector<IPhysicalPart*> getParts() = 0;
    virtual void open(OpenMode const& mode) = 0;
    virtual void close(bool discard) = 0;
    virtual IPhysicalPart* createPart(std::u16string const& name, std::u16string const& contentType,
                                      IPhysicalPartInfo const& info) = 0;
    virtual void deletePart(std::u16string const& name) = 0;
};

} // namespace opc::interfaces
