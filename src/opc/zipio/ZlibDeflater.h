#pragma once
// zlib's raw deflate (no zlib or gzip wrapper) at a level, with its own guess whether the data is
// text. Output is appended to a caller's buffer. Its zlib stream comes from ZlibStreamPool and
// goes back there. The zlib engine behind Deflater; one thread at a time per deflater.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace opc::zipio {

class ZlibDeflater {
public:
    ZlibDeflater() = default;
    ~ZlibDeflater();
    ZlibDeflater(ZlibDeflater const&) = delete;
    ZlibDeflater& operator=(ZlibDeflater const&) = delete;

    bool start(int level);
    // The bytes that precede the data, which matches may reach back into: before the first compress.
    bool prime(void const* data, std::size_t size);
    bool compress(void const* data, std::uint64_t size, std::vector<unsigned char>& out);
    // Ends what was compressed so far on a byte boundary, the stream left open for more.
    bool flush(std::vector<unsigned char>& out);
    bool finish(std::vector<unsigned char>& out);
    bool sawText() const { return stream && stream->data_type == Z_TEXT; }

private:
    bool run(int flush, std::vector<unsigned char>& out);

    std::unique_ptr<z_stream> stream;
    int level = 0;
};

} // namespace opc::zipio
