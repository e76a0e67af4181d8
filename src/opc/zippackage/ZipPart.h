#pragma once
// One part of a ZIP package: its name, content type, entry name and entry settings, and the
// one input and one output stream it creates on first request and owns. Created, owned and
// destroyed by its package; used by one thread at a time, except that the input streams of
// different parts may be requested and read on different threads at once (see
// ZipPhysicalPackage).
#include <opc/interfaces/IPhysicalPart.h>
#include <opc/zipio/DirectoryRecord.h>
#include <opc/zippackage/ZipPartInfo.h>

#include <boost/noncopyable.hpp>

#include <memory>
#include <cstdint>
#include <optional>
#include <string>

namespace opc::zippackage {

class ZipPackageState;
class ZipInputStream;
class ZipOutputStream;

class ZipPart : public interfaces::IPhysicalPart, private boost::noncopyable {
public:
    // A new part; an empty name throws std::out_of_range.
    ZipPart(ZipPackageState* owner, std::u16string const& name, std::u16string const& contentType,
            ZipPartInfo const& info);
    // A part catalogued from the source archive, with no content type, its entry the record's.
    // Its entry name is the record's name up to any zero byte: what the part name maps back to.
    ZipPart(ZipPackageState* owner, std::u16string name, zipio::DirectoryRecord sourceEntry, ZipPartInfo const& info);
    // Destroys the streams without closing them.
    ~ZipPart() override;

    std::u16string getName() override;
    std::u16string getContentType() override;
    interfaces::IPhysicalInputStream* getInputStream() override;
    interfaces::IPhysicalOutputStream* getOutputStream() override;

    std::string getZipEntryName() const;
    ZipPartInfo& getPartInfo();
    bool isUnwritten() const;
    // Closes and destroys the input stream; one that fails to close (its CRC-32 disagrees) stays.
    void closeInputStream();
    // Closes and destroys the input stream, then the output stream.
    void closeStreams();

    // The part's entry in the destination archive could not be written whole.
    void markEntryBroken();
    bool isEntryBroken() const;
    // Set for parts catalogued from the source archive.
    zipio::DirectoryRecord const* getSourceEntry() const;
    // Where the part's entry goes among the source's entries: its own entry's offset there, or
    // that of the part of its name that it replaces (deleted and created again); none for a
    // part new to the package.
    std::optional<std::uint64_t> getSourcePlace() const;
    void takeSourcePlace(std::uint64_t offset);

    void notifyZipOutputStreamBeingOpened(ZipOutputStream& stream);
    void notifyZipOutputStreamOpened(ZipOutputStream& stream);
    void notifyZipOutputStreamClosed(ZipOutputStream& stream);

private:
    std::u16string name;
    std::u16string contentType;
    ZipPartInfo partInfo;
    ZipPackageState* owner;
    bool unwritten;
    bool entryBroken;
    std::optional<zipio::DirectoryRecord> sourceEntry;
    std::optional<std::uint64_t> replacedPlace;
    std::unique_ptr<ZipInputStream> inputStream;
    std::unique_ptr<ZipOutputStream> outputStream;
};

} // namespace opc::zippackage
