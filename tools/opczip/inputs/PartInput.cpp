#include "inputs/PartInput.h"

#include "commands/PackageAccess.h"
#include "commands/ToolError.h"
#include "system/NativeSystem.h"


#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace opczip {

namespace fs = std::filesystem;

namespace {

// How much of a stream is held in memory to learn whether it stays small.
constexpr std::size_t readAheadLimit = std::size_t(16) << 20;
constexpr std::size_t blockSize = std::size_t(1) << 16;

std::string const standardInput = "standard input";

// Deflate may grow data that does not compress by a little (zlib bounds it well below 1/2048):
// a file that could pass 4 GiB compressed gets zip64 fields.
bool mayOutgrowPlainSizes(std::uint64_t size) {
    return size + (size >> 11) + 64 >= 0xFFFFFFFFu;
}

// The system's reason is told where there is one.
[[noreturn]] void cannotOpen(std::string const& source, std::string const& reason) {
    throw ToolError(source, "", "Could not open the file" + (reason.empty() ? "" : ": " + reason));
}

std::string systemReason() { return errno != 0 ? std::strerror(errno) : ""; }

} // namespace

bool PartInput::isStandardInput(std::string const& source) { return source == "-"; }

PartInput::PartInput(std::string const& source, std::string const& part) : source(source), in(&file) {
    bool stream = true;
    if (isStandardInput(source)) {
        this->source = standardInput;
        in = &std::cin;
        if (isTerminal(0))
            std::cerr << "opczip: reading " << part << " from standard input until end of file ("
                      << endOfInputKeys() << ")\n";
    } else {
        fs::path const path = pathOf(source);
        std::error_code error;
        fs::file_status const status = fs::status(path, error);
        if (error)
            cannotOpen(source, error.message());
        if (fs::is_directory(status))
            cannotOpen(source, std::strerror(EISDIR));
        errno = 0;
        file.open(path, std::ios::binary);
        if (!file)
            cannotOpen(source, systemReason());
        // A pipe, a FIFO or a device has no size to go by, nor a date of its contents.
        stream = !fs::is_regular_file(status);
        if (!stream) {
            size = fs::file_size(path, error);
            if (error || !modificationTime(path, modified))
                cannotOpen(source, error ? error.message() : systemReason());
            zip64 = mayOutgrowPlainSizes(size);
        }
    }
    if (!stream)
        return;
    modified = std::time(nullptr);
    std::string block(blockSize, '\0');
    while (ahead.size() < readAheadLimit && *in) {
        in->read(block.data(), static_cast<std::streamsize>(block.size()));
        ahead.append(block.data(), static_cast<std::size_t>(in->gcount()));
    }
    // A stream that has not ended within the bytes read ahead may go on past 4 GiB.
    zip64 = *in && in->peek() != std::char_traits<char>::eof();
    if (in->bad())
        throw ToolError(this->source, "", "Could not read the input");
}

void PartInput::copyTo(opc::interfaces::IPhysicalOutputStream& stream, std::string const& label) {
    if (!ahead.empty() && stream.write(ahead.data(), ahead.size()) != ahead.size())
        throw std::runtime_error("Could not write the part");
    ahead.clear();
    if (*in)
        fill(*in, stream, size, label);
}

} // namespace opczip
