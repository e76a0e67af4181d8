/*
 * Builds the texts of the tool's failures. ToolError puts the package and, if known, the part
 * before a message; describe turns a library exception into such a message, with a hint and the
 * system's reason where there is one. checkOutput raises OutputError when standard output cannot
 * be flushed, keeping the error number beside the text.
 */
#include "ToolError.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>

namespace opczip {

namespace {

// The part is left out when empty: "a.docx" and "/x.xml" give "a.docx: /x.xml: ", while "a.docx"
// alone gives "a.docx: ".
std::string where(std::string const& file, std::string const& part) {
    return file + (part.empty() ? "" : ": " + part) + ": ";
}

} // namespace

ToolError::ToolError(std::string const& file, std::string const& part, std::string const& message)
    : std::runtime_error(where(file, part) + message) {}

OutputError::OutputError(int error)
    : std::runtime_error(std::string("standard output: ") + std::strerror(error)), error(error) {}

std::string describe(opc::Exception const& failure) {
    // The keys must equal the library's messages character for character, since the lookup is by
    // the whole text; a message that differs gets no hint.
    static std::map<std::string, std::string> const hints{
        {"Could not close zip entry that was open for read", "the part's data is damaged: its CRC-32 does not match"},
        {"Could not read zip entry", "the part's data is damaged"},
        {"Could not get open zip entry for read", "the part is encrypted, or its data cannot be found"},
        {"Unsupported compression method", "an entry is compressed otherwise than stored or deflated"},
        {"Could not open source package", "not a ZIP archive, or a damaged one"},
        {"Could not seek to zip entry", "the archive's directory is damaged"},
        {"Could not get zip entry information", "the archive's directory is damaged"},
        {"Content types stream does not exist", "the archive holds no [Content_Types].xml: not an OPC package"},
        {"Package does not exist", "no such file"},
        {"Package is a folder", "a folder, not a package"},
        {"Package is not writable", "you may not write the package"},
        {"Package is being changed by another process", "another writer has it open: try again, or use --wait"},
        {"Encrypted zip entries cannot be carried over", "the package holds encrypted parts"},
        {"Could not write zip entry", "the new package could not be written: is the disk full?"},
        {"Could not close zip entry that was open for write", "the new package could not be written: is the disk full?"},
        {"Could not close destination package", "the new package could not be written: is the disk full?"},
        {"Could not open destination package", "no file could be created for the new package"},
    };
    std::string text = failure.what();
    auto const hint = hints.find(text);
    if (hint != hints.end())
        text += " (" + hint->second + ")";
    // The search covers the hint too, so a reason already told in either place is not repeated.
    if (failure.code().value() != 0 && text.find(failure.code().message()) == std::string::npos)
        text += ": " + failure.code().message();
    return text;
}

void checkOutput() {
    // Output is buffered, so a failed write may show only at this flush. EIO stands in when errno
    // holds no reason.
    if (!std::cout.flush())
        throw OutputError(errno != 0 ? errno : EIO);
}

} // namespace opczip
