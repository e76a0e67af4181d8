#pragma once
// Writes the bytes of one part. Owned by its part; one thread at a time per stream.
#include <opc/opczip_export.h>

#include <cstdint>

namespace opc::interfaces {

class OPCZIP_EXPORT IPhysicalOutputStream {
public:
    virtual std::uint64_t write(void const* buffer, std::uint64_t size) = 0;
    virtual bool isClosed() = 0;
    virtual void flush() = 0;
    virtual void close() = 0;
    virtual ~IPhysicalOutputStream() = default;
};

} // namespace opc::interfaces
