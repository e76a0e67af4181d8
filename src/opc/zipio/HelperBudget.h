#pragma once
// The helper threads that deflaters and writers of the process may run beside their callers'
// threads: one fewer than the processors, shared, so that many streams deflated at once do not
// start more threads than there are processors. What is taken is given back when the helpers
// are joined. Any thread.
namespace opc::zipio {

struct HelperBudget {
    // Up to wanted helpers, fewer (or none) when the budget has fewer left.
    static int take(int wanted);
    static void give(int count);
};

} // namespace opc::zipio
