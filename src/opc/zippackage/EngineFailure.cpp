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
    return messages::cannotOpenSourcePackage;
}

} // namespace

ArchiveFailure reasonOf(zipio::Failure reason) {
    switch (reason) {
    case zipio::Failure::None:
        return ArchiveFailure::None;
    case zipio::Failure::NotAnArchive:
        return ArchiveFailure::NotAnArchive;
    case zipio::Failure::SplitArchive:
        return ArchiveFailure::SplitArchive;
    case zipio::Failure::DirectoryOutOfRange:
        return ArchiveFailure::DirectoryOutOfRange;
    case zipio::Failure::MalformedRecord:
        return ArchiveFailure::MalformedRecord;
    case zipio::Failure::CountMismatch:
        return ArchiveFailure::CountMismatch;
    case zipio::Failure::Zip64FieldMissing:
        return ArchiveFailure::Zip64FieldMissing;
    case zipio::Failure::Encrypted:
        return ArchiveFailure::Encrypted;
    case zipio::Failure::UnsupportedMethod:
        return ArchiveFailure::UnsupportedMethod;
    case zipio::Failure::BadLocalHeader:
        return ArchiveFailure::BadLocalHeader;
    case zipio::Failure::DataPastTheEnd:
        return ArchiveFailure::DataPastTheEnd;
    case zipio::Failure::DamagedData:
        return ArchiveFailure::DamagedData;
    case zipio::Failure::CrcMismatch:
        return ArchiveFailure::CrcMismatch;
    case zipio::Failure::NameTooLong:
        return ArchiveFailure::NameTooLong;
    case zipio::Failure::EntryTooLarge:
        return ArchiveFailure::EntryTooLarge;
    case zipio::Failure::Io:
        return ArchiveFailure::Io;
    }
    return ArchiveFailure::Io;
}

void failAt(ArchiveStep step, zipio::Failure reason, boost::system::error_code const& systemError) {
    throw ArchiveException(messageOf(step, reason), reasonOf(reason),
                           reason == zipio::Failure::Io ? systemError : boost::system::error_code());
}

} // namespace opc::zippackage
