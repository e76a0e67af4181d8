/*
 * Builds a sample package in a chosen or newly made folder and runs seven numbered steps on it,
 * printing one line for each. Every step opens its own package object on the same path and closes
 * it before returning, so what passes from step to step is the file on disk and, once, a size kept
 * in a local. The order therefore matters: later steps rewrite, delete or read parts that earlier
 * ones stored. An exception in a step leaves the whole run at that point. The helpers at the top
 * make the contents and move strings through the library's part streams.
 */
#include "commands/Demo.h"

#include "commands/PackageAccess.h"
#include "system/NativeSystem.h"

#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace opczip {

using namespace opc::interfaces;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPhysicalPackage;

namespace {

// Written once, in the first step, yet it also covers the header parts added later, which fall
// under the xml default. The main document needs its own override because that default would call
// it plain application/xml.
std::string const contentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"png\" ContentType=\"image/png\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "</Types>";

std::string const relationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";

// The texts go into the XML unescaped, so callers must pass text without markup characters. Each
// paragraph adds 33 bytes of tags around its text.
std::string document(std::vector<std::string> const& paragraphs) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    for (std::string const& text : paragraphs)
        xml += "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>";
    return xml + "</w:body></w:document>";
}

// The fixed seed gives the same bytes on every run. Only the eight-byte signature is PNG; the rest
// is noise that deflate can't shrink, which keeps the part at its full size.
std::string picture(std::size_t size) {
    std::mt19937 random(42);
    std::string bytes = "\x89PNG\r\n\x1a\n";
    while (bytes.size() < size)
        bytes.push_back(static_cast<char>(random()));
    return bytes;
}

// The size is tested before each paragraph and the closing tag comes after the loop, so the result
// is at least size bytes and ends a little above it.
std::string header(int index, std::size_t size) {
    std::string xml = "<w:hdr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";
    for (int line = 0; xml.size() < size; ++line)
        xml += "<w:p><w:r><w:t>Header " + std::to_string(index) + ", line " + std::to_string(line) + "</w:t></w:r></w:p>";
    return xml + "</w:hdr>";
}

// A short write counts as a failure and throws before the close. The stream is closed here, so
// callers must not use it again.
void writeString(IPhysicalOutputStream& stream, std::string const& bytes) {
    if (stream.write(bytes.data(), bytes.size()) != bytes.size())
        throw std::runtime_error("Could not write the part");
    stream.close();
}

std::string readString(IPhysicalInputStream& stream) {
    std::ostringstream out;
    drain(stream, &out, "reading", 0);
    return out.str();
}

// The clock stops before anything is printed, so console output isn't timed, but whatever work
// does to build its outcome text is. Titles are padded to 42 columns and longer ones are kept
// whole: "[6] write 4 parts from 4 threads (cached)" is 41 characters and gets one space. If work
// throws, no line appears for the step.
void step(int number, std::string const& title, std::function<std::string()> const& work) {
    auto const start = std::chrono::steady_clock::now();
    std::string const outcome = work();
    std::chrono::duration<double, std::milli> const took = std::chrono::steady_clock::now() - start;
    char timing[32];
    std::snprintf(timing, sizeof timing, "%.1f ms", took.count());
    std::string label = "[" + std::to_string(number) + "] " + title;
    label.resize(std::max<std::size_t>(label.size(), 42), ' ');
    std::cout << label << outcome << " (" << timing << ")" << std::endl;
}

std::filesystem::path demoFolder(CommandLine const& line) {
    if (!line.operands.empty()) {
        std::filesystem::path const folder = pathOf(line.operands[0]);
        std::filesystem::create_directories(folder);
        return folder;
    }
    // A name no other folder has: create_directory makes it only where nothing is.
    std::random_device entropy;
    std::filesystem::path folder;
    do {
        std::string name = "opczip-demo-";
        for (int k = 0; k < 8; ++k)
            name += static_cast<char>('a' + entropy() % 26);
        folder = std::filesystem::temp_directory_path() / name;
    } while (!std::filesystem::create_directory(folder));
    // Replaces the folder's permissions, leaving access to its owner alone.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    return folder;
}

std::string sizeOnDisk(std::filesystem::path const& path) {
    return std::to_string(std::filesystem::file_size(path)) + " bytes on disk";
}

} // namespace

