#pragma once
// The packaging core's own byte streams, which a caller may hand to a package as its source or
// destination. The package only refers to them; the caller owns them.
#include <opc/opczip_export.h>

#include <cstdint>

namespace opc {

class OPCZIP_EXPORT InputStream {
public:
    virtual void open() = 0;
    virtual std::int64_t read(void* buffer, std::uint64_t size) = 0;
    virtual bool eof() = 0;
    virtual void close() = 0;
    virtual ~InputStream();
};

class OPCZIP_EXPORT OutputStream {
public:
    virtual std::uint64_t write(void const* buffer, std::uint64_t size) = 0;
    virtual bool isClosed() = 0;
    virtual void flush() = 0;
    virtual void close() = 0;
    virtual ~OutputStream();
};

} // namespace opc
