#pragma once
// Why the engine refused an archive, an entry or a write: one reason per check. The reader, the
// directory walk, the entry reader and the writer each keep theirs as failure(); the package
// carries it out to callers as its own ArchiveFailure. Header-only.
namespace opc::zipio {

enum class Failure {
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
    // Two entries share bytes (local header, data or data descriptor), or one reaches into the
    // central directory or past it.
    OverlappingEntries,
    // Compressed data that does not inflate, or inflates to another size than recorded.
    DamagedData,
    CrcMismatch,
    // An entry name longer than the 65,535 bytes its field can count.
    NameTooLong,
    // An entry that outgrew 4 GiB without zip64 fields in its local header.
    EntryTooLarge,
    // The source or the sink failed, or the compressor could not run.
    Io,
};

} // namespace opc::zipio
