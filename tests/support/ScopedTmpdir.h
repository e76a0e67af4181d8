#pragma once
// Points the system's temporary folder (TMPDIR; TMP on Windows) at a fresh folder for the life
// of the object, so a test can check that no temporary file is left behind.
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>

namespace opc::test {

class ScopedTmpdir {
public:
    ScopedTmpdir() : previous(std::getenv(variable) ? std::getenv(variable) : "") { set(folder.root().string()); }
    ~ScopedTmpdir() { set(previous); }
    std::filesystem::path path() const { return folder.root(); }
    std::size_t fileCount() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder.root()),
                                                      std::filesystem::directory_iterator()));
    }

private:
#ifdef _WIN32
    static constexpr char const* variable = "TMP";
    static void set(std::string const& value) { ::_putenv_s(variable, value.c_str()); }
#else
    static constexpr char const* variable = "TMPDIR";
    static void set(std::string const& value) {
        if (value.empty())
            ::unsetenv(variable);
        else
            ::setenv(variable, value.c_str(), 1);
    }
#endif
    TempDir folder;
    std::string previous;
};

} // namespace opc::test
