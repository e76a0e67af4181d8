/*
 * Turns a failed step and its reason into a thrown ArchiveException. Control does not come back
 * from failAt, so callers need no return after it.
 */
#include <opc/zippackage/EngineFailure.h>

#include <opc/zippackage/ArchiveException.h>
#include <opc/zippackage/Messages.h>

namespace opc::zippackage {

namespace {

char const* messageOf(ArchiveStep step, zipio::Failure reason) {
    switch (step) {
    case ArchiveStep::OpenSource:
        return messages::cannotOpenSourcePackage;
    case ArchiveStep::ReadDirectory:
        // The one step whose message depends on the reason: a missing zip64 field gives "Could not
        // get zip entry information", any other reason the seek message.
        return reason == zipio::Failure::Zip64FieldMissing ? messages::cannotGetEntryInformation
                                                           : messages::cannotSeekToEntry;
    case ArchiveStep::OpenEntryForRead:
        return messages::cannotOpenEntryForRead;
    case ArchiveStep::ReadEntry:
        return messages::cannotReadEntry;
    case ArchiveStep::CloseEntryForRead:
        return messages::cannotCloseEntryForRead;
    case ArchiveStep::OpenEntryForWrite:
        return messages::cannotOpenEntryForWrite;
    case ArchiveStep::WriteEntry:
        return messages::cannotWriteEntry;
    case ArchiveStep::CloseEntryForWrite:
        return messages::cannotCloseEntryForWrite;
    case ArchiveStep::CloseDestination:
        return messages::cannotCloseDestinationPackage;
    }
    // Reached only by a value that is no enumerator. The switch has no default, so compilers can
    // warn when a new step lacks its case.
    return messages::cannotOpenSourcePackage;
}

} // namespace

void failAt(ArchiveStep step, zipio::Failure reason, boost::system::error_code const& code) {
    throw ArchiveException(messageOf(step, reason), reason, code);
}

} // namespace opc::zippackage
