#pragma once
// Reads the bytes of one part. Owned by its part; used by one thread at a time.
#include <opc/opczip_export.h>

#include <cstdint>

namespace opc::interfaces {

class OPCZIP_EXPORT IPhysicalInputStream {
public:
    virtual void open() = 0;
    virtual std::int64_t read(void* buffer, std::uint64_t size) = 0;
    virtual bool eof() = 0;
    virtual void close() = 0;
    virtual ~IPhysicalInputStream() = default;
};

} // namespace opc::interfaces
