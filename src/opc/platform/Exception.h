#pragma once
// The one exception type of the library: a fixed English message and an error code, the
// operating system's for file-system failures and the default code (0, system category) else.
#include <opc/opczip_export.h>

#include <boost/system/error_code.hpp>

#include <stdexcept>
#include <string>

namespace opc {

class OPCZIP_EXPORT Exception : public std::runtime_error {
public:
    Exception(std::string const& message, boost::system::error_code const& code);
    boost::system::error_code const& code() const noexcept;

private:
    boost::system::error_code errorCode;
};

// Throws Exception(message) with the default error code when the condition holds.
OPCZIP_EXPORT void throwIf(bool condition, char const* message);
// Throws Exception(message) with the default error code: throwIf for the unconditional throws.
[[noreturn]] OPCZIP_EXPORT void fail(char const* message);

} // namespace opc
