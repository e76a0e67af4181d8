/*
 * Keeps the options in a heap-allocated Fields that each object owns alone, so copies share
 * nothing. Every constructor allocates one and moves leave the source its own, so the accessors
 * use the pointer unchecked.
 */
#include <opc/zippackage/CommitOptions.h>

#include <utility>

namespace opc::zippackage {

struct CommitOptions::Fields {
    std::u16string extension = u".bak";
    bool remove = true;
    BackupCreatedFcn callback;
    bool sync = true;
};

CommitOptions::CommitOptions() : fields(std::make_unique<Fields>()) {}

CommitOptions::CommitOptions(CommitOptions const& other) : fields(std::make_unique<Fields>(*other.fields)) {}

// Moves the contents, not the pointer, so other stays usable; the allocation can throw, hence no
// noexcept.
CommitOptions::CommitOptions(CommitOptions&& other) : fields(std::make_unique<Fields>(std::move(*other.fields))) {
    // A moved-from string or function has an unspecified value, so both are emptied explicitly;
    // the two flags keep their values in other.
    other.fields->extension.clear();
    other.fields->callback = nullptr;
}

CommitOptions& CommitOptions::operator=(CommitOptions const& other) {
    *fields = *other.fields;
    return *this;
}

CommitOptions& CommitOptions::operator=(CommitOptions&& other) noexcept {
    // Without this test a self-move would clear the object's own extension and callback.
    if (this != &other) {
        *fields = std::move(*other.fields);
        other.fields->extension.clear();
        other.fields->callback = nullptr;
    }
    return *this;
}

CommitOptions::~CommitOptions() = default;

void CommitOptions::backupExtension(std::u16string const& value) { fields->extension = value; }
std::u16string CommitOptions::backupExtension() const { return fields->extension; }
void CommitOptions::removeBackup(bool value) { fields->remove = value; }
bool CommitOptions::removeBackup() const { return fields->remove; }
void CommitOptions::backupCreatedFcn(BackupCreatedFcn value) { fields->callback = std::move(value); }
CommitOptions::BackupCreatedFcn CommitOptions::backupCreatedFcn() const { return fields->callback; }
void CommitOptions::syncToDisk(bool value) { fields->sync = value; }
bool CommitOptions::syncToDisk() const { return fields->sync; }

} // namespace opc::zippackage
