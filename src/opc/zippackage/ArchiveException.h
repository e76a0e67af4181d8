#pragma once
// A failure of the archive engine: the fixed message of the step that failed (as every
// opc::Exception of the library has) and the engine's reason. Thrown by the package; caught as
// opc::Exception by callers that need only the message.
#include <opc/opczip_export.h>
#include <opc/platform/Exception.h>
#include <opc/zippackage/ArchiveFailure.h>

#include <string>

namespace opc::zippackage {

class OPCZIP_EXPORT ArchiveException : public Exception {
public:
    ArchiveException(std::string const& message, ArchiveFailure reason);
    // With the system's error behind the failure (a write to a full disk).
    ArchiveException(std::string const& message, ArchiveFailure reason, boost::system::error_code const& code);
    ~ArchiveException() override;
    ArchiveFailure reason() const noexcept { return why; }

private:
    ArchiveFailure why;
};

} // namespace opc::zippackage
