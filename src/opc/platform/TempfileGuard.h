#pragma once
// Owns one temporary file: the constructor creates it at once, exclusively and readable by its
// owner only, so no other process can take the name; the destructor deletes it. An empty folder
// means the system's temporary folder (TMPDIR; on Windows TMP or TEMP), an empty prefix a
// default one. Not copyable.

#include <string>

namespace opc::util {

class TempfileGuard {
public:
    TempfileGuard(std::u16string const& folder, std::u16string const& prefix, std::u16string const& suffix);
    ~TempfileGuard();
    TempfileGuard(TempfileGuard const&) = delete;
    TempfileGuard& operator=(TempfileGuard const&) = delete;

    std::u16string getFileName() const;

private:
    std::u16string fileName;
};

} // namespace opc::util
