#pragma once
// Runs a function when the scope ends, normally or by an exception. The function must not throw.
#include <boost/function.hpp>

#include <utility>

namespace opc::zippackage {

class ScopeGuard {
public:
    explicit ScopeGuard(boost::function<void()> action) : action(std::move(action)) {}
    ~ScopeGuard() { action(); }
    ScopeGuard(ScopeGuard const&) = delete;
    ScopeGuard& operator=(ScopeGuard const&) = delete;

private:
    boost::function<void()> action;
};

} // namespace opc::zippackage
