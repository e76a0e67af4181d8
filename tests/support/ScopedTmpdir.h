#pragma once
// Points TMPDIR at a fresh folder for the life of the object, so a test can check that no
// temporary file is left behind.
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>

namespace opc::test {

class ScopedTmpdir {
public:
    ScopedTmpdir() : previous(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "") {
        ::setenv("TMPDIR", folder.root().c_str(), 1);
    }
    ~ScopedTmpdir() {
        if (previous.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", previous.c_str(), 1);
    }
    std::filesystem::path path() const { return folder.root(); }
    std::size_t fileCount() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder.root()),
                                                      std::filesystem::directory_iterator()));
    }

private:
    TempDir folder;
    std::string previous;
};

} // namespace opc::test
