/*
 * Puts the system's calls behind one set of functions, with a half for Windows, a half for the
 * other systems and a shared end that creates unique files and folders. Names and paths come in
 * and go out as text: on Windows they pass through utf16Of and utf8Of to reach the wide calls,
 * elsewhere their bytes are used unchanged. Some state lasts for the run: the console settings or
 * the creation mask from prepareStandardStreams, and the handler given to watchInterruptions. Both
 * functions belong before any other thread starts, because the mask changes for a moment and later
 * threads inherit the blocked signals.
 */
#include "system/NativeSystem.h"
#include "system/Utf8.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <random>
#include <set>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <direct.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utime.h>
#include <windows.h>

#include <shellapi.h>
#else
#include <csignal>
#include <fcntl.h>
#include <malloc.h>
#include <sys/types.h>
#include <pthread.h>
#include <sys/file.h>
#include <thread>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace opczip {

char const* signalName(int signal) { return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal"; }

#ifdef _WIN32

namespace {
// A wchar_t is one UTF-16 unit on Windows, so the text is copied unit for unit before utf8Of
// converts it.
std::string fromWide(wchar_t const* text) {
    std::wstring const wide(text);
    return utf8Of(std::u16string(wide.begin(), wide.end()));
}
} // namespace

// Bytes that are not valid UTF-8 become lone units in utf16Of, and textOf turns them back into the
// same bytes.
std::filesystem::path pathOf(std::string const& text) {
    std::u16string const wide = utf16Of(text);
    return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
}

std::vector<std::string> commandLineArguments(int, char**) {
    int count = 0;
    // The array and its strings are one allocation, so a single LocalFree releases them, after
    // each has been copied.
    wchar_t** const arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr)
        throw std::runtime_error("Could not read the command line");
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i)
        result.push_back(fromWide(arguments[i]));
    ::LocalFree(arguments);
    return result;
}

namespace {
// The console's output code page and the error stream's console mode, changed for the tool's
// run and put back when it ends.
class ConsoleSettings {
public:
    ConsoleSettings() : codePage(::GetConsoleOutputCP()), error(::GetStdHandle(STD_ERROR_HANDLE)) {
        // The code page is 0 when the process has no console; then there is nothing to change or
        // to put back.
        if (codePage != 0)
            ::SetConsoleOutputCP(CP_UTF8);
        // This fails when standard error goes to a file or a pipe. The null handle then tells the
        // destructor to leave the mode alone.
        if (::GetConsoleMode(error, &mode))
            ::SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        else
            error = nullptr;
    }
    ~ConsoleSettings() {
        if (codePage != 0)
            ::SetConsoleOutputCP(codePage);
        if (error != nullptr)
            ::SetConsoleMode(error, mode);
    }
    ConsoleSettings(ConsoleSettings const&) = delete;
    ConsoleSettings& operator=(ConsoleSettings const&) = delete;

private:
    UINT codePage;
    HANDLE error;
    DWORD mode = 0;
};
} // namespace

void prepareStandardStreams() {
    // Text mode would write "\n" as "\r\n" and take a byte 0x1A in the input for its end.
    for (int descriptor : {0, 1, 2})
        ::_setmode(descriptor, _O_BINARY);
    // Static, so that it is set up once and its destructor runs at the tool's normal exit rather
    // than at the end of this function.
    static ConsoleSettings const console;
}

void keepFreedMemory() {}

char const* endOfInputKeys() { return "Ctrl-Z, then Enter"; }

// Writing to a pipe whose reader has gone fails with ERROR_NO_DATA, which the C library reports
// as EINVAL.
bool isClosedPipe(int error) { return error == EPIPE || error == EINVAL; }

bool isTerminal(int descriptor) { return ::_isatty(descriptor) != 0; }

