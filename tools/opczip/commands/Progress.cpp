/*
 * Redraws one status line in place on standard error as bytes are reported through advance.
 * Nothing appears before 4 MiB have passed, and then at most every 100 ms.
 */
#include "commands/Progress.h"

#include "system/NativeSystem.h"

#include <cstdio>

namespace opczip {

namespace {
constexpr std::uint64_t largeTransfer = 4u << 20;
constexpr auto interval = std::chrono::milliseconds(100);

// Asked once: a progress is made for every part read.
bool errorsGoToTerminal() {
    static bool const terminal = isTerminal(2);
    return terminal;
}
} // namespace

// Tests the member through this->label, as the parameter has been moved from by then.
Progress::Progress(std::string label, std::uint64_t total)
    : label(std::move(label)), total(total), terminal(!this->label.empty() && errorsGoToTerminal()) {}

// Erases the line only if one was drawn.
Progress::~Progress() {
    if (shown)
        std::fprintf(stderr, "\r\033[K");
}

void Progress::advance(std::uint64_t bytes) {
    done += bytes;
    if (!terminal || done < largeTransfer)
        return;
    auto const now = std::chrono::steady_clock::now();
    if (shown && now - lastShown < interval)
        return;
    lastShown = now;
    shown = true;
    // With 5 MiB done, a total of 10 MiB shows 50%; an unknown total shows 5 MiB.
    if (total > 0)
        std::fprintf(stderr, "\r\033[K%s: %llu%%", label.c_str(),
                     static_cast<unsigned long long>(done * 100 / total));
    else
        std::fprintf(stderr, "\r\033[K%s: %llu MiB", label.c_str(), static_cast<unsigned long long>(done >> 20));
    std::fflush(stderr);
}

} // namespace opczip
