#pragma once
// Describes how a part is stored. Implementations may hand out extra, implementation-specific
// settings under a key; an object passed to createPart is only read during the call.
#include <opc/interfaces/CompressionType.h>
#include <opc/opczip_export.h>

#include <cstdint>
#include <string>

namespace opc::interfaces {

class OPCZIP_EXPORT IPhysicalPartInfo {
public:
    virtual CompressionType getCompressionType() const = 0;
    virtual std::uint64_t getGrowthHint() const = 0;
    virtual void* getExtraInfo(std::u16string const& key) const = 0;
    virtual ~IPhysicalPartInfo() = default;
};

} // namespace opc::interfaces
