// Packages the tool changes, opened by the programs people open them with: a word-processing
// document and a workbook made by python-docx and openpyxl get a picture under a name beyond
// ASCII and a new kind of part; LibreOffice (converting to PDF, the picture in it),
// python-docx, mammoth and openpyxl read them, every ZIP name is ASCII, and the content types
// cover every part.
#include "InteropFolder.h"
#include "PackageHelpers.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using opc::test::readFile;
using opc::test::runCommand;
using opc::test::TempDir;
using opc::test::writeFile;

namespace {

class ToolInterop : public opc::test::InteropFolder {
protected:
    std::string q(std::string const& name) { return "'" + dir.path(name) + "'"; }
    std::string tool(std::string const& arguments) { return std::string("'") + OPCZIP_TOOL + "' " + arguments; }
};

// A 4 x 4 picture, red, as a PNG.
std::string const makeInputs = "import docx, openpyxl, struct, zlib\n"
                               "def chunk(kind, data):\n"
                               "    return struct.pack('>I', len(data)) + kind + data + "
                               "struct.pack('>I', zlib.crc32(kind + data))\n"
                               "rows = b''.join(b'\\0' + b'\\xff\\0\\0' * 4 for _ in range(4))\n"
                               "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 4, 4, 8, 2, 0, 0, 0))"
                               " + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b'')\n"
                               "open('bild.png', 'wb').write(png)\n"
                               "d = docx.Document()\n"
                               "d.add_paragraph('Text above the picture')\n"
                               "d.save('r.docx')\n"
                               "w = openpyxl.Workbook()\n"
                               "w.active['A1'] = 'Kept'\n"
                               "w.save('w.xlsx')\n";

// The stored names are ASCII and [Content_Types].xml gives every part a content type.
std::string const checkNamesAndTypes =
    "import sys, zipfile, xml.etree.ElementTree as ET\n"
    "z = zipfile.ZipFile(sys.argv[1])\n"
    "ns = '{http://schemas.openxmlformats.org/package/2006/content-types}'\n"
    "types = ET.fromstring(z.read('[Content_Types].xml'))\n"
    "defaults = {e.get('Extension').lower() for e in types.iter(ns + 'Default')}\n"
    "overrides = {e.get('PartName').lower() for e in types.iter(ns + 'Override')}\n"
    "for name in z.namelist():\n"
    "    assert name.isascii(), name\n"
    "    if name != '[Content_Types].xml':\n"
    "        assert ('/' + name).lower() in overrides or name.rsplit('.', 1)[-1].lower() in defaults, name\n"
    "print(' '.join(sorted(n for n in z.namelist() if 'media' in n or 'daten' in n)))\n";

// A paragraph with one inline picture, shown at 914400 EMU, which is one inch, a side. The
// prefixes w, wp and r are not declared here and must come from the root of the document it is
// inserted into; a and pic bring their own declarations. The r:embed value must equal the Id of
// the relationship added in the test.
std::string const picture =
    "<w:p><w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
    "<wp:extent cx=\"914400\" cy=\"914400\"/><wp:docPr id=\"100\" name=\"Bild\"/>"
    "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
    "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
    "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
    "<pic:nvPicPr><pic:cNvPr id=\"100\" name=\"bild.png\"/><pic:cNvPicPr/></pic:nvPicPr>"
    "<pic:blipFill><a:blip r:embed=\"rIdBild\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
    "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" cy=\"914400\"/></a:xfrm>"
    "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>"
    "</wp:inline></w:drawing></w:r></w:p>";

// Puts the insertion in front of the first match, so inserted("<a></a>", "</a>", "x") gives
// "<a>x</a>". A missing marker yields an empty string, which the caller has to check for.
std::string inserted(std::string text, std::string const& before, std::string const& insertion) {
    std::size_t const at = text.find(before);
    return at == std::string::npos ? "" : text.insert(at, insertion);
}

} // namespace

