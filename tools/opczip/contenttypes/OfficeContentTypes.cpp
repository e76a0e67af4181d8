/*
 * Finds the content type of an Office part from its name, in two stages. The name is looked up
 * first among the three main parts, where the package's extension may replace the plain type with
 * a macro, template or slideshow one; a name found there does not go on to the patterns. Other
 * names are tried against the shell patterns in order, and one that fits none gets no type. The
 * tables are filled when the program starts and only read afterwards.
 */
#include "contenttypes/OfficeContentTypes.h"

#include "names/PartNames.h"
#include "names/ShellPattern.h"

#include <map>
#include <utility>
#include <vector>

namespace opczip {

namespace {

// These strings and the tables are initialised from top to bottom, so this one has to stay above
// the three built on it, and those above the tables. Each ends in a dot, so word + "styles+xml"
// needs no separator of its own.
std::string const office = "application/vnd.openxmlformats-officedocument.";
std::string const word = office + "wordprocessingml.";
std::string const sheet = office + "spreadsheetml.";
std::string const slides = office + "presentationml.";

// The main parts of a .docx, an .xlsx and a .pptx, with their types.
std::map<std::string, std::string> const mainParts{
    {"/word/document.xml", word + "document.main+xml"},
    {"/xl/workbook.xml", sheet + "sheet.main+xml"},
    {"/ppt/presentation.xml", slides + "presentation.main+xml"},
};

// The packages whose main part has a type of its own, by their extension.
std::map<std::string, std::pair<std::string, std::string>> const variants{
    {"docm", {"/word/document.xml", "application/vnd.ms-word.document.macroEnabled.main+xml"}},
    {"dotx", {"/word/document.xml", word + "template.main+xml"}},
    {"dotm", {"/word/document.xml", "application/vnd.ms-word.template.macroEnabledTemplate.main+xml"}},
    {"xlsm", {"/xl/workbook.xml", "application/vnd.ms-excel.sheet.macroEnabled.main+xml"}},
    {"xltx", {"/xl/workbook.xml", sheet + "template.main+xml"}},
    {"xltm", {"/xl/workbook.xml", "application/vnd.ms-excel.template.macroEnabled.main+xml"}},
    {"pptm", {"/ppt/presentation.xml", "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml"}},
    {"potx", {"/ppt/presentation.xml", slides + "template.main+xml"}},
    {"potm", {"/ppt/presentation.xml", "application/vnd.ms-powerpoint.template.macroEnabled.main+xml"}},
    {"ppsx", {"/ppt/presentation.xml", slides + "slideshow.main+xml"}},
    {"ppsm", {"/ppt/presentation.xml", "application/vnd.ms-powerpoint.slideshow.macroEnabled.main+xml"}},
};

// The other usual parts, as shell patterns over the part name in lower case ("*" spans "/").
std::vector<std::pair<char const*, std::string>> const usualParts{
    {"/docprops/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"},
    {"/docprops/app.xml", office + "extended-properties+xml"},
    {"/docprops/custom.xml", office + "custom-properties+xml"},
    {"/customxml/itemprops*.xml", office + "customXmlProperties+xml"},
    {"/*/theme/theme*.xml", office + "theme+xml"},
    {"/*/charts/chart*.xml", office + "drawingml.chart+xml"},
    {"/word/styles.xml", word + "styles+xml"},
    {"/word/styleswitheffects.xml", "application/vnd.ms-word.stylesWithEffects+xml"},
    {"/word/settings.xml", word + "settings+xml"},
    {"/word/websettings.xml", word + "webSettings+xml"},
    {"/word/fonttable.xml", word + "fontTable+xml"},
    {"/word/numbering.xml", word + "numbering+xml"},
    {"/word/footnotes.xml", word + "footnotes+xml"},
    {"/word/endnotes.xml", word + "endnotes+xml"},
    {"/word/comments.xml", word + "comments+xml"},
    {"/word/header[0-9]*.xml", word + "header+xml"},
    {"/word/footer[0-9]*.xml", word + "footer+xml"},
    {"/xl/worksheets/sheet*.xml", sheet + "worksheet+xml"},
    {"/xl/chartsheets/sheet*.xml", sheet + "chartsheet+xml"},
    {"/xl/styles.xml", sheet + "styles+xml"},
    {"/xl/sharedstrings.xml", sheet + "sharedStrings+xml"},
    {"/xl/calcchain.xml", sheet + "calcChain+xml"},
    {"/xl/comments*.xml", sheet + "comments+xml"},
    {"/xl/tables/table*.xml", sheet + "table+xml"},
    {"/xl/pivottables/pivottable*.xml", sheet + "pivotTable+xml"},
    {"/xl/pivotcache/pivotcachedefinition*.xml", sheet + "pivotCacheDefinition+xml"},
    {"/xl/pivotcache/pivotcacherecords*.xml", sheet + "pivotCacheRecords+xml"},
    {"/xl/externallinks/externallink*.xml", sheet + "externalLink+xml"},
    {"/xl/drawings/drawing*.xml", office + "drawing+xml"},
    {"/ppt/slides/slide*.xml", slides + "slide+xml"},
    {"/ppt/slidelayouts/slidelayout*.xml", slides + "slideLayout+xml"},
    {"/ppt/slidemasters/slidemaster*.xml", slides + "slideMaster+xml"},
    {"/ppt/notesslides/notesslide*.xml", slides + "notesSlide+xml"},
    {"/ppt/notesmasters/notesmaster*.xml", slides + "notesMaster+xml"},
    {"/ppt/handoutmasters/handoutmaster*.xml", slides + "handoutMaster+xml"},
    {"/ppt/presprops.xml", slides + "presProps+xml"},
    {"/ppt/viewprops.xml", slides + "viewProps+xml"},
    {"/ppt/tablestyles.xml", slides + "tableStyles+xml"},
    {"/ppt/commentauthors.xml", slides + "commentAuthors+xml"},
    {"/ppt/comments/comment*.xml", slides + "comments+xml"},
};

} // namespace

std::optional<std::string> officeContentType(std::string const& partName, std::string const& packageFile) {
    std::string const name = foldCase(partName);
    auto const main = mainParts.find(name);
    if (main != mainParts.end()) {
        // The last dot of the whole path is taken, not of its last segment: for out.docm/report
        // the text after it is docm/report, which has no entry, so the plain type stands. A path
        // without a dot looks up the empty string, with the same result.
        std::size_t const dot = packageFile.rfind('.');
        auto const variant = variants.find(dot == std::string::npos ? "" : foldCase(packageFile.substr(dot + 1)));
        // A variant counts only for the main part it names. In a.docm, /word/document.xml gets the
        // macro-enabled type, but /xl/workbook.xml keeps its plain one; docx, xlsx and pptx have
        // no entry and so take the plain type.
        return variant != variants.end() && variant->second.first == name ? variant->second.second : main->second;
    }
    // The first pattern that fits wins, which matters where two overlap:
    // /word/header1/theme/theme1.xml fits both the theme and the header pattern, and gets the
    // theme type because that stands earlier.
    for (auto const& [pattern, type] : usualParts)
        if (matchesShellPattern(pattern, name))
            return type;
    return std::nullopt;
}

} // namespace opczip
