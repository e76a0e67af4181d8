#include "commands/ToolError.h"

#include "system/NativeSystem.h"

#include <opc/zippackage/ArchiveException.h>
#include <opc/zippackage/Messages.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <utility>

namespace opczip {

namespace {

std::string where(std::string const& file, std::string const& part) {
    return file + (part.empty() ? "" : ": " + part) + ": ";
}

} // namespace

ToolError::ToolError(std::string const& file, std::string const& part, std::string const& message)
    : std::runtime_error(where(file, part) + message) {}

OutputError::OutputError(int error)
    : std::runtime_error(std::string("standard output: ") + std::strerror(error)), error(error) {}

namespace {

using opc::zippackage::ArchiveFailure;
namespace messages = opc::zippackage::messages;

// Why the engine refused, in plain words.
char const* hintFor(ArchiveFailure reason) {
    switch (reason) {
    case ArchiveFailure::None:
        return nullptr;
    case ArchiveFailure::NotAnArchive:
        return "not a ZIP archive, or a damaged one";
    case ArchiveFailure::SplitArchive:
        return "one piece of an archive split over several disks, which is not supported";
    case ArchiveFailure::DirectoryOutOfRange:
    case ArchiveFailure::MalformedRecord:
    case ArchiveFailure::CountMismatch:
    case ArchiveFailure::Zip64FieldMissing:
        return "the archive's directory is damaged";
    case ArchiveFailure::Encrypted:
        return "the part is encrypted";
    case ArchiveFailure::UnsupportedMethod:
        return "an entry is compressed otherwise than stored or deflated";
    case ArchiveFailure::BadLocalHeader:
        return "the part's local header is missing or disagrees with the archive's directory";
    case ArchiveFailure::DataPastTheEnd:
        return "the part's data cannot be found: the archive is cut short";
    case ArchiveFailure::DamagedData:
    case ArchiveFailure::CrcMismatch:
        return "the part's data is damaged";
    case ArchiveFailure::NameTooLong:
        return "the part name is longer than 65,535 bytes";
    case ArchiveFailure::EntryTooLarge:
        return "the part outgrew 4 GiB without zip64 fields";
    case ArchiveFailure::OverlappingEntries:
        return "entries of the archive share bytes with one another or with its directory (a possible zip bomb)";
    case ArchiveFailure::Io:
        return "the archive could not be read or written";
    }
    return nullptr;
}

// Why the system refused a read, a write or a file, by its error: told before the engine's
// reason, which for any of them is only Io, and where the package's message has no hint of its
// own. The system's own text follows the hint.
char const* hintFor(boost::system::error_code const& code) {
    using boost::system::errc::errc_t;
    if (isHeldByAnotherProgram(code))
        return "another program has the file open";
    static std::pair<errc_t, char const*> const hints[] = {
        {errc_t::file_too_large, "the file reached the largest size this process may write (ulimit -f)"},
        {errc_t::no_space_on_device, "the disk is full"},
        {errc_t::permission_denied, "you may not read or write the file or its folder"},
        {errc_t::operation_not_permitted, "you may not read or write the file or its folder"},
        {errc_t::read_only_file_system, "the file system is mounted read-only"},
        {errc_t::io_error, "the disk could not be read or written: it may be failing"},
        {errc_t::too_many_files_open, "too many files are open"},
    };
    for (auto const& [error, hint] : hints)
        if (code == error)
            return hint;
    return nullptr;
}

// The failures of the package that are no refusal of the engine, by their fixed message.
char const* hintFor(std::string const& message) {
    static std::map<std::string, char const*> const hints{
        {messages::contentTypesMissing, "the archive holds no [Content_Types].xml: not an OPC package"},
        {messages::entryNameWithLeadingSlash,
         "an entry's name starts with \"/\", which no package holds: \"unzip -l\" shows which one"},
        {messages::packageDoesNotExist, "no such file"},
        {messages::packageIsAFolder, "a folder, not a package"},
        {messages::packageNotWritable, "you may not write the package"},
        {messages::packageBeingChanged, "another writer has it open: try again, or use --wait"},
        {messages::cannotOpenDestinationPackage, "no file could be created for the new package"},
    };
    auto const hint = hints.find(message);
    return hint != hints.end() ? hint->second : nullptr;
}

} // namespace

std::string describe(opc::Exception const& failure) {
    auto const* refusal = dynamic_cast<opc::zippackage::ArchiveException const*>(&failure);
    // What a reader of the part needs to know is that its bytes are wrong, not which step of
    // the reading found it.
    if (refusal != nullptr && refusal->reason() == ArchiveFailure::CrcMismatch)
        return "damaged part: its CRC-32 does not match";
    std::string text = failure.what();
    // The package's own messages say more than the error behind them; an engine's Io says less.
    char const* hint = refusal != nullptr ? hintFor(failure.code()) : hintFor(text);
    if (hint == nullptr)
        hint = refusal != nullptr ? hintFor(refusal->reason()) : hintFor(failure.code());
    if (hint != nullptr)
        text += std::string(" (") + hint + ")";
    if (failure.code().value() != 0 && text.find(failure.code().message()) == std::string::npos)
        text += ": " + failure.code().message();
    return text;
}

void checkOutput() {
    if (!std::cout.flush())
        throw OutputError(errno != 0 ? errno : EIO);
}

} // namespace opczip
