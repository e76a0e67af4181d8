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
    ~Exception() override;
    boost::system::error_code const& code() const noexcept;

private:
    boost::system::error_code errorCode;
};

} // namespace opc
