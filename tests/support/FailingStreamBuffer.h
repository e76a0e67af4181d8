#pragma once
// A seekable in-memory stream buffer that fails every write once a byte limit is reached, as a
// full disk would.
#include <cstddef>
#include <sstream>

namespace opc::test {

class FailingStreamBuffer : public std::stringbuf {
public:
    explicit FailingStreamBuffer(std::size_t limit) : limit(limit) {}

protected:
    std::streamsize xsputn(char const* bytes, std::streamsize count) override {
        if (written + static_cast<std::size_t>(count) > limit)
            return 0;
        written += static_cast<std::size_t>(count);
        return std::stringbuf::xsputn(bytes, count);
    }
    int_type overflow(int_type byte) override {
        if (written >= limit)
            return traits_type::eof();
        ++written;
        return std::stringbuf::overflow(byte);
    }

private:
    std::size_t limit;
    std::size_t written = 0;
};

} // namespace opc::test
