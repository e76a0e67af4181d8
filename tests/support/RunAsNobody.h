#pragma once
// The user and group that own nothing, what a second user of a shared folder looks like, and a
// way to run a test's work as that user: in a child process, since only root may change its
// user and cannot change back. POSIX only.
#include <gtest/gtest.h>

#include <functional>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace opc::test {

constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

// Runs the work in a child process as the user nobody; true when it ended without failure.
inline bool runAsNobody(std::function<void()> const& work) {
    pid_t const child = ::fork();
    if (child == 0) {
        if (::setgid(nogroup) != 0 || ::setuid(nobody) != 0)
            ::_exit(3);
        try {
            work();
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(::testing::Test::HasFailure() ? 2 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace opc::test
