/*
 * Implements the library's exception and the helpers that raise it for failed checks, where no
 * system error exists and the code stays at its default.
 */
#include <opc/platform/ThrowIf.h>

namespace opc {

Exception::Exception(std::string const& message, boost::system::error_code const& code)
    : std::runtime_error(message), errorCode(code) {}

Exception::~Exception() = default;

boost::system::error_code const& Exception::code() const noexcept { return errorCode; }

void throwIf(bool condition, char const* message) {
    if (condition)
        fail(message);
}

void fail(char const* message) { throw Exception(message, boost::system::error_code()); }

} // namespace opc
