/*
 * Hands out helper threads from one atomic count shared by the process.
 */
#include <opc/zipio/HelperBudget.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace opc::zipio {

namespace {

std::atomic<int>& budget() {
    static std::atomic<int> left{std::max(0, static_cast<int>(std::thread::hardware_concurrency()) - 1)};
    return left;
}

} // namespace

int HelperBudget::take(int wanted) {
    std::atomic<int>& left = budget();
    int free = left.load();
    // A failed exchange reloads free, so the result matches what was subtracted: 3 left, 5 wanted,
    // 3 taken.
    while (free > 0 && !left.compare_exchange_weak(free, free - std::min(free, wanted))) {
    }
    return std::max(0, std::min(free, wanted));
}

void HelperBudget::give(int count) { budget() += count; }

} // namespace opc::zipio
