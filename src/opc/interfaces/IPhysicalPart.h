#pragma once
// One named part of a package. Owned by its package; the pointers it hands out live as long as
// the part. Used by one thread at a time.
#include <opc/interfaces/IPhysicalInputStream.h>
#include <opc/interfaces/IPhysicalOutputStream.h>
#include <opc/opczip_export.h>

#include <string>

namespace opc::interfaces {

class OPCZIP_EXPORT IPhysicalPart {
public:
    virtual std::u16string getName() = 0;
    virtual std::u16string getContentType() = 0;
    virtual IPhysicalInputStream* getInputStream() = 0;
    virtual IPhysicalOutputStream* getOutputStream() = 0;
    virtual ~IPhysicalPart() = default;
};

} // namespace opc::interfaces
