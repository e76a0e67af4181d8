/*
 * Holds the commit's settings and hands them out by copy. By default the extension is .bak, the
 * backup is removed, the new file is synced and no callback is set. A move takes the extension and
 * callback away from the source, while the source's two flags keep their values.
 */
#include <opc/zippackage/CommitOptions.h>

#include <utility>

namespace opc::zippackage {

CommitOptions::CommitOptions() : extension(u".bak"), remove(true), sync(true) {}

CommitOptions::CommitOptions(CommitOptions const& other) = default;

CommitOptions::CommitOptions(CommitOptions&& other) noexcept
    : extension(std::move(other.extension)), remove(other.remove), callback(std::move(other.callback)),
      sync(other.sync) {
    // A moved-from string or std::function holds an unspecified value, so both are reset: the
    // source's extension is then empty, not the default .bak.
    other.extension.clear();
    other.callback = nullptr;
}

CommitOptions& CommitOptions::operator=(CommitOptions const& other) = default;

CommitOptions& CommitOptions::operator=(CommitOptions&& other) noexcept {
    // Without this check a self-move would clear the object's own extension and callback.
    if (this != &other) {
        extension = std::move(other.extension);
        remove = other.remove;
        callback = std::move(other.callback);
        sync = other.sync;
        other.extension.clear();
        other.callback = nullptr;
    }
    return *this;
}

CommitOptions::~CommitOptions() = default;

void CommitOptions::backupExtension(std::u16string const& value) { extension = value; }
std::u16string CommitOptions::backupExtension() const { return extension; }
void CommitOptions::removeBackup(bool value) { remove = value; }
bool CommitOptions::removeBackup() const { return remove; }
void CommitOptions::backupCreatedFcn(BackupCreatedFcn value) { callback = std::move(value); }
CommitOptions::BackupCreatedFcn CommitOptions::backupCreatedFcn() const { return callback; }
void CommitOptions::syncToDisk(bool value) { sync = value; }
bool CommitOptions::syncToDisk() const { return sync; }

} // namespace opc::zippackage
