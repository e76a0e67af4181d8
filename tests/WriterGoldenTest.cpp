// What the writer produces, field for field, against small archives recorded from the first
// writer of the library (tests/golden), which deflated with zlib. Built with ISA-L, the Fast
// level's compressed bytes are ISA-L's own: for an archive holding them, the fields that count
// those bytes (the compressed sizes and the offsets behind them) are left out, and its parts are
// read back instead, to be the recorded archive's. With OPCZIP_WRITE_GOLDEN set to a folder, the
// archives are written there instead of compared.
#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPartInfoImpl.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "HandBuiltArchive.h"
#include "PackageHelpers.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <functional>
#include <sstream>
#include <utility>

using namespace opc;
using namespace opc::interfaces;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPartInfoImpl;
using opc::zippackage::ZipPhysicalPackage;

namespace {

// Hands the package entry settings of the caller's own under "zipinfo".
struct InfoFromSettings : ZipPartInfo {
    explicit InfoFromSettings(ZipPartInfoImpl& settings) : ZipPartInfo(settings) {}
};

std::string const text = [] {
    std::string bytes;
    for (int i = 0; bytes.size() < 20000; ++i)
        bytes += "<w:p><w:r><w:t>paragraph " + std::to_string(i * 7919 % 1000) + "</w:t></w:r></w:p>";
    return bytes;
}();

void put(IPhysicalPackage& package, std::u16string const& name, IPhysicalPartInfo const& info,
         std::string const& bytes) {
    test::writeAll(*package.createPart(name, u"", info)->getOutputStream(), bytes);
}

// Writes a package in Write mode on a string stream, with the content types first.
std::string written(std::function<void(IPhysicalPackage&)> const& parts) {
    std::ostringstream out;
    {
        ZipPhysicalPackage zip(out, false);
        IPhysicalPackage& api = zip;
        api.open(Write);
        test::writeAll(*api.getContentTypeOutputStream(), "<Types/>");
        parts(api);
        api.close(false);
    }
    return out.str();
}

// A source archive of another writer (made on Unix), modified in ReadWrite: the untouched
// entries are carried over as stored.
std::string carriedOver() {
    std::vector<test::HandBuiltEntry> entries{{"[Content_Types].xml", "<Types/>"}, {"kept.xml", "kept bytes"},
                                              {"gone.xml", "deleted"}};
    std::istringstream in(test::handBuiltArchive(entries));
    std::ostringstream out;
    {
        ZipPhysicalPackage zip(in, out, false);
        IPhysicalPackage& api = zip;
        api.open(ReadWrite);
        api.deletePart(u"/gone.xml");
        api.close(false);
    }
    return out.str();
}

// Every field of every record, keyed by record and field: "local 1 method", "central 0 made by",
// "end entries"; extra fields and names as hexadecimal text.
using Fields = std::map<std::string, std::string>;

Fields fieldsOf(std::string const& archive) {
    Fields fields;
    auto const number = [&](std::size_t at, int width) {
        std::uint64_t value = 0;
        for (int k = 0; k < width; ++k)
            value |= std::uint64_t(static_cast<unsigned char>(archive.at(at + static_cast<std::size_t>(k)))) << (8 * k);
        return value;
    };
    auto const hex = [&](std::size_t at, std::size_t length) {
        std::string text;
        char digits[3];
        for (std::size_t k = 0; k < length; ++k) {
            std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(archive.at(at + k)));
            text += digits;
        }
        return text;
    };
    struct Layout {
        char const* name;
        int width;
    };
    auto const record = [&](std::string const& prefix, std::size_t at, std::initializer_list<Layout> layout) {
        for (Layout const& field : layout) {
            fields[prefix + field.name] = std::to_string(number(at, field.width));
            at += static_cast<std::size_t>(field.width);
        }
        return at;
    };
    int locals = 0;
    int centrals = 0;
    for (std::size_t at = 0; at + 4 <= archive.size();) {
        std::uint64_t const signature = number(at, 4);
        if (signature == 0x04034b50) {
            std::string const prefix = "local " + std::to_string(locals++) + " ";
            std::size_t const names = record(prefix, at + 4,
                                             {{"needed", 2}, {"flags", 2}, {"method", 2}, {"time", 2}, {"date", 2},
                                              {"crc", 4}, {"compressed", 4}, {"uncompressed", 4}, {"name length", 2},
                                              {"extra length", 2}});
            std::size_t const nameLength = number(at + 26, 2);
            std::size_t const extraLength = number(at + 28, 2);
            fields[prefix + "name"] = hex(names, nameLength);
            fields[prefix + "extra"] = hex(names + nameLength, extraLength);
            std::uint64_t compressed = number(at + 18, 4);
            if (compressed == 0xFFFFFFFF && extraLength >= 20)
                compressed = number(names + nameLength + 12, 8); // the zip64 field's compressed size
            at = names + nameLength + extraLength + compressed;
        } else if (signature == 0x02014b50) {
            std::string const prefix = "central " + std::to_string(centrals++) + " ";
            std::size_t const names = record(
                prefix, at + 4,
                {{"made by", 2}, {"needed", 2}, {"flags", 2}, {"method", 2}, {"time", 2}, {"date", 2}, {"crc", 4},
                 {"compressed", 4}, {"uncompressed", 4}, {"name length", 2}, {"extra length", 2},
                 {"comment length", 2}, {"disk", 2}, {"internal", 2}, {"external", 4}, {"offset", 4}});
            std::size_t const nameLength = number(at + 28, 2);
            std::size_t const extraLength = number(at + 30, 2);
            fields[prefix + "name"] = hex(names, nameLength);
            fields[prefix + "extra"] = hex(names + nameLength, extraLength);
            at = names + nameLength + extraLength + number(at + 32, 2);
        } else if (signature == 0x06054b50) {
            at = record("end ", at + 4,
                        {{"disk", 2}, {"directory disk", 2}, {"disk entries", 2}, {"entries", 2}, {"size", 4},
                         {"offset", 4}, {"comment length", 2}});
        } else {
            fields["unexpected record at " + std::to_string(at)] = hex(at, 4);
            break;
        }
    }
    return fields;
}

