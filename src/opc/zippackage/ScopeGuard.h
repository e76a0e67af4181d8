#pragma once
// Runs a function when the scope ends, normally or by an exception. The function is meant not to
// throw; should it throw anyway, the failure is dropped, since a destructor that throws while an
// exception is in flight ends the process.
#include <boost/function.hpp>

#include <utility>

namespace opc::zippackage {

class ScopeGuard {
public:
    explicit ScopeGuard(boost::function<void()> action) : action(std::move(action)) {}
    ~ScopeGuard() {
        try {
            action();
        } catch (...) {
        }
    }
    ScopeGuard(ScopeGuard const&) = delete;
    ScopeGuard& operator=(ScopeGuard const&) = delete;

private:
    boost::function<void()> action;
};

} // namespace opc::zippackage