TEST_F(ToolInterop, APictureUnderANameBeyondAsciiOpensInLibreOfficePythonDocxAndMammoth) {
    ASSERT_TRUE(python(makeInputs)) << out();
    ASSERT_TRUE(succeeds(tool("cat r.docx /word/document.xml"))) << out();
    // The section properties must stay the last child of the body, so the picture's paragraph goes
    // in front of them and after the existing text.
    std::string const document = inserted(out(), "<w:sectPr", picture);
    ASSERT_TRUE(succeeds(tool("cat r.docx /word/_rels/document.xml.rels"))) << out();
    // The target is relative to /word/, so it resolves to /word/media/bild_%C3%BC.png. That is the
    // percent-encoded form of the name given to put below, where the bytes C3 BC are the UTF-8 of
    // the letter; the two must agree or readers will not find the picture.
    std::string const relationships =
        inserted(out(), "</Relationships>",
                 "<Relationship Id=\"rIdBild\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                 "relationships/image\" Target=\"media/bild_%C3%BC.png\"/>");
    // An empty string means that a marker was not found; stopping here keeps an empty part from
    // being written into the package.
    ASSERT_FALSE(document.empty() || relationships.empty());
    writeFile(dir.path("document.xml"), document);
    writeFile(dir.path("document.xml.rels"), relationships);
    // The picture is the package's first .png: put registers that extension as it writes it.
    ASSERT_TRUE(succeeds(tool("put r.docx /word/media/bild_\xC3\xBC.png=bild.png /word/document.xml=document.xml "
                              "/word/_rels/document.xml.rels=document.xml.rels")))
        << out();
    // The name was passed as raw UTF-8 and is reported percent-encoded. A search is used because
    // the output may hold other text too.
    EXPECT_NE(out().find("/word/media/bild_%C3%BC.png: warning: a part name beyond ASCII"), std::string::npos) << out();
    ASSERT_TRUE(python(checkNamesAndTypes, "r.docx")) << out();
    // The script lists just the names containing "media" or "daten", so this shows the picture
    // stored once, under its encoded name.
    EXPECT_EQ(out(), "word/media/bild_%C3%BC.png\n");
    EXPECT_TRUE(opc::test::independentReadersAccept(dir.path("r.docx")));

    // Follows the picture's relationship id to its part and compares the bytes with bild.png, so a
    // broken link raises an error and altered data prints False. The text is still paragraph 0
    // because the picture was inserted after it.
    ASSERT_TRUE(python("import docx\n"
                       "d = docx.Document('r.docx')\n"
                       "shape = d.inline_shapes[0]\n"
                       "blob = d.part.related_parts[shape._inline.graphic.graphicData.pic.blipFill.blip.embed].blob\n"
                       "print(d.paragraphs[0].text, len(d.inline_shapes), blob == open('bild.png', 'rb').read())\n"))
        << out();
    EXPECT_EQ(out(), "Text above the picture 1 True\n");

    // Mammoth embeds pictures in the HTML as base64 data URIs, so finding the encoded bild.png
    // there proves both the content type and the bytes. A rejected conversion prints its error and
    // exits with 1, which makes succeeds() return false.
    writeFile(dir.path("mammoth.js"), "const mammoth = require('mammoth');\n"
                                      "const png = require('fs').readFileSync('bild.png').toString('base64');\n"
                                      "mammoth.convertToHtml({path: 'r.docx'}).then(result => {\n"
                                      "  console.log(result.value.includes('Text above the picture'),\n"
                                      "              result.value.includes('src=\"data:image/png;base64,' + png + '\"'));\n"
                                      "}, error => { console.log(String(error)); process.exit(1); });\n");
    // The script lies in the temporary folder, where require would not find mammoth by itself;
    // NODE_PATH names the folder of the installed modules.
    ASSERT_TRUE(succeeds("NODE_PATH='" + std::string(OPCZIP_NODE_MODULES) + "' node mammoth.js")) << out();
    EXPECT_EQ(out(), "true true\n");

    // A profile of its own, so that other instances of LibreOffice neither block nor change it.
    ASSERT_TRUE(succeeds("soffice -env:UserInstallation=file://" + dir.path("profile") +
                         " --headless --convert-to pdf --outdir pdf r.docx"))
        << out();
    // Both programs write to the same "out": first the text of the PDF, then the table of its
    // pictures.
    ASSERT_TRUE(succeeds("pdftotext pdf/r.pdf - && pdfimages -list pdf/r.pdf")) << out();
    std::string const pdf = out();
    EXPECT_NE(pdf.find("Text above the picture"), std::string::npos) << pdf;
    // pdfimages: a header of two lines, then one line for the 4 x 4 picture.
    std::size_t const rows = pdf.find("-----\n");
    ASSERT_NE(rows, std::string::npos) << pdf;
    // Skips the five dashes and the newline that were matched, 6 characters, so the rest starts at
    // the first row of the table.
    std::string const images = pdf.substr(rows + 6);
    // One newline means one row; a second picture or a separate mask would add another.
    EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 1) << pdf;
    // Matches the type, width and height columns including their padding. The size is in pixels of
    // the embedded picture, so it stays 4 x 4 although the page shows it one inch wide.
    EXPECT_NE(images.find(" image       4     4 "), std::string::npos) << pdf;
}

