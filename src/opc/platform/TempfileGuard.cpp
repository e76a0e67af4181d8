/*
 * Ties a file on disk to the lifetime of an object, whose only state is the name chosen at
 * construction.
 */
#include <opc/platform/TempfileGuard.h>

#include <opc/platform/NativeFile.h>

namespace opc::util {

TempfileGuard::TempfileGuard(std::u16string const& folder, std::u16string const& prefix,
                             std::u16string const& suffix)
    : fileName(detail::createUniqueFile(folder.empty() ? detail::systemTemporaryFolder() : folder,
                                        prefix.empty() ? u"opczip-" : prefix, suffix)) {}

TempfileGuard::~TempfileGuard() {
    // Errors are dropped because a destructor must not throw; a file already gone is none.
    std::error_code ignored;
    std::filesystem::remove(detail::toFileSystemPath(fileName), ignored);
}

std::u16string TempfileGuard::getFileName() const { return fileName; }

} // namespace opc::util
