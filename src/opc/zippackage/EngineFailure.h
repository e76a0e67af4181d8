#pragma once
// From a refusal of the archive engine to the package's exception, in one place: the message is
// the fixed one of the step that failed, whatever the reason (so that no message changes); the
// reason goes along in the ArchiveException.
#include <opc/zipio/Failure.h>
#include <opc/ArchiveFailure.h>

#include <boost/system/error_code.hpp>

namespace opc::zippackage {

enum class ArchiveStep {
    OpenSource,
    // Reading the directory and walking its records.
    ReadDirectory,
    // Opening a part's entry for reading, or reading its local header to carry it over.
    OpenEntryForRead,
    ReadEntry,
    CloseEntryForRead,
    OpenEntryForWrite,
    // Writing a part's bytes, or carrying an entry over.
    WriteEntry,
    CloseEntryForWrite,
    CloseDestination,
};

// Throws ArchiveException with the step's message, the reason and the system's error behind it
// (the default code where there is none).
[[noreturn]] void failAt(ArchiveStep step, zipio::Failure reason,
                         boost::system::error_code const& code = boost::system::error_code());

} // namespace opc::zippackage