struct Golden {
    Golden(char const* name, std::function<std::string()> make, Fields changes = {}, bool fast = false)
        : name(name), make(std::move(make)), changes(std::move(changes)), fast(fast) {}

    char const* name;
    std::function<std::string()> make;
    // The fields that differ from the recorded archive, with their values now.
    Fields changes;
    // Holds an entry deflated at the Fast level.
    bool fast;
};

#ifdef OPCZIP_WITH_ISAL
constexpr bool fastBytesAreOurOwn = true;
#else
constexpr bool fastBytesAreOurOwn = false;
#endif

// Without the fields that count compressed bytes.
Fields withoutCompressedLengths(Fields fields) {
    auto const endsWith = [](std::string const& field, std::string const& end) {
        return field.size() >= end.size() && field.compare(field.size() - end.size(), end.size(), end) == 0;
    };
    for (auto at = fields.begin(); at != fields.end();)
        at = endsWith(at->first, " compressed") || endsWith(at->first, " offset") ? fields.erase(at) : std::next(at);
    return fields;
}

std::vector<Golden> const goldens{
    {"stored", [] { return written([](IPhysicalPackage& p) { put(p, u"/a.xml", ZipPartInfo(None), text); }); }},
    {"normal", [] { return written([](IPhysicalPackage& p) { put(p, u"/a.xml", ZipPartInfo(Normal), text); }); }},
    {"fast", [] { return written([](IPhysicalPackage& p) { put(p, u"/a.xml", ZipPartInfo(Fast), text); }); }, {}, true},
    {"empty",
     [] {
         return written([](IPhysicalPackage& p) {
             p.createPart(u"/unwritten.xml", u"", ZipPartInfo());
             put(p, u"/nothing.bin", ZipPartInfo(None), "");
         });
     }},
    {"attributes",
     [] {
         return written([](IPhysicalPackage& p) { put(p, u"/a.sh", ZipPartInfo(Normal, 1, 0x81ED0000u), "#!/bin/sh\n"); });
     }},
    {"zipinfo",
     [] {
         return written([](IPhysicalPackage& p) {
             ZipPartInfoImpl settings(8, 9, {10, 8, 7, 6, 4, 2024}, 0, 0x20, false, 0, 0, false, false, u"", u"");
             put(p, u"/dated.xml", InfoFromSettings(settings), text);
         });
     }},
    // The made-by host of the source entries (Unix, version 2.0), where the first writer put 0.
    {"carry-over", carriedOver, {{"central 0 made by", "788"}, {"central 1 made by", "788"}}},
    {"zip64-flag",
     [] {
         return written([](IPhysicalPackage& p) {
             put(p, u"/z.xml", ZipPartInfo(Normal, 0, 0, true), text);
             put(p, u"/z.bin", ZipPartInfo(None, 0, 0, true), "stored");
         });
     },
     // The entries asked for zip64 fields and ended small: their local headers hold the 32-bit
     // sizes (where the first writer left zeros) and need version 2.0, as their central records
     // do; the bytes reserved for the zip64 field are a padding field.
     {{"local 1 needed", "20"},
      {"local 1 compressed", "1182"},
      {"local 1 uncompressed", "20004"},
      {"local 1 extra", "1ea1100001000000000000000000000000000000"},
      {"local 2 needed", "20"},
      {"local 2 compressed", "6"},
      {"local 2 uncompressed", "6"},
      {"local 2 extra", "1ea1100001000000000000000000000000000000"}}},
};

std::string goldenPath(char const* name) { return std::string(OPCZIP_GOLDEN_DIR) + "/" + name + ".zip"; }

} // namespace

TEST(WriterGolden, ArchivesMatchTheRecordedOnes) {
    char const* target = std::getenv("OPCZIP_WRITE_GOLDEN");
    for (Golden const& golden : goldens) {
        std::string const archive = golden.make();
        if (target != nullptr) {
            test::writeFile(std::string(target) + "/" + golden.name + ".zip", archive);
            continue;
        }
        std::string const recorded = test::readFile(goldenPath(golden.name));
        Fields expected = fieldsOf(recorded);
        for (auto const& [field, value] : golden.changes)
            expected[field] = value;
        Fields actual = fieldsOf(archive);
        if (golden.fast && fastBytesAreOurOwn) {
            expected = withoutCompressedLengths(expected);
            actual = withoutCompressedLengths(actual);
            EXPECT_EQ(test::readPackageBytes(archive), test::readPackageBytes(recorded)) << golden.name;
        }
        EXPECT_EQ(actual.size(), expected.size()) << golden.name;
        for (auto const& [field, value] : expected) {
            EXPECT_EQ(actual.count(field) ? actual.at(field) : "(missing)", value) << golden.name << ": " << field;
        }
    }
}
