#pragma once
// Raw deflate (no zlib or gzip wrapper) at a level, with zlib's own guess whether the data is
// text, which the writer records in the entry's internal attributes. Output is appended to a
// caller's buffer. One thread at a time per deflater.
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace opc::zipio {

class Deflater {
public:
    Deflater() = default;
    ~Deflater();
    Deflater(Deflater const&) = delete;
    Deflater& operator=(Deflater const&) = delete;

    bool start(int level);
    bool compress(void const* data, std::uint64_t size, std::vector<unsigned char>& out);
    bool finish(std::vector<unsigned char>& out);
    bool sawText() const { return stream.data_type == Z_TEXT; }

private:
    bool run(int flush, std::vector<unsigned char>& out);

    z_stream stream{};
    bool started = false;
};

} // namespace opc::zipio
