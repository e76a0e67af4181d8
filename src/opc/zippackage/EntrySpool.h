#pragma once
// The entries that a package open in ReadWrite writes before its commit, in a temporary file,
// so that the commit can place each in the new archive where the source had it: a rewritten
// part in its own place, a new one after the source's entries. The package owns the file (and
// removes it after the spool), the spool and its writer; the spool owns its reader once
// sealed. One thread at a time (the package's write lock serialises the cached streams).
#include <opc/platform/Storage.h>
#include <opc/zipio/ArchiveWriter.h>

#include <boost/system/error_code.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace opc::zipio {
class ArchiveSink;
class FileSource;
} // namespace opc::zipio

namespace opc::zippackage {

class EntrySpool {
public:
    // The file is one of the storage, which outlives the spool.
    EntrySpool(Storage& storage, std::u16string fileName);
    ~EntrySpool();
    EntrySpool(EntrySpool const&) = delete;
    EntrySpool& operator=(EntrySpool const&) = delete;

    std::u16string const& fileName() const { return file; }
    // The sink for the writer of the entries; null when the file cannot be opened.
    std::unique_ptr<zipio::ArchiveSink> createSink();
    // Takes the writer's completed entries, finishes its sink and opens the file for reading;
    // false when the sink or the file fails.
    bool seal(zipio::ArchiveWriter& writer);
    // The system's error of a seal whose reopening of the file failed; the default code otherwise.
    boost::system::error_code systemError() const noexcept { return openError; }
    // The completed entries, in the order they were completed.
    std::vector<zipio::ArchiveWriter::Completed> const& entries() const { return completed; }
    // The completed entry of that name, null when there is none.
    zipio::ArchiveWriter::Completed const* find(std::string const& entryName) const;
    // Appends the entry to the archive, its data copied as it stands in the spool.
    bool copyInto(zipio::ArchiveWriter::Completed const& entry, zipio::ArchiveWriter& archive);

private:
    Storage& storage;
    std::u16string file;
    std::unique_ptr<zipio::FileSource> source;
    boost::system::error_code openError;
    std::vector<zipio::ArchiveWriter::Completed> completed;
    std::map<std::string, std::size_t> byName;
};

} // namespace opc::zippackage
