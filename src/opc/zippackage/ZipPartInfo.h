#pragma once
// How a part of a ZIP package is stored. To a generic caller it offers a CompressionType; under
// the key "zipinfo" it hands out its ZipPartInfoImpl, the full ZIP entry settings. Copies share
// those settings (which are immutable); only the constructor from settings makes new ones. Both
// the compression type and the settings are behind one shared pointer, so that the layout of
// the class stays as it is whatever it comes to hold.
#include <opc/interfaces/IPhysicalPackage.h>
#include <opc/interfaces/IPhysicalPart.h>
#include <opc/interfaces/IPhysicalPartInfo.h>
#include <opc/opczip_export.h>

#include <cstdint>
#include <memory>
#include <string>

namespace opc::zippackage {

class ZipPartInfoImpl;
class ZipPackageState;

class OPCZIP_EXPORT ZipPartInfo : public interfaces::IPhysicalPartInfo {
public:
    ZipPartInfo(interfaces::CompressionType compressionType = interfaces::Normal,
                unsigned long internalAttributes = 0, unsigned long externalAttributes = 0, bool zip64 = false,
                bool reservedFlag = false, std::u16string reservedText1 = std::u16string(),
                std::u16string reservedText2 = std::u16string());
    ZipPartInfo(ZipPartInfo const& other);
    ZipPartInfo& operator=(ZipPartInfo const& other);
    ~ZipPartInfo() override;

    interfaces::CompressionType getCompressionType() const override;
    std::uint64_t getGrowthHint() const override;
    // The ZipPartInfoImpl for the key "zipinfo" (compared exactly), null for any other key.
    void* getExtraInfo(std::u16string const& key) const override;

    // The part information of a part of a ZipPhysicalPackage (valid while the part is), null
    // for a part of another kind.
    static ZipPartInfo const* of(interfaces::IPhysicalPart& part);
    // The part information of the content-types part of an open ZipPhysicalPackage (valid while
    // the part is), which getParts does not list; null for a package of another kind. Fails as
    // getContentTypeInputStream does when the package holds no content types.
    static ZipPartInfo const* ofContentTypes(interfaces::IPhysicalPackage& package);

protected:
    friend class ZipPackageState;
    // Takes an independent copy of the settings and derives the compression type from them.
    explicit ZipPartInfo(ZipPartInfoImpl& settings);

private:
    struct Fields;
    std::shared_ptr<Fields> fields;
};

} // namespace opc::zippackage
