/*
 * Builds the benchmark input in memory from fixed seeds. Two generators, one for XML-like text and
 * one for random bytes, return exactly the requested number of bytes, and the two package
 * functions call them to fill their part lists. Each list is built on the first call and kept in a
 * function-local static, so later callers share one read-only vector and pay no generation time.
 */
#include "BenchmarkData.h"

#include <random>

namespace opczip::bench {

namespace {

char const* const words[] = {"paragraph", "run", "text", "style", "heading", "table", "cell", "row",
                             "numbering", "section", "footnote", "bookmark", "hyperlink", "field",
                             "revision", "comment", "drawing", "anchor", "inline", "picture"};

} // namespace

std::string xmlText(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document><w:body>";
    // Whole paragraphs are appended until the size is reached, then resize cuts the surplus. The
    // text can therefore end inside a tag and is not well-formed XML.
    while (text.size() < size) {
        text += "<w:p w:rsidR=\"00" + std::to_string(random() % 100000) + "\"><w:r><w:t>";
        for (int k = 0, n = 3 + static_cast<int>(random() % 12); k < n; ++k) {
            text += words[random() % (sizeof words / sizeof *words)];
            text += ' ';
        }
        text += "</w:t></w:r></w:p>";
    }
    text.resize(size);
    return text;
}

std::string binaryBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    // Only whole groups of 8 bytes are filled; a remainder stays zero. For size 20 the loop runs
    // at 0 and 8, and the last 4 bytes are zero.
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::uint64_t const value = random();
        // Shifting takes the low byte first whatever the host's byte order, which keeps the bytes
        // equal across machines.
        for (int k = 0; k < 8; ++k)
            bytes[i + k] = static_cast<char>(value >> (8 * k));
    }
    return bytes;
}

std::vector<Part> const& largePackageParts() {
    static std::vector<Part> const parts = [] {
        std::vector<Part> result;
        std::mt19937 random(2026);
        for (int i = 0; i < 2000; ++i) {
            // Every fifth part is binary: 4, 9, 14 and so on, 400 of the 2000. Part 1000 is thus
            // text and named /word/part1000.xml, the name the delete benchmark relies on.
            bool const binary = i % 5 == 4;
            std::size_t const size = binary ? 150000 + random() % 200000 : 20000 + random() % 85000;
            std::string name = binary ? "/word/media/image" + std::to_string(i) + ".png"
                                      : "/word/part" + std::to_string(i) + ".xml";
            result.push_back({name, binary ? binaryBytes(size, i) : xmlText(size, i), binary});
        }
        return result;
    }();
    return parts;
}

std::vector<Part> const& smallPackageParts() {
    static std::vector<Part> const parts = [] {
        std::vector<Part> result;
        result.push_back({"/_rels/.rels", xmlText(600, 1), false});
        result.push_back({"/word/document.xml", xmlText(30000, 2), false});
        result.push_back({"/word/styles.xml", xmlText(12000, 3), false});
        result.push_back({"/word/settings.xml", xmlText(2500, 4), false});
        result.push_back({"/word/fontTable.xml", xmlText(1500, 5), false});
        result.push_back({"/word/theme/theme1.xml", xmlText(7000, 6), false});
        result.push_back({"/word/_rels/document.xml.rels", xmlText(900, 7), false});
        result.push_back({"/docProps/core.xml", xmlText(700, 8), false});
        result.push_back({"/docProps/app.xml", xmlText(800, 9), false});
        result.push_back({"/word/media/image1.png", binaryBytes(8000, 10), true});
        return result;
    }();
    return parts;
}

std::uint64_t totalBytes(std::vector<Part> const& parts) {
    std::uint64_t total = 0;
    for (Part const& part : parts)
        total += part.bytes.size();
    return total;
}

} // namespace opczip::bench
