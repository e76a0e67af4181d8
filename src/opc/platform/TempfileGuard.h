#pragma once
// Owns one temporary file of a storage: the constructor creates it at once, exclusively and
// readable by its owner only, so no other process can take the name; the destructor deletes it.
// An empty folder means the storage's temporary folder (on the disk TMPDIR; on Windows TMP or
// TEMP), an empty prefix a default one. The storage outlives the guard. Not copyable.

#include <opc/platform/Storage.h>

#include <string>

namespace opc::util {

class TempfileGuard {
public:
    TempfileGuard(Storage& storage, std::u16string const& folder, std::u16string const& prefix,
                  std::u16string const& suffix);
    ~TempfileGuard();
    TempfileGuard(TempfileGuard const&) = delete;
    TempfileGuard& operator=(TempfileGuard const&) = delete;

    std::u16string getFileName() const;

private:
    Storage& storage;
    std::u16string fileName;
};

} // namespace opc::util
