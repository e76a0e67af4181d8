#include <opc/platform/TempfileGuard.h>

namespace opc::util {

TempfileGuard::TempfileGuard(Storage& storage, std::u16string const& folder, std::u16string const& prefix,
                             std::u16string const& suffix)
    : storage(storage), fileName(storage.createUniqueFile(folder.empty() ? storage.temporaryFolder() : folder,
                                                          prefix.empty() ? u"opczip-" : prefix, suffix)) {}

TempfileGuard::~TempfileGuard() {
    // A destructor must not throw; a file that is gone already is what it was to leave.
    try {
        storage.remove(fileName);
    } catch (...) {
    }
}

std::u16string TempfileGuard::getFileName() const { return fileName; }

} // namespace opc::util
