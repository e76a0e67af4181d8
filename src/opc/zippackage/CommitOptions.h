#pragma once
// How the commit of a package on a path treats the file it replaces: the backup's extension,
// whether the backup is removed once the new file is in place, whom to tell the backup's path
// when it remains, and whether the new file reaches the disk before the backup goes (on by
// default; commits onto streams flush the caller's stream). A plain value; the package keeps
// its own copy. Its fields are behind one pointer, so that more of them change no layout.
#include <opc/opczip_export.h>

#include <functional>
#include <memory>
#include <string>

namespace opc::zippackage {

class OPCZIP_EXPORT CommitOptions {
public:
    using BackupCreatedFcn = std::function<void(std::u16string const&)>;

    CommitOptions();
    CommitOptions(CommitOptions const& other);
    // Leaves other with no extension and no callback; allocates the fields of the new object.
    CommitOptions(CommitOptions&& other);
    CommitOptions& operator=(CommitOptions const& other);
    CommitOptions& operator=(CommitOptions&& other) noexcept;
    ~CommitOptions();

    void backupExtension(std::u16string const& extension);
    std::u16string backupExtension() const;
    void removeBackup(bool remove);
    bool removeBackup() const;
    void backupCreatedFcn(BackupCreatedFcn callback);
    BackupCreatedFcn backupCreatedFcn() const;
    void syncToDisk(bool sync);
    bool syncToDisk() const;

private:
    struct Fields;
    std::unique_ptr<Fields> fields;
};

} // namespace opc::zippackage
