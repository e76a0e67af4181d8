// Documents written through a pipe and a socket pair, opened by the programs people open them
// with: a word-processing document and a workbook made by python-docx and openpyxl are read
// from a pipe and copied, part by part, into a new package on the other channel, whose entries
// all carry data descriptors. python-docx and LibreOffice read the document; openpyxl, the
// exceljs streaming reader (which takes the entries in the order they stand, each up to its
// descriptor) and SheetJS (which holds each descriptor against its central record) the workbook.
#include <opc/zippackage/ZipPartInfo.h>
#include <opc/zippackage/ZipPhysicalPackage.h>

#include "Channel.h"
#include "InteropFolder.h"
#include "PackageHelpers.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>

using namespace opc;
using namespace opc::interfaces;
using opc::test::readFile;
using opc::test::runCommand;
using opc::test::TempDir;
using opc::test::writeFile;
using opc::zippackage::ZipPartInfo;
using opc::zippackage::ZipPhysicalPackage;

namespace {

class UnseekableStreamInterop : public opc::test::InteropFolder {
protected:

    // Reads the package file through one channel and writes every part of it, with its content
    // type, into a new package on the other; the new package replaces the file.
    void copyThroughChannels(std::string const& name, bool cached) {
        std::string const source = readFile(dir.path(name));
        test::receiveThrough(test::ChannelKind::Pipe, source, [&](std::istream& in) {
            test::sendThrough(test::ChannelKind::SocketPair, dir.path("copy"), [&](std::ostream& out) {
                ZipPhysicalPackage reading(in);
                IPhysicalPackage& from = reading;
                from.open(Read);
                ZipPhysicalPackage writing(out, cached);
                IPhysicalPackage& to = writing;
                to.open(Write);
                test::writeAll(*to.getContentTypeOutputStream(), test::readAll(*from.getContentTypeInputStream()));
                for (IPhysicalPart* part : from.getParts())
                    test::writeAll(*to.createPart(part->getName(), part->getContentType(), ZipPartInfo())->getOutputStream(),
                                   test::readAll(*part->getInputStream()));
                to.close(false);
                from.close(false);
            });
        });
        ASSERT_TRUE(succeeds("mv copy '" + name + "'")) << out();
        // Every entry defers its CRC-32 and sizes to a data descriptor.
        ASSERT_TRUE(python("import zipfile\n"
                           "print(set(i.flag_bits & 8 for i in zipfile.ZipFile('" + name + "').infolist()))\n"))
            << out();
        EXPECT_EQ(out(), "{8}\n");
        EXPECT_TRUE(test::independentReadersAccept(dir.path(name)));
    }

};

} // namespace

TEST_F(UnseekableStreamInterop, ADocumentWrittenToAPipeOpensInPythonDocxAndLibreOffice) {
    ASSERT_TRUE(python("import docx\n"
                       "d = docx.Document()\n"
                       "d.add_paragraph('Written through a socket')\n"
                       "d.add_paragraph('x' * 100000)\n"
                       "d.save('r.docx')\n"))
        << out();
    for (bool const cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "plain");
        copyThroughChannels("r.docx", cached);
        ASSERT_TRUE(python("import docx\n"
                           "d = docx.Document('r.docx')\n"
                           "print(d.paragraphs[0].text, len(d.paragraphs[1].text))\n"))
            << out();
        EXPECT_EQ(out(), "Written through a socket 100000\n");
    }
    // A profile of its own, so that other instances of LibreOffice neither block nor change it.
    ASSERT_TRUE(succeeds("soffice -env:UserInstallation=file://" + dir.path("profile") +
                         " --headless --convert-to txt:Text --outdir text r.docx"))
        << out();
    std::string const text = readFile(dir.path("text/r.txt"));
    EXPECT_NE(text.find("Written through a socket"), std::string::npos) << text.substr(0, 100);
    EXPECT_NE(text.find(std::string(100000, 'x')), std::string::npos);
}

TEST_F(UnseekableStreamInterop, AWorkbookWrittenToAPipeOpensInOpenpyxlExceljsAndSheetJs) {
    ASSERT_TRUE(python("import openpyxl\n"
                       "w = openpyxl.Workbook()\n"
                       "for i in range(1, 3001):\n"
                       "    w.active.append(['text %d' % i, i])\n"
                       "w.save('s.xlsx')\n"))
        << out();
    for (bool const cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "plain");
        copyThroughChannels("s.xlsx", cached);
        ASSERT_TRUE(python("import openpyxl\n"
                           "sheet = openpyxl.load_workbook('s.xlsx').active\n"
                           "print(sheet.max_row, sheet['A3000'].value)\n"))
            << out();
        EXPECT_EQ(out(), "3000 text 3000\n");
        ASSERT_TRUE(node("const ExcelJS = require('exceljs');\n"
                         "(async () => {\n"
                         "  const reader = new ExcelJS.stream.xlsx.WorkbookReader('s.xlsx', {sharedStrings: 'cache', worksheets: 'emit'});\n"
                         "  let rows = 0, last = null;\n"
                         "  for await (const sheet of reader)\n"
                         "    for await (const row of sheet) { rows++; last = row.getCell(1).value; }\n"
                         "  console.log(rows, last);\n"
                         "})().catch(error => { console.log(String(error)); process.exit(1); });\n"))
            << out();
        EXPECT_EQ(out(), "3000 text 3000\n");
        ASSERT_TRUE(node("const XLSX = require('xlsx');\n"
                         "try {\n"
                         "  const rows = XLSX.utils.sheet_to_json(XLSX.readFile('s.xlsx').Sheets['Sheet'], {header: 1});\n"
                         "  console.log(rows.length, rows[rows.length - 1][0]);\n"
                         "} catch (error) { console.log(String(error)); process.exit(1); }\n"))
            << out();
        EXPECT_EQ(out(), "3000 text 3000\n");
    }
}
