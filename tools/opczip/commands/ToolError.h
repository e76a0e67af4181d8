#pragma once
// A failure of the tool, told as "opczip: FILE[: PART]: message": where it happened and what,
// the library's message with a plain hint and the system's error text. OutputError is a write
// to standard output that failed (a full disk, a closed pipe), with the system's error number.
#include <opc/platform/Exception.h>

#include <stdexcept>
#include <string>

namespace opczip {

class ToolError : public std::runtime_error {
public:
    ToolError(std::string const& file, std::string const& part, std::string const& message);
};

struct OutputError : std::runtime_error {
    explicit OutputError(int error);
    int error;
};

// The library's message, a hint where it is one of its fixed ones, and the system's text.
std::string describe(opc::Exception const& failure);
// Throws OutputError when standard output has failed.
void checkOutput();

} // namespace opczip
