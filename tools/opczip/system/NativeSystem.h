#pragma once
// What the tool needs from the operating system and does differently on Windows: the command
// line as UTF-8, standard streams that carry bytes unchanged, paths from and to UTF-8 text,
// file times, and what a reader that went away looks like. Inside the tool every name and path
// is UTF-8 text, whatever the system's own form is.
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <boost/system/error_code.hpp>

namespace opczip {

// The arguments as UTF-8 (on Windows, from the wide command line rather than the ANSI code page).
std::vector<std::string> commandLineArguments(int argc, char** argv);
// Standard input, output and error open (on /dev/null where one was closed, so that no file
// the tool opens takes its descriptor), in binary mode, a console showing UTF-8 and taking the
// progress line's escape sequences (as it was again when the tool ends); a closed pipe
// reported as a write error rather than a signal.
void prepareStandardStreams();
// Memory that the tool frees stays with it for the next part instead of going back to the
// system and being faulted in again, part after part (glibc's default gives back whatever
// exceeds 128 KiB at the top of the heap, which every part's reading buffers do).
void keepFreedMemory();
// What a user types at a terminal to end standard input.
char const* endOfInputKeys();
// A write error that says the reader has closed the pipe (EPIPE; on Windows also EINVAL).
bool isClosedPipe(int error);
bool isTerminal(int descriptor);
// Whether the system's error says that another program holds the file open (on Windows a
// sharing or lock violation, which the generic conditions take for a denied permission).
bool isHeldByAnotherProgram(boost::system::error_code const& code);
// Why one segment of a name cannot be a file here although it stays inside its folder; empty
// when it can. On Windows a colon names a drive or a stream, CON, NUL, COM1 and the like are
// devices whatever their extension, and a trailing dot or space is dropped by the system.
std::string segmentProblem(std::string const& segment);
std::filesystem::path pathOf(std::string const& text);
// The path of the file or folder with every link and "." or ".." step resolved, as the system
// names it (std::filesystem::canonical takes no path of the \\?\ form on Windows); the error
// where it cannot be found.
std::filesystem::path realPath(std::filesystem::path const& path, std::error_code& error);
std::string textOf(std::filesystem::path const& path);
// Creates a new empty file folder/prefix<six characters>suffix, exclusively (no file had the
// name) and readable and writable by its owner only; its path. std::system_error when it cannot.
std::filesystem::path createUniqueFile(std::filesystem::path const& folder, std::string const& prefix,
                                       std::string const& suffix);
// Creates a new folder folder/prefix<six characters>, exclusively and open to its owner only; its
// path. std::system_error when it cannot.
std::filesystem::path createUniqueFolder(std::filesystem::path const& folder, std::string const& prefix);
// Points the temporary files of this process at the folder (TMPDIR; on Windows TMP), or drops
// the setting for none; the previous setting, which the same call puts back.
std::optional<std::string> setTemporaryFolder(std::optional<std::string> const& folder);
void setModificationTime(std::filesystem::path const& path, std::time_t stamp);
// The file's modification time (of what a link points to); false, with errno set, when the
// file cannot be looked at.
bool modificationTime(std::filesystem::path const& path, std::time_t& stamp);
// Whether a writer holds the file open as its own (its lock on it, on Windows its handle that
// keeps it from being deleted).
bool isHeldByAWriter(std::filesystem::path const& path);
// The calendar time here of a moment.
std::tm localTime(std::time_t stamp);
// Calls onSignal(SIGINT or SIGTERM) on a thread of its own when the tool is interrupted (on
// Windows by Ctrl-C, Ctrl-Break or the console closing); the signals are blocked on every
// other thread. Called once, before any other thread starts.
void watchInterruptions(void (*onSignal)(int));
char const* signalName(int signal);
// Writes the text to standard error in one write, not through the stream, which another
// thread may be using.
void printError(std::string const& text);
// Ends the tool at once with the status, running nothing more.
[[noreturn]] void endNow(int status);
// Gives a file that was created readable by its owner only the permissions that a file newly
// created here gets (the umask's, read when the standard streams were prepared).
void giveUsualPermissions(std::filesystem::path const& path);

} // namespace opczip
