/*
 * Hands message and system code to the Exception base and keeps the engine's reason beside them,
 * so handlers of the base type lose only the reason.
 */
#include <opc/zippackage/ArchiveException.h>

namespace opc::zippackage {

ArchiveException::ArchiveException(std::string const& message, ArchiveFailure reason)
    : Exception(message, boost::system::error_code()), why(reason) {}

ArchiveException::ArchiveException(std::string const& message, ArchiveFailure reason,
                                   boost::system::error_code const& code)
    : Exception(message, code), why(reason) {}

ArchiveException::~ArchiveException() = default;

} // namespace opc::zippackage
