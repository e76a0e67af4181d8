#pragma once
// An archive sink whose failing-th write fails, once, every other succeeding, and that counts
// the writes: a writer that lost the failure would let its close succeed. 0 never fails.
#include <opc/zipio/ArchiveSink.h>

#include <cstddef>
#include <cstdint>

namespace opc::test {

class OnceFailingSink : public zipio::ArchiveSink {
public:
    explicit OnceFailingSink(int failing) : failing(failing) {}
    bool write(void const*, std::size_t) noexcept override { return ++writes != failing; }
    bool writeAt(std::uint64_t, void const*, std::size_t) noexcept override { return true; }
    bool finish() noexcept override { return true; }
    int writes = 0;

private:
    int failing;
};

} // namespace opc::test
