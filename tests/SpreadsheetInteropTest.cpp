// Workbooks the tool changes, read by the spreadsheet readers that are strictest about the
// archive: the exceljs streaming reader, which reads the entries in the order they stand (after
// a part put back with the same bytes, into workbooks of two producers), and SheetJS, which
// holds each local header against its central record (after a part of 22 MB put from a pipe,
// whose size the tool learns only at its end).
#include "InteropFolder.h"
#include "PackageHelpers.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>

using opc::test::readFile;
using opc::test::runCommand;
using opc::test::TempDir;
using opc::test::writeFile;

namespace {

constexpr int rowCount = 3000;

class SpreadsheetInterop : public opc::test::InteropFolder {
protected:
    std::string tool(std::string const& arguments) { return std::string("'") + OPCZIP_TOOL + "' " + arguments; }
};

// Every row of every sheet through the streaming reader: the count and the last row's first cell.
std::string const streamingRead =
    "const ExcelJS = require('exceljs');\n"
    "(async () => {\n"
    "  const reader = new ExcelJS.stream.xlsx.WorkbookReader('s.xlsx', {sharedStrings: 'cache', worksheets: 'emit'});\n"
    "  let rows = 0, last = null;\n"
    "  for await (const sheet of reader)\n"
    "    for await (const row of sheet) { rows++; last = row.getCell(1).value; }\n"
    "  console.log(rows, last);\n"
    "})().catch(error => { console.log(String(error)); process.exit(1); });\n";

std::string const expectedRows = std::to_string(rowCount) + " text " + std::to_string(rowCount) + "\n";

} // namespace

TEST_F(SpreadsheetInterop, ThePartPutBackKeepsItsPlaceForTheExceljsStreamingReader) {
    struct Producer {
        char const* name;
        bool inNode;
        std::string script;
    };
    std::string const rows = std::to_string(rowCount);
    Producer const producers[] = {
        {"exceljs", true,
         "const ExcelJS = require('exceljs');\n"
         "const workbook = new ExcelJS.Workbook();\n"
         "const sheet = workbook.addWorksheet('Data');\n"
         "for (let i = 1; i <= " + rows + "; i++) sheet.addRow(['text ' + i, i]);\n"
         "workbook.xlsx.writeFile('s.xlsx').catch(error => { console.log(String(error)); process.exit(1); });\n"},
        {"xlsxwriter", false,
         "import xlsxwriter\n"
         "workbook = xlsxwriter.Workbook('s.xlsx')\n"
         "sheet = workbook.add_worksheet('Data')\n"
         "for i in range(1, " + rows + " + 1):\n"
         "    sheet.write_string(i - 1, 0, 'text %d' % i)\n"
         "    sheet.write_number(i - 1, 1, i)\n"
         "workbook.close()\n"},
    };
    for (Producer const& producer : producers) {
        ASSERT_TRUE(producer.inNode ? node(producer.script) : python(producer.script)) << producer.name << ": " << out();
        ASSERT_TRUE(succeeds(tool("list s.xlsx"))) << out();
        std::string const order = out();
        ASSERT_NE(order.find("/xl/sharedStrings.xml"), std::string::npos) << producer.name << ": " << order;
        ASSERT_TRUE(node(streamingRead)) << producer.name << ": " << out();
        ASSERT_EQ(out(), expectedRows) << producer.name;

        ASSERT_TRUE(succeeds(tool("cat s.xlsx /xl/sharedStrings.xml > strings.xml"))) << out();
        ASSERT_TRUE(succeeds(tool("put s.xlsx /xl/sharedStrings.xml=strings.xml"))) << producer.name << ": " << out();
        ASSERT_TRUE(succeeds(tool("list s.xlsx"))) << out();
        EXPECT_EQ(out(), order) << producer.name << ": the entries in their order";
        ASSERT_TRUE(node(streamingRead)) << producer.name << ": " << out();
        EXPECT_EQ(out(), expectedRows) << producer.name;
        EXPECT_TRUE(opc::test::independentReadersAccept(dir.path("s.xlsx"))) << producer.name;
    }
}

TEST_F(SpreadsheetInterop, SheetJsReadsAWorkbookWithAPartOf22MegabytesPutFromAPipe) {
    ASSERT_TRUE(python("import xlsxwriter\n"
                       "workbook = xlsxwriter.Workbook('s.xlsx')\n"
                       "workbook.add_worksheet('Data').write_string(0, 0, 'first')\n"
                       "workbook.close()\n"))
        << out();
    // A worksheet of 150,000 rows with inline strings, written to standard output.
    writeFile(dir.path("sheet.py"),
              "import sys\n"
              "out = sys.stdout\n"
              "out.write('<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\\n<worksheet "
              "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>')\n"
              "for i in range(1, 150001):\n"
              "    out.write('<row r=\"%d\"><c r=\"A%d\" t=\"inlineStr\"><is><t>row %d %s</t></is></c></row>'"
              " % (i, i, i, 'x' * 80))\n"
              "out.write('</sheetData></worksheet>')\n");
    ASSERT_TRUE(succeeds("/usr/bin/python3 sheet.py | " + tool("put s.xlsx /xl/worksheets/sheet1.xml=-"))) << out();
    ASSERT_TRUE(succeeds(tool("cat s.xlsx /xl/worksheets/sheet1.xml | wc -c"))) << out();
    EXPECT_GT(std::stoull(out()), 22000000u);
    ASSERT_TRUE(node("const XLSX = require('xlsx');\n"
                     "try {\n"
                     "  const sheet = XLSX.readFile('s.xlsx').Sheets['Data'];\n"
                     "  const rows = XLSX.utils.sheet_to_json(sheet, {header: 1});\n"
                     "  console.log(rows.length, rows[rows.length - 1][0].slice(0, 10));\n"
                     "} catch (error) { console.log(String(error)); process.exit(1); }\n"))
        << out();
    EXPECT_EQ(out(), "150000 row 150000\n");
    EXPECT_TRUE(opc::test::independentReadersAccept(dir.path("s.xlsx")));
}
