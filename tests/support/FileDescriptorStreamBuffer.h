#pragma once
// A stream buffer over a POSIX file descriptor (a pipe's end, a socket), with no positioning:
// what a caller hands a package when it writes to a pipe or a socket or reads from one. Writes
// go out when its 64 KiB buffer fills, on sync and when it is destroyed; reads take what the
// descriptor has. It does not own the descriptor. One thread at a time.
#include <cerrno>
#include <streambuf>

#include <unistd.h>

namespace opc::test {

class FileDescriptorStreamBuffer : public std::streambuf {
public:
    explicit FileDescriptorStreamBuffer(int descriptor) : descriptor(descriptor) {
        setp(output, output + sizeof output);
    }
    ~FileDescriptorStreamBuffer() override { sendAll(); }
    FileDescriptorStreamBuffer(FileDescriptorStreamBuffer const&) = delete;
    FileDescriptorStreamBuffer& operator=(FileDescriptorStreamBuffer const&) = delete;

protected:
    int_type overflow(int_type byte) override {
        if (!sendAll())
            return traits_type::eof();
        if (!traits_type::eq_int_type(byte, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(byte);
            pbump(1);
        }
        return traits_type::not_eof(byte);
    }
    int sync() override { return sendAll() ? 0 : -1; }
    int_type underflow() override {
        ssize_t count;
        do
            count = ::read(descriptor, input, sizeof input);
        while (count < 0 && errno == EINTR);
        if (count <= 0)
            return traits_type::eof();
        setg(input, input, input + count);
        return traits_type::to_int_type(input[0]);
    }

private:
    bool sendAll() {
        for (char* next = pbase(); next < pptr();) {
            ssize_t const count = ::write(descriptor, next, static_cast<std::size_t>(pptr() - next));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                setp(output, output + sizeof output);
                return false;
            }
            next += count;
        }
        setp(output, output + sizeof output);
        return true;
    }

    int descriptor;
    char output[1 << 16];
    char input[1 << 16];
};

} // namespace opc::test
