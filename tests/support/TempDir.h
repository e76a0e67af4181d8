/*
 * Gives a test a randomly named folder under the system's temporary folder for as long as the
 * object lives, and reads or writes whole files in binary. The path functions only join a name to
 * the folder; they create nothing.
 */
#pragma once
// A fresh folder for one test, removed with everything in it when the test ends.
#include <opc/platform/Text.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace opc::test {

class TempDir {
public:
    // A name that no other folder has: create_directory makes it only where nothing is.
    TempDir() {
        std::random_device entropy;
        std::filesystem::path const base = std::filesystem::temp_directory_path();
        // create_directory returns false where the folder already exists, which draws another
        // name; other errors throw and end the loop.
        do {
            std::string name = "opczip-test-";
            for (int k = 0; k < 8; ++k)
                name += static_cast<char>('a' + entropy() % 26);
            folder = base / name;
        } while (!std::filesystem::create_directory(folder));
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    }
    ~TempDir() {
        std::error_code ignored;
        // A test may have taken rights away from the folder, and without them its contents could
        // not be removed. The error codes keep the destructor from throwing.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(folder, ignored);
    }
    // A copy would remove the same folder a second time, while the other object still uses it.
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::string path(std::string const& name) const { return (folder / name).string(); }
    std::u16string upath(std::string const& name) const { return toString(path(name), true); }
    std::filesystem::path const& root() const { return folder; }

private:
    std::filesystem::path folder;
};

// A file that cannot be opened reads as an empty string.
inline std::string readFile(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(std::string const& path, std::string const& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace opc::test
