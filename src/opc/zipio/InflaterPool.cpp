#include <opc/zipio/InflaterPool.h>

#include <algorithm>
#include <new>
#include <utility>

namespace opc::zipio {

namespace {
// As many as parts are commonly read at once, one a thread; beyond that, a reader frees its own.
constexpr std::size_t mostKept = 16;
constexpr std::size_t mostKeptHeader = 4096;
constexpr std::size_t leastInput = 16 * 1024;
} // namespace

std::unique_ptr<InflaterPool::Lease> InflaterPool::take(std::uint64_t input) {
    std::unique_ptr<Lease> lease;
    {
        std::lock_guard<std::mutex> const held(mutex);
        if (!kept.empty()) {
            lease = std::move(kept.back());
            kept.pop_back();
        }
    }
    if (!lease) {
        lease.reset(new (std::nothrow) Lease);
        if (!lease)
            return nullptr;
    }
    // Small streams share one size, so that a lease is seldom made larger.
    auto const wanted = static_cast<std::size_t>(std::clamp<std::uint64_t>(input, leastInput, mostInput));
    if (lease->inputCapacity < wanted) {
        // Not zeroed: the reader writes every byte it hands the inflater.
        lease->input.reset(new (std::nothrow) unsigned char[wanted]);
        lease->inputCapacity = lease->input ? wanted : 0;
        if (!lease->input)
            return nullptr;
    }
    // Started here, not when given back: a lease comes out reset however its last reader ended.
    if (!lease->inflater.start())
        return nullptr;
    return lease;
}

void InflaterPool::give(std::unique_ptr<Lease> lease) noexcept {
    // The room of a header with long extra fields is not kept.
    if (lease && lease->header.capacity() > mostKeptHeader)
        std::string().swap(lease->header);
    std::lock_guard<std::mutex> const held(mutex);
    if (lease && kept.size() < mostKept) {
        try {
            kept.push_back(std::move(lease));
        } catch (std::bad_alloc const&) {
            // Not kept: freed on return, as when enough are kept.
        }
    }
}

} // namespace opc::zipio
