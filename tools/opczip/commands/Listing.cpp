#include "commands/Listing.h"

#include "commands/PackageAccess.h"
#include "commands/ToolError.h"
#include "contenttypes/ContentTypeRegistration.h"
#include "names/PartNameForm.h"
#include "system/Utf8.h"


#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <utility>
#include <vector>

namespace opczip {

using opc::interfaces::IPhysicalPart;
using opc::zippackage::ZipPartInfoImpl;

namespace {

// How much of a listing is gathered before it is written.
constexpr std::size_t listingBlock = 64 * 1024;

// The ZIP method number of an entry that is stored as it is.
constexpr int storedMethod = 0;

// As unzip names them, by the level that the entry's flags tell (zlib's numbering: 8 and 9 are
// maximum, 2 fast, 1 super fast, the others normal).
char const* methodName(ZipPartInfoImpl const& settings) {
    if (settings.getMethod() == storedMethod)
        return "Stored";
    switch (settings.getLevel()) {
    case 8:
    case 9:
        return "Defl:X";
    case 2:
        return "Defl:F";
    case 1:
        return "Defl:S";
    default:
        return "Defl:N";
    }
}

std::string ratio(std::uint64_t compressed, std::uint64_t uncompressed) {
    if (uncompressed == 0)
        return "0%";
    double const saved = 100.0 * (1.0 - static_cast<double>(compressed) / static_cast<double>(uncompressed));
    char text[16];
    std::snprintf(text, sizeof text, "%.0f%%", std::max(saved, 0.0));
    return text;
}

// A part of a long listing: its stored name and its entry settings, each asked for once.
struct Listed {
    std::string name;
    ZipPartInfoImpl const* settings;
};

// The parts as the archive holds them, in its order: their positions sorted, then the parts
// moved into place.
std::vector<Listed> inArchiveOrder(opc::interfaces::IPhysicalPackage& package) {
    std::vector<Listed> byName;
    std::vector<std::pair<std::uint64_t, std::size_t>> positions;
    for (IPhysicalPart* part : package.getParts()) {
        ZipPartInfoImpl const& settings = settingsOf(*part);
        positions.emplace_back(settings.getArchiveOffset(), byName.size());
        byName.push_back(Listed{narrow(part->getName()), &settings});
    }
    // A merge sort: the positions of parts in the order of their names are a pattern that
    // drives a quicksort into its slow fallback.
    std::stable_sort(positions.begin(), positions.end());
    std::vector<Listed> parts;
    parts.reserve(byName.size());
    for (auto const& position : positions)
        parts.push_back(std::move(byName[position.second]));
    return parts;
}

// Text padded with spaces to width bytes, after it (left-aligned) or before it, as printf's
// "%-*s" and "%*s" pad.
void appendPadded(std::string& out, std::string const& text, std::size_t width, bool leftAligned) {
    std::size_t const fill = text.size() < width ? width - text.size() : 0;
    if (!leftAligned)
        out.append(fill, ' ');
    out += text;
    if (leftAligned)
        out.append(fill, ' ');
}

// A number in decimal or lower-case hex, padded on the left to width with fill, as printf's
// "%8llu", "%02u" and "%08x" write it.
void appendNumber(std::string& out, std::uint64_t value, std::size_t width, char fill, unsigned base = 10) {
    char digits[20];
    std::size_t count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    if (count < width)
        out.append(width - count, fill);
    while (count > 0)
        out += digits[--count];
}

void flushListing() {
    std::fflush(stdout);
    if (std::ferror(stdout))
        throw OutputError(errno != 0 ? errno : EIO);
}

void longListing(opc::interfaces::IPhysicalPackage& package, ContentTypes const& types, CommandLine const& line) {
    std::vector<Listed> const parts = inArchiveOrder(package);
    std::vector<std::string> contentTypes;
    std::size_t width = std::string("Content type").size();
    for (Listed const& part : parts) {
        contentTypes.push_back(types.typeOf(part.name).value_or("-"));
        width = std::max(width, contentTypes.back().size());
    }
    int const columns = static_cast<int>(width);
    std::printf(" Length   Method    Size  Cmpr    Date    Time   CRC-32   %-*s  Name\n"
                "--------  ------  ------- ---- ---------- -----  --------  %s  ----\n",
                columns, "Content type", std::string(width, '-').c_str());
    std::uint64_t length = 0;
    std::uint64_t size = 0;
    // The lines are formatted by hand into one buffer, written a block at a time: a printf of
    // each took most of the listing's time.
    std::string lines;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        ZipPartInfoImpl const& settings = *parts[i].settings;
        opc::zippackage::EntryDate const date = settings.getDate();
        appendNumber(lines, settings.getUncompressedSize(), 8, ' ');
        lines += "  ";
        appendPadded(lines, methodName(settings), 6, true);
        lines += ' ';
        appendNumber(lines, settings.getCompressedSize(), 8, ' ');
        lines += ' ';
        appendPadded(lines, ratio(settings.getCompressedSize(), settings.getUncompressedSize()), 4, false);
        lines += ' ';
        appendNumber(lines, date.year, 4, '0');
        lines += '-';
        appendNumber(lines, date.month + 1, 2, '0');
        lines += '-';
        appendNumber(lines, date.day, 2, '0');
        lines += ' ';
        appendNumber(lines, date.hour, 2, '0');
        lines += ':';
        appendNumber(lines, date.minute, 2, '0');
        lines += "  ";
        appendNumber(lines, settings.getCrc(), 8, '0', 16);
        lines += "  ";
        appendPadded(lines, contentTypes[i], width, true);
        lines += "  ";
        appendEscapedForLine(lines, line.decodedNames ? decodedForm(parts[i].name) : parts[i].name);
        lines += '\n';
        if (lines.size() >= listingBlock || i + 1 == parts.size()) {
            std::fwrite(lines.data(), 1, lines.size(), stdout);
            lines.clear();
        }
        length += settings.getUncompressedSize();
        size += settings.getCompressedSize();
    }
    std::printf("--------          -------  ---                            -------\n"
                "%8llu         %8llu %4s                            %zu part%s\n",
                static_cast<unsigned long long>(length), static_cast<unsigned long long>(size),
                ratio(size, length).c_str(), parts.size(), parts.size() == 1 ? "" : "s");
    flushListing();
}

void jsonListing(opc::interfaces::IPhysicalPackage& package, ContentTypes const& types) {
    std::vector<Listed> const parts = inArchiveOrder(package);
    std::cout << "[";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        ZipPartInfoImpl const& settings = *parts[i].settings;
        std::string const& name = parts[i].name;
        std::optional<std::string> const type = types.typeOf(name);
        opc::zippackage::EntryDate const date = settings.getDate();
        char fields[160];
        std::snprintf(fields, sizeof fields,
                      "\"size\": %llu, \"compressed_size\": %llu, \"method\": \"%s\", \"crc32\": \"%08x\", "
                      "\"modified\": \"%04u-%02u-%02uT%02u:%02u:%02u\"",
                      static_cast<unsigned long long>(settings.getUncompressedSize()),
                      static_cast<unsigned long long>(settings.getCompressedSize()),
                      settings.getMethod() == storedMethod ? "stored" : "deflated", settings.getCrc(),
                      date.year, date.month + 1, date.day, date.hour, date.minute, date.second);
        std::cout << (i == 0 ? "\n" : ",\n") << "  {\"name\": " << jsonString(name)
                  << ", \"decoded_name\": " << jsonString(decodedForm(name)) << ", " << fields
                  << ", \"content_type\": " << (type ? jsonString(*type) : "null") << "}";
    }
    std::cout << (parts.empty() ? "]\n" : "\n]\n");
    checkOutput();
}

} // namespace

void printListing(opc::interfaces::IPhysicalPackage& package, CommandLine const& line, std::string const& file) {
    if (line.longListing) {
        longListing(package, readContentTypes(package, file), line);
    } else if (line.json) {
        jsonListing(package, readContentTypes(package, file));
    } else {
        // The lines are gathered in one buffer and written a block at a time.
        std::string lines;
        std::string name;
        for (IPhysicalPart* part : package.getParts()) {
            name.clear();
            appendUtf8Of(name, part->getName());
            if (line.decodedNames)
                name = decodedForm(name);
            if (line.nulTerminated) {
                lines += name;
                lines += '\0';
            } else {
                appendEscapedForLine(lines, name);
                lines += '\n';
            }
            if (lines.size() >= listingBlock) {
                std::cout.write(lines.data(), static_cast<std::streamsize>(lines.size()));
                lines.clear();
            }
        }
        std::cout.write(lines.data(), static_cast<std::streamsize>(lines.size()));
        checkOutput();
    }
}

} // namespace opczip
