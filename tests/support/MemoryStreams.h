/*
 * The input stream serves its own string from a moving position, and the output stream collects
 * bytes and returns how many it accepted. Both yield 0 once closed, but the input can be opened
 * again and then starts from the beginning, while the output stays closed with its data still
 * readable.
 */
#pragma once
// In-memory core-library streams for tests. MemoryOutputStream can be told to stop accepting
// bytes after a given count, as a full disk would.
#include <opc/platform/Streams.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace opc::test {

class MemoryInputStream : public InputStream {
public:
    explicit MemoryInputStream(std::string bytes) : bytes(std::move(bytes)) {}
    void open() override { opened = true; }
    std::int64_t read(void* buffer, std::uint64_t size) override {
        if (!opened)
            return 0;
        std::size_t const count = std::min<std::uint64_t>(size, bytes.size() - position);
        std::memcpy(buffer, bytes.data() + position, count);
        position += count;
        // The end shows only after a read that delivers nothing: 5 bytes read through a 4-byte
        // buffer come as 4, 1 and 0, and only then is eof true.
        atEnd = count == 0;
        return static_cast<std::int64_t>(count);
    }
    bool eof() override { return !opened || atEnd; }
    void close() override {
        opened = false;
        position = 0;
        atEnd = false;
    }

private:
    std::string bytes;
    std::size_t position = 0;
    bool opened = true;
    bool atEnd = false;
};

class MemoryOutputStream : public OutputStream {
public:
    explicit MemoryOutputStream(std::size_t limit = std::numeric_limits<std::size_t>::max()) : limit(limit) {}
    std::uint64_t write(void const* buffer, std::uint64_t size) override {
        if (closed)
            return 0;
        // A write that crosses the limit is taken in part: with a limit of 10 and 8 bytes held, 5
        // offered bytes store 2 and return 2, and later writes return 0.
        std::size_t const count = std::min<std::uint64_t>(size, limit - std::min(limit, bytes.size()));
        bytes.append(static_cast<char const*>(buffer), count);
        return count;
    }
    bool isClosed() override { return closed; }
    void flush() override {}
    void close() override { closed = true; }
    std::string const& data() const { return bytes; }

private:
    std::string bytes;
    std::size_t limit;
    bool closed = false;
};

} // namespace opc::test
