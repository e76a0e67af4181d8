#pragma once
// The bytes of one part that put writes, from a file or from any readable stream: a pipe, a
// FIFO, a device, /dev/fd/N, or standard input ("-"). What the part's entry says before its
// bytes are written is decided here: its date (a file's modification time; the current time for
// a stream) and whether it gets zip64 fields. A stream's size is not known in advance, so its
// first bytes are read ahead: one that ends within them is sized exactly, a longer one gets
// zip64 fields, so that it may grow past 4 GiB. Owns the file it opens; one thread.
#include <opc/interfaces/IPhysicalOutputStream.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <string>

namespace opczip {

class PartInput {
public:
    // What names standard input.
    static bool isStandardInput(std::string const& source);

    // Opens the source (and reads a stream's first bytes) for the part of that name; throws
    // ToolError naming the source when it cannot be opened or read, or is a folder.
    PartInput(std::string const& source, std::string const& part);
    PartInput(PartInput const&) = delete;
    PartInput& operator=(PartInput const&) = delete;

    std::time_t date() const { return modified; }
    bool needsZip64() const { return zip64; }
    // Writes every byte of the source into the stream, with progress under the label; throws
    // std::runtime_error when reading or writing fails.
    void copyTo(opc::interfaces::IPhysicalOutputStream& stream, std::string const& label);

private:
    std::string source;
    std::ifstream file;
    std::istream* in;
    // A stream's bytes read ahead, written before the rest.
    std::string ahead;
    // A file's size, 0 for a stream.
    std::uint64_t size = 0;
    std::time_t modified = 0;
    bool zip64 = false;
};

} // namespace opczip