void demo(CommandLine const& line) {
    std::filesystem::path const path = demoFolder(line) / "demo.docx";
    // A demo.docx from an earlier run in the same folder is deleted first; a path with nothing
    // there is not an error.
    std::filesystem::remove(path);
    std::u16string const packagePath = wide(textOf(path));
    std::cout << "opczip demo: " << textOf(path) << '\n';

    step(1, "write a new package", [&] {
        ZipPhysicalPackage zip(packagePath, false);
        IPhysicalPackage& package = zip;
        package.open(Write);
        writeString(*package.getContentTypeOutputStream(), contentTypes);
        writeString(*package.createPart(u"/_rels/.rels", u"", ZipPartInfo())->getOutputStream(), relationships);
        writeString(*package.createPart(u"/word/document.xml", u"", ZipPartInfo())->getOutputStream(),
                    document({"Hello from opczip."}));
        writeString(*package.createPart(u"/word/media/image1.png", u"", ZipPartInfo(None))->getOutputStream(),
                    picture(256 * 1024));
        package.close(false);
        // The size is read after the close, as in the later steps, so that it is that of the
        // finished file.
        return "content types and 3 parts, " + sizeOnDisk(path);
    });

    step(2, "list its parts", [&] {
        ZipPhysicalPackage zip(packagePath, false);
        IPhysicalPackage& package = zip;
        package.open(Read);
        std::string names;
        for (IPhysicalPart* part : package.getParts())
            names += (names.empty() ? "" : " ") + narrow(part->getName());
        package.close(false);
        return names;
    });

    // Set by step 3 and read by step 4 for its before and after sizes. Capturing it by reference
    // works because step runs each lambda before it returns.
    std::size_t documentSize = 0;
    step(3, "read /word/document.xml", [&] {
        ZipPhysicalPackage zip(packagePath, false);
        IPhysicalPackage& package = zip;
        package.open(Read);
        std::string const text = readString(*findPart(package, u"/word/document.xml")->getInputStream());
        package.close(false);
        documentSize = text.size();
        return std::to_string(text.size()) + " bytes, CRC checked";
    });

    step(4, "rewrite /word/document.xml", [&] {
        ZipPhysicalPackage zip(packagePath, false);
        IPhysicalPackage& package = zip;
        package.open(ReadWrite);
        // The second paragraph has 31 characters and 33 bytes of tags, so the document grows by 64
        // bytes.
        std::string const text = document({"Hello from opczip.", "A paragraph added by a rewrite."});
        writeString(*findPart(package, u"/word/document.xml")->getOutputStream(), text);
        package.close(false);
        return std::to_string(documentSize) + " -> " + std::to_string(text.size()) +
               " bytes; the other entries carried over as stored";
    });

    // Neither the relationships nor the document refer to the picture, so deleting it leaves no
    // dangling reference.
    step(5, "delete /word/media/image1.png", [&] {
        ZipPhysicalPackage zip(packagePath, false);
        IPhysicalPackage& package = zip;
        package.open(ReadWrite);
        package.deletePart(u"/word/media/image1.png");
        package.close(false);
        return "removed; " + sizeOnDisk(path);
    });

    int const threads = 4;
    step(6, "write 4 parts from 4 threads (cached)", [&] {
        ZipPhysicalPackage zip(packagePath, true);
        IPhysicalPackage& package = zip;
        package.open(ReadWrite);
        // All four parts and their streams are made on this thread before any worker starts, so
        // the workers share the package only through their own streams, and the vector no longer
        // changes while they index it.
        std::vector<IPhysicalOutputStream*> streams;
        for (int i = 1; i <= threads; ++i)
            streams.push_back(package
                                  .createPart(u"/word/header" + wide(std::to_string(i)) + u".xml", u"",
                                              ZipPartInfo(i % 2 ? Normal : Fast))
                                  ->getOutputStream());
        std::vector<std::thread> workers;
        // The index is captured by value, since the loop variable moves on while the workers run;
        // the rest is shared by reference and outlives them thanks to the joins below.
        for (int i = 0; i < threads; ++i)
            workers.emplace_back([&, i] {
                std::string const bytes = header(i + 1, 200 * 1024);
                // Each header is slightly over 204800 bytes, so it goes out as 50 full blocks and
                // a shorter last one.
                for (std::size_t at = 0; at < bytes.size(); at += 4096)
                    streams[i]->write(bytes.data() + at, std::min<std::size_t>(4096, bytes.size() - at));
                streams[i]->close();
            });
        // Every stream must be written and closed before the package is, so the joins come before
        // the close.
        for (std::thread& worker : workers)
            worker.join();
        package.close(false);
        return "/word/header1.xml .. /word/header4.xml; " + sizeOnDisk(path);
    });

    step(7, "check every part", [&] {
        ZipPhysicalPackage zip(packagePath, false);
        IPhysicalPackage& package = zip;
        package.open(Read);
        PackageTotals totals;
        readEverything(package, totals);
        package.close(false);
        return "ok: " + std::to_string(totals.parts) + " parts, " + std::to_string(totals.bytes) + " bytes";
    });
    std::cout << "The package is at " << textOf(path) << '\n';
}

} // namespace opczip
