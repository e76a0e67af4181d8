#include <opc/zipio/Deflater.h>

#include <opc/zipio/PieceDeflater.h>

namespace opc::zipio {

// zlib for every level, a long stream in pieces on several threads.
class Deflater::Engine : public PieceDeflater {};

Deflater::Deflater() = default;

// Defined here, where Engine is complete, as unique_ptr needs that to delete it.
Deflater::~Deflater() = default;

bool Deflater::start(int level) {
    engine = std::make_unique<Engine>();
    return engine->start(level);
}

bool Deflater::compress(void const* data, std::uint64_t size, std::vector<unsigned char>& out) {
    return engine->compress(data, size, out);
}

bool Deflater::finish(std::vector<unsigned char>& out) { return engine->finish(out); }

bool Deflater::sawText() const { return engine->sawText(); }

} // namespace opc::zipio
