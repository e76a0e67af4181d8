#pragma once
// Why the package could not read or write an archive, an entry or a part: one reason per check
// of the archive engine. ArchiveException carries it beside the fixed message, so that a caller
// can tell a damaged part from an encrypted one without reading the message. The engine names
// it Failure and keeps its reasons in it: it stands beside both, since the engine includes
// nothing of the package. Header-only.
namespace opc::zippackage {

enum class ArchiveFailure {
    None,
    // No end record in the last 65,557 bytes, or a source that cannot tell its length.
    NotAnArchive,
    // The end record names disks other than 0: one piece of an archive split over several.
    SplitArchive,
    // The directory lies outside the archive, before its end records.
    DirectoryOutOfRange,
    // A directory record that is not one, or does not fit the directory.
    MalformedRecord,
    // The directory holds another number of records than its end record counts.
    CountMismatch,
    // A value that a 32-bit field defers to the zip64 extra field is not there.
    Zip64FieldMissing,
    Encrypted,
    // A method other than stored and deflated.
    UnsupportedMethod,
    // No local header where the record says, or one that disagrees with the record.
    BadLocalHeader,
    // The entry's data would run past the end of the archive.
    DataPastTheEnd,
    // Compressed data that does not inflate, or inflates to another size than recorded.
    DamagedData,
    CrcMismatch,
    // An entry name longer than the 65,535 bytes its field can count.
    NameTooLong,
    // An entry that outgrew 4 GiB without zip64 fields in its local header.
    EntryTooLarge,
    // The source or the sink failed, or the compressor could not run.
    Io,
    // Two entries share bytes (local header, data or data descriptor), or one reaches into the
    // central directory or past it: the archive is refused at open, as entries that quote one
    // another inflate without bound. Last, so that the values before it stay as they were.
    OverlappingEntries,
};

} // namespace opc::zippackage
