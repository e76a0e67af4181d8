#pragma once
// Raw deflate (no zlib or gzip wrapper) at a level in zlib's numbering (-1 its default), output
// appended to a caller's buffer, with zlib's guess whether the data is text, which the writer
// records in the entry's internal attributes. The build chooses the back end: zlib alone, or
// ISA-L for level 1 (the Fast level) and zlib for the others. zlib deflates a stream longer than
// 512 KiB in pieces on helper threads that the deflater owns (PieceDeflater). One thread at a
// time per deflater.
#include <cstdint>
#include <memory>
#include <vector>

namespace opc::zipio {

class Deflater {
public:
    Deflater();
    ~Deflater();
    Deflater(Deflater const&) = delete;
    Deflater& operator=(Deflater const&) = delete;

    bool start(int level);
    bool compress(void const* data, std::uint64_t size, std::vector<unsigned char>& out);
    bool finish(std::vector<unsigned char>& out);
    // Known once finish succeeded.
    bool sawText() const;

private:
    class Engine;
    std::unique_ptr<Engine> engine;
};

} // namespace opc::zipio
