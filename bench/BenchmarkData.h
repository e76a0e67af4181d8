#pragma once
// Deterministic data for the benchmarks: a large package's parts (varied XML-like text and
// incompressible binary) and a small one of document size. The same seed gives the same bytes
// on every machine, so runs and peers work on identical input.
#include <cstdint>
#include <string>
#include <vector>

namespace opczip::bench {

struct Part {
    std::string name; // part name, "/word/..."
    std::string bytes;
    bool binary;
};

// About 2000 parts and 200 MB.
std::vector<Part> const& largePackageParts();
// About a dozen parts and 60 KB, as a short document.
std::vector<Part> const& smallPackageParts();
std::string xmlText(std::size_t size, std::uint32_t seed);
std::string binaryBytes(std::size_t size, std::uint32_t seed);
std::uint64_t totalBytes(std::vector<Part> const& parts);

} // namespace opczip::bench
