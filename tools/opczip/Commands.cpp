/*
 * Carries out the tool's commands, each within one opening of the package: open it in the mode the
 * work needs, reach the parts through IPhysicalPackage, then close(false). Reading commands send
 * names or bytes to std::cout or to files; the changing ones write or delete parts between open
 * and close. Errors travel to the caller as exceptions, past the close at the end of the command.
 * Operands are indexed without a test, so their number must have been checked when the line was
 * parsed.
 */
#include "Commands.h"

#include "PackageAccess.h"
#include "SafeExtraction.h"

#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace opczip {

using namespace opc::interfaces;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPhysicalPackage;

namespace {

// The content types have streams of their own and are not in the part list, so put and extract
// treat this name apart.
std::u16string const contentTypesPart = u"/[Content_Types].xml";

std::string const defaultContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "</Types>";

} // namespace

void list(CommandLine const& line) {
    ZipPhysicalPackage zip(wide(line.operands[0]), false);
    IPhysicalPackage& package = zip;
    package.open(Read);
    for (IPhysicalPart* part : package.getParts())
        std::cout << narrow(part->getName()) << '\n';
    package.close(false);
}

void cat(CommandLine const& line) {
    ZipPhysicalPackage zip(wide(line.operands[0]), false);
    IPhysicalPackage& package = zip;
    package.open(Read);
    drain(inputOf(package, wide(line.operands[1])), &std::cout, "reading " + line.operands[1]);
    std::cout.flush();
    package.close(false);
}

void put(CommandLine const& line) {
    std::string const& partName = line.operands[1];
    std::ifstream file;
    // Stays 0 for standard input, whose length is not known beforehand; it only feeds the
    // progress.
    std::uint64_t size = 0;
    if (line.operands.size() == 3) {
        file.open(line.operands[2], std::ios::binary);
        // Tested before the package is opened, so a missing input file leaves the package as it
        // was.
        if (!file)
            throw std::runtime_error("Could not open " + line.operands[2]);
        size = std::filesystem::file_size(line.operands[2]);
    }
    std::istream& in = line.operands.size() == 3 ? static_cast<std::istream&>(file) : std::cin;

    // Asked before the package is opened, since it picks the mode: ReadWrite for a file that is
    // there, Write for a new one.
    bool const exists = std::filesystem::exists(line.operands[0]);
    ZipPhysicalPackage zip(wide(line.operands[0]), false);
    zip.setCommitOptions(commitOptions(line.keepBackup, !line.noSync));
    IPhysicalPackage& package = zip;
    package.open(exists ? ReadWrite : Write);
    std::u16string const name = wide(partName);
    IPhysicalOutputStream* stream = nullptr;
    if (name == contentTypesPart) {
        stream = package.getContentTypeOutputStream();
    } else if (IPhysicalPart* part = findPart(package, name)) {
        stream = part->getOutputStream();
    } else {
        // The compression option is used only here; a part that exists already is written without
        // regard to it.
        stream = package.createPart(name, u"", ZipPartInfo(line.compression))->getOutputStream();
    }
    fill(in, *stream, size, "writing " + partName);
    stream->close();
    package.close(false);
}

void removeParts(CommandLine const& line) {
    ZipPhysicalPackage zip(wide(line.operands[0]), false);
    zip.setCommitOptions(commitOptions(line.keepBackup, !line.noSync));
    IPhysicalPackage& package = zip;
    package.open(ReadWrite);
    // Operand 0 is the package, so the names start at 1; all are deleted within one open and
    // close.
    for (std::size_t i = 1; i < line.operands.size(); ++i)
        package.deletePart(wide(line.operands[i]));
    package.close(false);
}

void createPackage(CommandLine const& line) {
    if (std::filesystem::exists(line.operands[0]))
        throw std::runtime_error("Package already exists: " + line.operands[0]);
    ZipPhysicalPackage zip(wide(line.operands[0]), false);
    IPhysicalPackage& package = zip;
    package.open(Write);
    IPhysicalOutputStream& stream = *package.getContentTypeOutputStream();
    if (stream.write(defaultContentTypes.data(), defaultContentTypes.size()) != defaultContentTypes.size())
        throw std::runtime_error("Could not write the content types");
    stream.close();
    package.close(false);
}

void check(CommandLine const& line) {
    ZipPhysicalPackage zip(wide(line.operands[0]), false);
    IPhysicalPackage& package = zip;
    package.open(Read);
    PackageTotals const totals = readEverything(package);
    package.close(false);
    // Printed after the close, so that a package whose close throws is not reported as ok.
    std::cout << "ok: " << totals.parts << " parts, " << totals.bytes << " bytes\n";
}

void extract(CommandLine const& line) {
    std::filesystem::path const folder = line.operands[1];
    ZipPhysicalPackage zip(wide(line.operands[0]), false);
    IPhysicalPackage& package = zip;
    package.open(Read);
    std::vector<IPhysicalPart*> parts = package.getParts();
    std::vector<std::filesystem::path> targets;
    // targets[0] is for the content types and targets[i] for parts[i - 1]: 3 parts give 4 targets.
    // All paths are worked out before the folder is created, so a name that extractionPath throws
    // on stops the command with nothing written.
    targets.push_back(extractionPath(narrow(contentTypesPart)));
    for (IPhysicalPart* part : parts)
        targets.push_back(extractionPath(narrow(part->getName())));
    std::filesystem::create_directories(folder);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // Stands outside the try: when the file cannot be created, the removal below is not
        // reached.
        std::ofstream out = createBelow(folder, targets[i]);
        try {
            IPhysicalInputStream& stream =
                i == 0 ? *package.getContentTypeInputStream() : *parts[i - 1]->getInputStream();
            drain(stream, &out, "extracting " + targets[i].string());
            // Closing writes out what is still buffered, so an error in the last bytes shows only
            // in the test after it.
            out.close();
            if (!out)
                throw std::runtime_error("Could not write " + (folder / targets[i]).string());
        } catch (...) {
            // A part that failed its CRC check, or could not be written, leaves no file behind.
            out.close();
            std::filesystem::remove(folder / targets[i]);
            throw;
        }
    }
    package.close(false);
}

} // namespace opczip
