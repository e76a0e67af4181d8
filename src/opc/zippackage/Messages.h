/*
 * Gives the failure texts as constants, grouped by the stage of work on a package: opening,
 * catalogue, reading, writing, putting in place. EngineFailure picks among them by step, and
 * EntrySettings throws one directly. They are plain pointers, so == between two of them compares
 * addresses; compare the characters, for instance through std::string. Spacing counts too:
 * commitPrefix ends in a colon and two spaces.
 */
#pragma once
// The fixed messages of the package's failures, one constant each: the throw sites, the tool's
// hints and the tests use these, so a message is written once. The texts are part of the
// interface (callers compare them) and do not change. Header-only.
namespace opc::zippackage::messages {

// Opening.
inline constexpr char const* packageDoesNotExist = "Package does not exist";
inline constexpr char const* packageIsAFolder = "Package is a folder";
inline constexpr char const* packageNotWritable = "Package is not writable";
inline constexpr char const* packageBeingChanged = "Package is being changed by another process";
inline constexpr char const* inputStreamMissing = "Input stream was not provided";
inline constexpr char const* outputStreamMissing = "Output stream was not provided";
// Message of the step OpenSource, and also what messageOf falls back to for a value that is no
// step.
inline constexpr char const* cannotOpenSourcePackage = "Could not open source package";
inline constexpr char const* cannotOpenDestinationPackage = "Could not open destination package";

// The catalogue.
inline constexpr char const* cannotSeekToEntry = "Could not seek to zip entry";
// For ReadDirectory this stands for one reason, Zip64FieldMissing; the other reasons of that step
// give cannotSeekToEntry.
inline constexpr char const* cannotGetEntryInformation = "Could not get zip entry information";
// format::isSupportedMethod accepts two methods, 0 (stored) and 8 (deflated).
inline constexpr char const* unsupportedMethod = "Unsupported compression method";
inline constexpr char const* entryNameWithLeadingSlash =
    "Zip entry names should not begin with a forward slash [M3.4]";
inline constexpr char const* partAlreadyExists = "Part already exists";
inline constexpr char const* partDoesNotExist = "Part does not exist";
inline constexpr char const* changedPartCannotBeDeleted =
    "A part cannot be deleted if it has just been created or modified. Package must be closed first.";
inline constexpr char const* contentTypesMissing = "Content types stream does not exist";
// Thrown by settingsOf when a part has nothing under "zipinfo".
inline constexpr char const* entryInformationMissing = "Could not find zip entry information";

// Reading a part.
inline constexpr char const* cannotLocateEntry = "Could not locate zip entry";
// Covers reading a local header to carry an entry over as well as opening a part, since both are
// the step OpenEntryForRead.
inline constexpr char const* cannotOpenEntryForRead = "Could not get open zip entry for read";
inline constexpr char const* cannotReadEntry = "Could not read zip entry";
inline constexpr char const* cannotCloseEntryForRead = "Could not close zip entry that was open for read";

// Writing a part and committing.
inline constexpr char const* cannotOpenEntryForWrite = "Could not open zip entry for write";
// Carrying an entry over belongs to the step WriteEntry too, so this text alone does not tell
// whether a part's own bytes were being written; the exception's reason and code can tell more.
inline constexpr char const* cannotWriteEntry = "Could not write zip entry";
inline constexpr char const* cannotCloseEntryForWrite = "Could not close zip entry that was open for write";
// Belongs to the step CloseDestination, apart from cannotCloseEntryForWrite, which concerns a
// single entry.
inline constexpr char const* cannotCloseDestinationPackage = "Could not close destination package";
inline constexpr char const* encryptedEntriesCannotBeCarriedOver = "Encrypted zip entries cannot be carried over";
inline constexpr char const* cannotWriteToOutputStream = "Could not write to output stream";

// Putting the new package in place.
inline constexpr char const* commitPrefix = "Could not commit changes:  ";
inline constexpr char const* packageChangedSinceOpened = "Package was changed since it was opened";
inline constexpr char const* cannotGetExistingPermissions = "Could not get attributes or permissions of existing package";
inline constexpr char const* cannotSetNewPermissions = "Could not set attributes or permissions of new package";
inline constexpr char const* cannotCreateBackup = "Could not create backup of existing package";
inline constexpr char const* noFreeBackupName = "Could not keep a backup of the package: every backup name is taken";

} // namespace opc::zippackage::messages
