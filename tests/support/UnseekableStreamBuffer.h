#pragma once
// An in-memory stream buffer that cannot seek, as a pipe cannot: bytes written are appended,
// bytes read are consumed, and every positioning fails. str() holds what was written.
#include <sstream>
#include <string>

namespace opc::test {

class UnseekableStreamBuffer : public std::stringbuf {
public:
    UnseekableStreamBuffer() = default;
    explicit UnseekableStreamBuffer(std::string const& bytes) : std::stringbuf(bytes) {}

protected:
    pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override { return failed(); }
    pos_type seekpos(pos_type, std::ios_base::openmode) override { return failed(); }

private:
    static pos_type failed() { return pos_type(off_type(-1)); }
};

} // namespace opc::test
