#pragma once
// Shows how far a long transfer has come, on standard error, only when standard error is a
// terminal and the transfer is large; silent otherwise. One thread.
#include <chrono>
#include <cstdint>
#include <string>

namespace opczip {

class Progress {
public:
    // total 0: unknown; an empty label shows nothing.
    Progress(std::string label, std::uint64_t total);
    ~Progress();
    Progress(Progress const&) = delete;
    Progress& operator=(Progress const&) = delete;

    void advance(std::uint64_t bytes);

private:
    std::string label;
    std::uint64_t total;
    std::uint64_t done = 0;
    bool terminal;
    bool shown = false;
    std::chrono::steady_clock::time_point lastShown;
};

} // namespace opczip