// The segment must not be empty, since back() needs a character. The first rule that matches gives
// the answer.
std::string segmentProblem(std::string const& segment) {
    if (segment.find(':') != std::string::npos)
        return "a colon names a drive or a stream here";
    if (segment.back() == '.' || segment.back() == ' ')
        return "a name ending in a dot or a space changes here";
    // A device's name stands for the device with any extension, and with spaces before it.
    std::string stem = segment.substr(0, segment.find('.'));
    // toupper is given unsigned char values because a negative char would be outside the range it
    // accepts.
    std::transform(stem.begin(), stem.end(), stem.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // For "nul .txt" the part before the first dot is "nul ", which becomes "NUL " and, without
    // its space, matches the device NUL.
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    static std::set<std::string> const devices = [] {
        std::set<std::string> names{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
        for (char const* port : {"COM", "LPT"})
            for (char const* number : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "\u00B9", "\u00B2", "\u00B3"})
                names.insert(std::string(port) + number);
        return names;
    }();
    if (devices.count(stem) != 0)
        return "the name of a device here";
    return "";
}

std::string textOf(std::filesystem::path const& path) {
    return fromWide(path.c_str());
}

std::filesystem::path realPath(std::filesystem::path const& path, std::error_code& error) {
    // Asking for attributes alone needs no right to read the contents, and without the backup flag
    // CreateFileW does not open folders.
    HANDLE const file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = std::error_code(static_cast<int>(::GetLastError()), std::system_category());
        return {};
    }
    // When the buffer is too small the call returns the size it needs with the ending null,
    // otherwise the length without it. A path of 300 characters first gives 301; with 301 units of
    // room the second call gives 300.
    std::wstring real(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(file, real.data(), static_cast<DWORD>(real.size()), FILE_NAME_NORMALIZED);
    if (length >= real.size()) {
        real.resize(length);
        length = ::GetFinalPathNameByHandleW(file, real.data(), static_cast<DWORD>(real.size()), FILE_NAME_NORMALIZED);
    }
    // Read before CloseHandle, which may replace the thread's last error.
    DWORD const failure = length == 0 || length >= real.size() ? ::GetLastError() : 0;
    ::CloseHandle(file);
    // The path can grow between the two calls, if a folder is renamed say. That sets no error of
    // its own, so ERROR_BUFFER_OVERFLOW stands in and the caller never gets an empty path without
    // an error.
    if (failure != 0 || length == 0 || length >= real.size()) {
        error = std::error_code(static_cast<int>(failure != 0 ? failure : ERROR_BUFFER_OVERFLOW), std::system_category());
        return {};
    }
    real.resize(length);
    // The caller's variable may still hold an error from an earlier call.
    error.clear();
    return std::filesystem::path(real);
}

void setModificationTime(std::filesystem::path const& path, std::time_t stamp) {
    // The same stamp serves as access time and modification time. A failure is not reported.
    __utimbuf64 times{stamp, stamp};
    ::_wutime64(path.c_str(), &times);
}

bool modificationTime(std::filesystem::path const& path, std::time_t& stamp) {
    struct _stat64 status {};
    if (::_wstat64(path.c_str(), &status) != 0)
        return false;
    stamp = static_cast<std::time_t>(status.st_mtime);
    return true;
}

bool isHeldByAWriter(std::filesystem::path const& path) {
    // Opening for DELETE succeeds only if every handle already open on the file shares deletion,
    // so a holder that does not share it shows up as a sharing violation. Nothing is deleted.
    HANDLE const file = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Other failures, such as a file that does not exist, count as not held.
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(file);
    return false;
}

namespace {
// Set by watchInterruptions before onConsoleEvent is registered, so the event handler never finds
// it null.
void (*interruptionHandler)(int) = nullptr;

// The system calls this on a thread that it starts for the event, so the handler may take locks
// and allocate memory.
BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    // Ctrl-Break and closing the console have no signal of their own here and count as SIGTERM, so
    // Interruption ends the tool with 143 for them and 130 for Ctrl-C.
    interruptionHandler(event == CTRL_C_EVENT ? SIGINT : SIGTERM);
    // Called during a commit: the tool ends when the commit returns.
    return TRUE;
}
} // namespace

