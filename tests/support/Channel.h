#pragma once
// A pipe or a pair of connected sockets with a thread at the far end, for tests that hand a
// package a stream that cannot seek: one end is a std::ostream or std::istream of the test, the
// thread collects what arrives into a file or feeds bytes in. POSIX only. A broken channel (the
// far end gone) fails the writes instead of raising SIGPIPE, which is ignored from the first use.
#include "FileDescriptorStreamBuffer.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace opc::test {

enum class ChannelKind { Pipe, SocketPair };

inline char const* nameOf(ChannelKind kind) { return kind == ChannelKind::Pipe ? "pipe" : "socket pair"; }

namespace detail {

// [0] is read, [1] is written.
inline void openChannel(ChannelKind kind, int ends[2]) {
    ::signal(SIGPIPE, SIG_IGN);
    int const made = kind == ChannelKind::Pipe ? ::pipe(ends) : ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
    if (made != 0)
        throw std::runtime_error("no channel");
}

// Runs the test's side, closes its end, waits for the thread; the test's failure goes on.
inline void finish(std::function<void()> const& side, int end, std::thread& far) {
    std::exception_ptr failure;
    try {
        side();
    } catch (...) {
        failure = std::current_exception();
    }
    ::close(end);
    far.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace detail

// Runs produce on a std::ostream over the writing end while a thread writes what arrives at the
// reading end into the file; returns once everything arrived.
inline void sendThrough(ChannelKind kind, std::string const& file, std::function<void(std::ostream&)> const& produce) {
    int ends[2];
    detail::openChannel(kind, ends);
    std::thread far([reading = ends[0], file] {
        std::ofstream out(file, std::ios::binary);
        char block[1 << 16];
        for (ssize_t count; (count = ::read(reading, block, sizeof block)) != 0;)
            if (count > 0)
                out.write(block, count);
            else if (errno != EINTR)
                break;
        ::close(reading);
    });
    detail::finish(
        [&] {
            FileDescriptorStreamBuffer buffer(ends[1]);
            std::ostream out(&buffer);
            produce(out);
            out.flush();
        },
        ends[1], far);
}

// Runs consume on a std::istream over the reading end while a thread feeds the bytes in at the
// writing end and then closes it.
inline void receiveThrough(ChannelKind kind, std::string const& bytes, std::function<void(std::istream&)> const& consume) {
    int ends[2];
    detail::openChannel(kind, ends);
    std::thread far([writing = ends[1], &bytes] {
        for (std::size_t done = 0; done < bytes.size();) {
            ssize_t const count = ::write(writing, bytes.data() + done, bytes.size() - done);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            done += static_cast<std::size_t>(count);
        }
        ::close(writing);
    });
    detail::finish(
        [&] {
            FileDescriptorStreamBuffer buffer(ends[0]);
            std::istream in(&buffer);
            consume(in);
        },
        ends[0], far);
}

} // namespace opc::test
