/*
 * Passes the calls on to a zlib engine that start creates, so start must come before compress,
 * finish and sawText.
 */
#include <opc/zipio/Deflater.h>

#include <opc/zipio/ZlibDeflater.h>

namespace opc::zipio {

// zlib for every level.
class Deflater::Engine : public ZlibDeflater {};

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
