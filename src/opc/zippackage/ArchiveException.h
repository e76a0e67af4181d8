#pragma once
// A failure of the archive engine: the fixed message of the step that failed (as every
// opc::Exception of the library has), the engine's reason and, where the system reported one
// (a full disk, a file grown past its limit, a read that failed), the system's error as the
// code. Thrown by the package; caught as opc::Exception by callers that need only the message.
#include <opc/opczip_export.h>
#include <opc/platform/Exception.h>
#include <opc/ArchiveFailure.h>

#include <string>

namespace opc::zippackage {

class OPCZIP_EXPORT ArchiveException : public Exception {
public:
    ArchiveException(std::string const& message, ArchiveFailure reason,
                     boost::system::error_code const& code = boost::system::error_code());
    ~ArchiveException() override;
    ArchiveFailure reason() const noexcept { return why; }

private:
    ArchiveFailure why;
};

} // namespace opc::zippackage
