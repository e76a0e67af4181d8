#include <opc/zippackage/EntrySpool.h>

#include <opc/platform/NativeFile.h>
#include <opc/zipio/FileSink.h>
#include <opc/zipio/FileSource.h>

namespace opc::zippackage {

EntrySpool::EntrySpool(Storage& storage, std::u16string fileName) : storage(storage), file(std::move(fileName)) {}

EntrySpool::~EntrySpool() = default;

std::unique_ptr<zipio::ArchiveSink> EntrySpool::createSink() { return zipio::FileSink::create(storage, fileName()); }

bool EntrySpool::seal(zipio::ArchiveWriter& writer) {
    completed = writer.completedEntries();
    if (!writer.finishWithoutDirectory())
        return false;
    // A part is written once per opening of its package, so a name stands once; were it twice,
    // the later entry would be the one that counts.
    for (std::size_t at = 0; at < completed.size(); ++at)
        byName[completed[at].header.name] = at;
    source = zipio::FileSource::open(storage, fileName());
    if (!source)
        openError = detail::lastSystemError();
    return source != nullptr;
}

zipio::ArchiveWriter::Completed const* EntrySpool::find(std::string const& entryName) const {
    auto const found = byName.find(entryName);
    return found == byName.end() ? nullptr : &completed[found->second];
}

bool EntrySpool::copyInto(zipio::ArchiveWriter::Completed const& entry, zipio::ArchiveWriter& archive) {
    return archive.copyEntry(entry.header, entry.crc, entry.compressedSize, entry.uncompressedSize, *source,
                             entry.headerOffset, entry.localHeader);
}

} // namespace opc::zippackage