void watchInterruptions(void (*onSignal)(int)) {
    interruptionHandler = onSignal;
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void printError(std::string const& text) { ::_write(2, text.data(), static_cast<unsigned>(text.size())); }

void endNow(int status) { ::_exit(status); }

// Here the mode decides only the read-only attribute; with _S_IWRITE the file can be written.
void giveUsualPermissions(std::filesystem::path const& path) { ::_wchmod(path.c_str(), _S_IREAD | _S_IWRITE); }

// GetTempPath, which the library's temporary files follow, looks at TMP first.
std::optional<std::string> setTemporaryFolder(std::optional<std::string> const& folder) {
    std::optional<std::string> previous;
    // The size counts the ending null, while the call that fills the buffer returns the length
    // without it: for a value of 4 characters 5, then 4. 0 means that there is no value to
    // remember.
    DWORD const size = ::GetEnvironmentVariableW(L"TMP", nullptr, 0);
    if (size != 0) {
        std::wstring value(size, L'\0');
        value.resize(::GetEnvironmentVariableW(L"TMP", value.data(), size));
        previous = fromWide(value.c_str());
    }
    // Kept in a variable because the pointer passed to the next call must stay valid until that
    // call returns.
    std::wstring const wide = folder ? pathOf(*folder).wstring() : std::wstring();
    ::SetEnvironmentVariableW(L"TMP", folder ? wide.c_str() : nullptr);
    return previous;
}

namespace {
bool makeFolder(std::filesystem::path const& path) { return ::_wmkdir(path.c_str()) == 0; }
} // namespace

// The C library of Windows keeps localtime's result for each thread apart.
std::tm localTime(std::time_t stamp) {
    std::tm const* calendar = std::localtime(&stamp);
    // A time that the library cannot convert gives a calendar of zeros, whose day of the month, 0,
    // is no real date.
    return calendar != nullptr ? *calendar : std::tm{};
}

#else

namespace {
// The value until prepareStandardStreams has read the process's own mask.
mode_t creationMask = 022;
} // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

void prepareStandardStreams() {
    // Read while no other thread can create a file under the mask that is set for a moment.
    creationMask = ::umask(0);
    ::umask(creationMask);
    // A descriptor of 0 to 2 that is closed would be the next file opened: the package or a
    // temporary archive would then be read as standard input or written by what goes to the
    // standard output.
    for (int descriptor : {0, 1, 2})
        // Taken in order, each lowest free descriptor is the one that was closed.
        if (::fcntl(descriptor, F_GETFD) == -1 && errno == EBADF)
            ::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    // With the signal ignored, a write to a pipe without a reader fails with EPIPE, which
    // isClosedPipe recognizes, instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

// Setting either threshold stops glibc from adjusting them by itself, so both are given. With
// another C library this does nothing.
void keepFreedMemory() {
#ifdef __GLIBC__
    // Up to 64 MiB kept at the top of each heap; blocks up to 32 MiB (the most that glibc's own
    // adjustment reaches) from the heaps rather than mapped anew each time.
    ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}

char const* endOfInputKeys() { return "Ctrl-D"; }

bool isClosedPipe(int error) { return error == EPIPE; }

bool isTerminal(int descriptor) { return ::isatty(descriptor) == 1; }

std::string segmentProblem(std::string const&) { return ""; }

std::filesystem::path pathOf(std::string const& text) { return std::filesystem::path(text); }

std::string textOf(std::filesystem::path const& path) { return path.native(); }

// Every part of the path must exist; otherwise canonical sets the error and returns an empty path.
std::filesystem::path realPath(std::filesystem::path const& path, std::error_code& error) {
    return std::filesystem::canonical(path, error);
}

void setModificationTime(std::filesystem::path const& path, std::time_t stamp) {
    // Access time first, then modification time, both in whole seconds. A failure is not reported.
    timeval const times[2] = {{stamp, 0}, {stamp, 0}};
    ::utimes(path.c_str(), times);
}

bool modificationTime(std::filesystem::path const& path, std::time_t& stamp) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    stamp = status.st_mtime;
    return true;
}

bool isHeldByAWriter(std::filesystem::path const& path) {
    // O_NONBLOCK keeps the open from waiting for the other end when the path is a named pipe. A
    // file that cannot be opened counts as not held.
    int const file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0)
        return false;
    // A shared lock is refused only while another open file holds an exclusive one, so two of
    // these checks do not take each other for a writer. Closing the file gives up the lock if it
    // was granted.
    bool const held = ::flock(file, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(file);
    return held;
}

std::tm localTime(std::time_t stamp) {
    // localtime_r fills this thread's own variable, where localtime would use storage shared by
    // all threads.
    std::tm calendar{};
    ::localtime_r(&stamp, &calendar);
    return calendar;
}

void watchInterruptions(void (*onSignal)(int)) {
    sigset_t signals;
    ::sigemptyset(&signals);
    ::sigaddset(&signals, SIGINT);
    ::sigaddset(&signals, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // sigwait needs the signals blocked, and threads started later inherit the mask. As onSignal
    // runs on an ordinary thread and not in a signal handler, it may lock a mutex and allocate
    // memory. The loop goes on when it returns, as it does during a commit.
    std::thread([signals, onSignal] {
        for (;;) {
            int signal = 0;
            if (::sigwait(&signals, &signal) == 0)
                onSignal(signal);
        }
    }).detach();
}

void printError(std::string const& text) {
    // A write may take only part of the text, so the rest is sent in further writes. An
    // interrupted write is tried again; any other error ends the loop, as there is nowhere left to
    // report it.
    for (std::size_t written = 0; written < text.size();) {
        ssize_t const count = ::write(2, text.data() + written, text.size() - written);
        if (count <= 0 && errno != EINTR)
            return;
        if (count > 0)
            written += static_cast<std::size_t>(count);
    }
}

// No destructors of static objects run and no stream is flushed, so a last message has to go out
// through printError first.
void endNow(int status) { ::_exit(status); }

// With a mask of 022 the file gets 0644, with 077 it stays at 0600.
void giveUsualPermissions(std::filesystem::path const& path) { ::chmod(path.c_str(), 0666 & ~creationMask); }

std::optional<std::string> setTemporaryFolder(std::optional<std::string> const& folder) {
    char const* const current = std::getenv("TMPDIR");
    // Copied before the variable changes, because setenv and unsetenv may invalidate the pointer
    // that getenv returned.
    std::optional<std::string> const previous = current != nullptr ? std::optional<std::string>(current) : std::nullopt;
    if (folder)
        ::setenv("TMPDIR", folder->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    return previous;
}

namespace {
// Open to its owner alone from the start.
bool makeFolder(std::filesystem::path const& path) { return ::mkdir(path.c_str(), 0700) == 0; }
} // namespace

#endif

namespace {
// 62 characters in six places make about 56.8 billion names, so a clash is rare. The size of the
// array less 1 leaves out its ending null.
std::string sixRandomCharacters(std::random_device& random) {
    static char const characters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string unique;
    for (int at = 0; at < 6; ++at)
        unique += characters[random() % (sizeof characters - 1)];
    return unique;
}
} // namespace

std::filesystem::path createUniqueFolder(std::filesystem::path const& folder, std::string const& prefix) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path const path = folder / pathOf(prefix + sixRandomCharacters(random));
        if (makeFolder(path))
            return path;
        // Only a name that is taken is worth another try; a missing parent folder or a denied
        // permission would fail the same way again.
        if (errno != EEXIST)
            break;
    }
    throw std::system_error(errno, std::generic_category(), "Could not create a folder in " + textOf(folder));
}

// The exclusive flag makes the check for the name and the creation one step, so two processes
// cannot both get the same file. It is closed at once and stays in place, empty, to hold the name
// for the caller.
std::filesystem::path createUniqueFile(std::filesystem::path const& folder, std::string const& prefix,
                                       std::string const& suffix) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path const path = folder / pathOf(prefix + sixRandomCharacters(random) + suffix);
#ifdef _WIN32
        int const descriptor = ::_wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
        int const descriptor = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
#endif
        if (descriptor >= 0) {
#ifdef _WIN32
            ::_close(descriptor);
#else
            ::close(descriptor);
#endif
            return path;
        }
        if (errno != EEXIST)
            break;
    }
    throw std::system_error(errno, std::generic_category(), "Could not create a file in " + textOf(folder));
}

bool isHeldByAnotherProgram(boost::system::error_code const& code) {
#ifdef _WIN32
    // The category is compared first because the same number means something else in another: 32
    // is a sharing violation here but EPIPE among the errno values.
    return code.category() == boost::system::system_category() &&
           (code.value() == ERROR_SHARING_VIOLATION || code.value() == ERROR_LOCK_VIOLATION);
#else
    (void)code;
    // A lock taken with flock does not keep others from opening the file, so no error code stands
    // for this case.
    return false;
#endif
}

} // namespace opczip