// Adds two parts without writing a relationship to them, one of them JSON, and checks that both
// get a content type and that the workbook still loads.
TEST_F(ToolInterop, AWorkbookWithNewPartsBeyondAsciiOpensInOpenpyxl) {
    ASSERT_TRUE(python(makeInputs)) << out();
    writeFile(dir.path("daten.json"), "{\"a\": 1}");
    // The names hold raw UTF-8 bytes; the period after each pair also ends the hex escape, which
    // would otherwise take in following hex digits.
    ASSERT_TRUE(succeeds(tool("put w.xlsx /xl/media/bild_\xC3\xBC.png=bild.png /xl/daten_\xC3\xB6.json=daten.json")))
        << out();
    ASSERT_TRUE(python(checkNamesAndTypes, "w.xlsx")) << out();
    // The script sorts the names, so "daten" comes before "media" whatever their order in the
    // archive.
    EXPECT_EQ(out(), "xl/daten_%C3%B6.json xl/media/bild_%C3%BC.png\n");
    ASSERT_TRUE(python("import openpyxl\nprint(openpyxl.load_workbook('w.xlsx').active['A1'].value)\n")) << out();
    // The value that makeInputs stored in A1 must still be there after the tool has changed the
    // package.
    EXPECT_EQ(out(), "Kept\n");
    EXPECT_TRUE(opc::test::independentReadersAccept(dir.path("w.xlsx")));
}

TEST_F(ToolInterop, AFolderLaidOutAsADocumentWithoutContentTypesPacksIntoOneItsReadersOpen) {
    ASSERT_TRUE(python(makeInputs)) << out();
    // The folders hold what the producers' packages hold, but for their content types.
    ASSERT_TRUE(python("import zipfile, os\n"
                       "for package, folder in (('r.docx', 'rd'), ('w.xlsx', 'wx')):\n"
                       "    zipfile.ZipFile(package).extractall(folder)\n"
                       "    os.remove(folder + '/[Content_Types].xml')\n"))
        << out();
    // Every part gets the type its producer gave it; the content types and the package's
    // relationships come first.
    std::string const sameTypes =
        "import sys, zipfile, xml.etree.ElementTree as ET\n"
        "ns = '{http://schemas.openxmlformats.org/package/2006/content-types}'\n"
        "def types(path):\n"
        "    z = zipfile.ZipFile(path)\n"
        "    root = ET.fromstring(z.read('[Content_Types].xml'))\n"
        "    defaults = {e.get('Extension').lower(): e.get('ContentType') for e in root.iter(ns + 'Default')}\n"
        "    overrides = {e.get('PartName').lower(): e.get('ContentType') for e in root.iter(ns + 'Override')}\n"
        "    return z.namelist(), {n: overrides.get('/' + n.lower(), defaults.get(n.rsplit('.', 1)[-1].lower()))\n"
        "                          for n in z.namelist() if n != '[Content_Types].xml'}\n"
        "original, packed = types(sys.argv[1]), types(sys.argv[2])\n"
        "print(packed[0][:2], packed[1] == original[1] or (original[1], packed[1]))\n";
    for (std::string const package : {"r.docx", "w.xlsx"}) {
        std::string const folder = package == "r.docx" ? "rd" : "wx";
        std::string const packed = "packed." + package.substr(2);
        ASSERT_TRUE(succeeds(tool("put " + packed + " --from " + folder))) << out();
        ASSERT_TRUE(python(sameTypes, package + " " + packed)) << out();
        EXPECT_EQ(out(), "['[Content_Types].xml', '_rels/.rels'] True\n") << package;
        // And through extract and put --from, the folder's own content types are taken.
        ASSERT_TRUE(succeeds(tool("extract " + package + " round-" + folder) + " && " +
                             tool("put round." + package.substr(2) + " --from round-" + folder)))
            << out();
        ASSERT_TRUE(python(sameTypes, package + " round." + package.substr(2))) << out();
        EXPECT_EQ(out().substr(out().rfind("] ") + 2), "True\n") << package;
    }
    ASSERT_TRUE(python("import docx, openpyxl\n"
                       "for name in ('packed.docx', 'round.docx'):\n"
                       "    print(docx.Document(name).paragraphs[0].text)\n"
                       "for name in ('packed.xlsx', 'round.xlsx'):\n"
                       "    print(openpyxl.load_workbook(name).active['A1'].value)\n"))
        << out();
    EXPECT_EQ(out(), "Text above the picture\nText above the picture\nKept\nKept\n");
    // A profile of its own, so that other instances of LibreOffice neither block nor change it.
    ASSERT_TRUE(succeeds("soffice -env:UserInstallation=file://" + dir.path("profile") +
                         " --headless --convert-to pdf --outdir converted packed.docx && "
                         "soffice -env:UserInstallation=file://" + dir.path("profile") +
                         " --headless --convert-to csv --outdir converted packed.xlsx && "
                         "pdftotext converted/packed.pdf - && cat converted/packed.csv"))
        << out();
    EXPECT_NE(out().find("Text above the picture"), std::string::npos) << out();
    EXPECT_NE(out().find("Kept"), std::string::npos) << out();
}
