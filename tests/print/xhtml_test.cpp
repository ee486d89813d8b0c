// The XHTML export: escapes at the capacity, table rows as golden texts,
// and whole documents, fresh and appended, that an XML parser (xmllint)
// accepts as one document.
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/interp/com.h"
#include "core/interp/file.h"
#include "print/prt.h"
#include "print/prt_types.h"
#include "tests/windows/display_fixture.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using displaytest::CapabilityReply;

// Cells of text in one attribute (9 bits: bit 8 goes to bit 16).
std::vector<uint32_t> Cells(const std::string &text, unsigned attribute = 0)
{
    // One cell holds the character in bits 0 to 7, the low attribute byte in bits 8 to 15 and the
    // ninth attribute bit in bit 16: 'r' in attribute 0x132 becomes 0x13272.
    std::vector<uint32_t> cells;
    // The cast to uint8_t keeps a character above 0x7F from being sign-extended into the attribute
    // bits.
    for (char c : text)
        cells.push_back(uint8_t(c) | (attribute & 0xFF) << 8 | ((attribute >> 8) & 1) << 16);
    return cells;
}

// Joins two runs of cells, so that a row with several attributes reads as a sum. The left side is
// taken by value because it is extended and handed back.
std::vector<uint32_t> operator+(std::vector<uint32_t> a, const std::vector<uint32_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A single cell with glyph 16 in attribute 0, the mark at which a row is split into table cells.
const std::vector<uint32_t> kSep = Cells("\x10");

TEST(XmlEscape, EntitiesAndTheCapacity)
{
    struct Case {
        const char *text;
        size_t capacity;
        const char *out;
    };
    const Case cases[] = {
        {"a<b>&\"c'", 64, "a&lt;b&gt;&amp;&quot;c&apos;"},
        {"plain", 6, "plain"},      // five characters and the terminator: at the limit
        {"plain", 5, "plai"},       // one short
        {"a&", 7, "a&amp;"},        // the entity fits exactly
        {"a&", 6, "a"},             // an entity is never cut
        {"x", 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // As large as the biggest capacity among the cases; a case with a larger one needs a
        // larger buffer here.
        char out[64];
        // The filler leaves no zero byte behind by chance, so the comparison depends on the
        // terminator that PRT_XmlEscape writes itself.
        std::fill(std::begin(out), std::end(out), '#');
        PRT_XmlEscape(out, c.text, c.capacity);
        EXPECT_STREQ(out, c.out);
    }
}

TEST(XhtmlRow, GoldenRows)
{
    struct Case {
        const char *what;
        std::vector<uint32_t> cells;
        // The flags stand in the order in which PRT_HtmlRow takes them. Only the case with
        // attribute 0x132 sets nineBit, since its colour needs bit 16 of the cell.
        bool nineBit, dialog, headerColumn;
        const char *row;
    };
    // Blanks are dropped at both ends of a cell but kept inside it, and a span is closed and
    // opened again at each cell border, because it may not reach across a td. In a dialog the
    // separator prints as '|' and the header column flag has no effect. Glyph 0x1b becomes an
    // entity in attribute 0 but stays '=' in attribute 0x1A, whose cell value 0x1A00 contains the
    // bit 0x800.
    const Case cases[] = {
        {"cells split at glyph 16", Cells("ab") + kSep + Cells("cd"), false, false, false,
         "  <tr><td>ab</td><td>cd</td></tr>"},
        {"blanks around a cell's text", Cells("  ab  ") + kSep + Cells("  c d "), false, false, false,
         "  <tr><td>ab</td><td>c d</td></tr>"},
        {"header row", Cells("ab", 0xCC) + kSep + Cells("cd", 0xCC), false, false, false,
         "  <tr class=\"header\"><th>ab</th><th>cd</th></tr>"},
        {"header column", Cells("7") + kSep + Cells("x") + kSep + Cells("y"), false, false, true,
         "  <tr><th>7</th><td>x</td><td>y</td></tr>"},
        {"error", Cells("ok ") + Cells("bad", 0x94), false, false, false,
         "  <tr><td>ok <span class=\"error\">bad</span></td></tr>"},
        {"error strong", Cells("bad", 0x96), false, false, false,
         "  <tr><td><span class=\"error strong\">bad</span></td></tr>"},
        {"warning strong", Cells("hm", 0xA2), false, false, false,
         "  <tr><td><span class=\"warning strong\">hm</span></td></tr>"},
        {"one colour across a separator", Cells("r1", 0x132) + Cells("\x10", 0x132) + Cells("r2", 0x132), true,
         false, false,
         "  <tr><td><span style=\"color:maroon\">r1</span></td><td><span style=\"color:maroon\">r2</span></td></tr>"},
        {"entities", Cells("a<b&\"c'>"), false, false, false, "  <tr><td>a&lt;b&amp;&quot;c&apos;&gt;</td></tr>"},
        {"control glyph as entity", Cells("\x1b\x1d\x1f"), false, false, false,
         "  <tr><td>&#8793;&#8229;&#8730;</td></tr>"},
        {"no entity under 0x800", Cells("\x1b", 0x1A), false, false, false, "  <tr><td>=</td></tr>"},
        {"dialog: no splitting", Cells("ab") + kSep + Cells("cd"), false, true, true, "  <tr><td>ab|cd</td></tr>"},
        {"blanks and separators only", Cells("  ") + kSep + Cells(" ") + kSep, false, false, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PRT_HtmlRow(c.cells.data(), int(c.cells.size()), c.nineBit, c.dialog, c.headerColumn), c.row);
    }
}

// A row longer than the row buffer is cut short and stays well formed.
TEST(XhtmlRow, ALongRowIsCutAndClosed)
{
    // 9000 characters are more than the row may hold, and attribute 0x94 keeps an error span open
    // at the place of the cut, so three elements have to be closed there.
    const std::vector<uint32_t> cells = Cells(std::string(9000, 'x'), 0x94);
    const std::string row = PRT_HtmlRow(cells.data(), int(cells.size()), false, false, false);
    EXPECT_LE(row.size(), 8191u);
    // The lower bound makes sure that only the end is lost: a row that came back empty or nearly
    // so would pass the upper bound as well.
    EXPECT_GT(row.size(), 8000u);
    // The three closing tags are 7 + 5 + 5 = 17 characters.
    EXPECT_EQ(row.substr(row.size() - 17), "</span></td></tr>");
}

// Number of data rows, shared by DrawTable and Export because the draw callback receives nothing
// but the window. A test changes it before it calls Export; SetUp puts it back to 3.
int g_rows = 3;

// Draws the table that the document tests expect: one header line in the header region and g_rows
// lines in the data region, with glyph 16 between the two columns.
int DrawTable(WinRecord *)
{
    WIN_SelectRegion(WIN_REGION_HEADER);
    WIN_GotoXY(0, 0);
    // The attribute is given here in its place within the cell; it is the 0xCC that the golden
    // header row passes to Cells.
    WIN_SetAttr(0xCC00);
    // The length is 4 + 1 + 5 characters. The hex escape ends before the 'v' only because that is
    // no hex digit; a column name starting with a to f would be swallowed by it.
    WIN_PutChars("name\x10value", 10);
    WIN_SelectRegion(WIN_REGION_DATA);
    // Without this the data rows would keep the header attribute, which the export turns into th
    // cells.
    WIN_SetAttr(0);
    for (int i = 0; i < g_rows; ++i) {
        char text[32];
        // The '<' and '&' are there to be escaped on the way out. Row 1 is "r1<", the separator
        // and "10&", which makes n = 7.
        const int n = std::snprintf(text, sizeof text, "r%d<\x10%d&", i, i * 10);
        WIN_GotoXY(0, i);
        WIN_PutChars(text, n);
        WIN_ClearToEol(0x20);
    }
    return 1;
}

// Brings up the display, window and print layers on a fake host whose files live in memory, and
// selects the XHTML row of the file export. Print state, style sheet name and windows are global,
// so both SetUp and TearDown reset them.
class XhtmlDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.capabilityReply = CapabilityReply(88, 40, 12);
        HOST_AllocRequestBuffers();
        FILE_InitLayer();
        WIN_Init();
        DSP_SendScreenUpdate();
        PRT_Init();
        host.files["/work/kv7pro.ps"] = "%!PS\n% KV7-PRINTERS\n%%EndComments\n";
        PRT_EnsureInitialised();
        // The name has no directory; the export ends up under /work, where File() looks for it.
        PRT_State.fileName = "export.html";
        PRT_State.target = PRT_TARGET_FILE;
        PRT_State.fileRowIndex = PRT_EXPORT_ROW_XHTML;
        PRT_SelectType(PRT_BuildTypeList(PRT_KIND_FILE)[size_t(PRT_EXPORT_ROW_XHTML)], PRT_KIND_FILE);
        SETUP_XsltStyleSheet.clear();
        g_rows = 3;
    }
    void TearDown() override
    {
        SETUP_XsltStyleSheet.clear();
        PRT_Init();
        WIN_CloseAll();
    }
    // Prints a WinPrint window of the table kind.
    void Export(bool append)
    {
        // The order matters: the pending print request is set before the window is created, the
        // command, callback and sizes are filled in before it is opened, and the last call serves
        // the print.
        PRT_State.append = append;
        WIN_Pending.printRequest = 1;
        WIN_Pending.printArg = 1;
        WIN_SetDefaultBufferSize(20, 8);
        WinRecord *w = WIN_Create(WIN_CF_EXT, 0, 2, 0, 1, 0);
        // The whole command becomes the h2 heading, and its first word in lower case becomes the
        // class kv7.data.dump.
        std::snprintf(w->headerCommand, sizeof w->headerCommand, "Data.dump 0x100");
        w->cb.draw = DrawTable;
        w->contentWidth = 12;
        w->contentHeight = g_rows;
        WIN_OpenWindow();
        WIN_ServePrintWindows(true);
    }
    // Returns a reference into the fake host, so a test can replace the file between two exports.
    // A test that needs the earlier text has to copy it.
    std::string &File() { return host.files["/work/export.html"]; }
    fakehost::FakeHost host;
};

// xmllint's verdict on the text: empty when it parses.
std::string XmlLint(const std::string &text, const char *name)
{
    // The test's name and the process id keep test processes running side by side from sharing a
    // file.
    const std::string path = ::testing::TempDir() + "/kv7_xhtml_" + name + "_" + std::to_string(::getpid()) + ".html";
    // The stream is a temporary, so the text is flushed and closed at the end of this statement,
    // before xmllint opens the file.
    std::ofstream(path, std::ios::binary) << text;
    // The parser reports on stderr while popen reads only stdout, hence the redirection.
    FILE *pipe = popen(("xmllint --noout " + path + " 2>&1").c_str(), "r");
    std::string out;
    if (pipe == nullptr)
        return "xmllint did not start";
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    const int status = pclose(pipe);
    std::remove(path.c_str());
    // A failure without any output still has to give a text, because the callers take an empty
    // result for success.
    if (status != 0 && out.empty())
        out = "xmllint failed";
    return out;
}

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    // The search goes on one character behind each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(XhtmlDocumentTest, AFreshExportIsOneTableInOneDocument)
{
    Export(false);
    const std::string doc = File();
    EXPECT_EQ(XmlLint(doc, "fresh"), "");
    const std::string end = PRT_LineEnd();
    EXPECT_EQ(doc.find("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + end + "<!DOCTYPE html>" + end +
                       "<html xmlns=\"http://www.w3.org/1999/xhtml\">" + end + "<head>" + end),
              0u);
    EXPECT_NE(doc.find("<meta name=\"generator\" content=\"KAVRIX7 Sightdesk ("), std::string::npos);
    EXPECT_EQ(doc.find("xml-stylesheet"), std::string::npos);
    // From here on the text is compared as a whole, so one extra element or line end fails the
    // test; of the head only selected parts are checked.
    const std::string body = doc.substr(doc.find("<body>"));
    EXPECT_EQ(body, "<body>" + end + "<div class=\"kv7 kv7.data.dump\">" + end + " <h2>Data.dump 0x100</h2>" + end +
                        " <table>" + end + "  <tr class=\"header\"><th>name</th><th>value</th></tr>" + end +
                        "  <tr><td>r0&lt;</td><td>0&amp;</td></tr>" + end +
                        "  <tr><td>r1&lt;</td><td>10&amp;</td></tr>" + end +
                        "  <tr><td>r2&lt;</td><td>20&amp;</td></tr>" + end + " </table>" + end + "</div>" + end +
                        "</body>" + end + "</html>" + end);
}

TEST_F(XhtmlDocumentTest, AppendingContinuesTheDocumentAndCutsTheOldTail)
{
    Export(false);
    g_rows = 1; // the new part is shorter than the old tail region
    Export(true);
    const std::string doc = File();
    EXPECT_EQ(XmlLint(doc, "appended"), "");
    EXPECT_EQ(Count(doc, "<?xml version"), 1u);
    EXPECT_EQ(Count(doc, "<body>"), 1u);
    EXPECT_EQ(Count(doc, "</body>"), 1u);
    EXPECT_EQ(Count(doc, "</html>"), 1u);
    // Each export adds its own table, while the prologue and the closing tags occur once for both.
    EXPECT_EQ(Count(doc, "<table>"), 2u);
    EXPECT_EQ(Count(doc, "<!-- append by \"KAVRIX7 Sightdesk ("), 1u);
    const std::string end = PRT_LineEnd();
    const std::string tail = "</div>" + end + "</body>" + end + "</html>" + end;
    ASSERT_GT(doc.size(), tail.size());
    EXPECT_EQ(doc.substr(doc.size() - tail.size()), tail);
}

// The closing tags stand on one line behind other content, or the file is
// no document of this form at all.
TEST_F(XhtmlDocumentTest, TheTailOnOneLineAndAForeignFile)
{
    const std::string end = PRT_LineEnd();
    Export(false);
    // This has to be a copy, since File() is assigned from parts of it below.
    std::string doc = File();
    // "</div>", "</body>" and "</html>" joined into one line.
    const size_t div = doc.rfind("</div>");
    // Blank lines behind it, more bytes than the new part brings: the file
    // is cut where the new part ends.
    File() = doc.substr(0, div) + "</div> </body></html>  " + end + std::string(20000, ' ') + end;
    Export(true);
    EXPECT_EQ(XmlLint(File(), "oneline"), "");
    EXPECT_EQ(Count(File(), "</html>"), 1u);
    const std::string tail = "</div>" + end + "</body>" + end + "</html>" + end;
    EXPECT_EQ(File().substr(File().size() - tail.size()), tail);
    // The 20000 blanks behind the old tail alone would reach this size, so a smaller file proves
    // that they were cut off.
    EXPECT_LT(File().size(), 20000u);

    // No closing tags are found here, so the old text stays untouched and a complete new document
    // follows it. The result is not one XML document and is therefore not given to xmllint.
    File() = "no document" + end;
    Export(true);
    EXPECT_EQ(File().find("no document" + end + "<?xml version"), 0u);
}

// A hard copy in XHTML: one positioned table per window, the back-most
// first, in one document.
TEST_F(XhtmlDocumentTest, AHardCopyPositionsEveryWindowInOneDocument)
{
    const char *commands[] = {"Back.one", "Front.two"};
    for (const char *command : commands) {
        WIN_SetDefaultBufferSize(20, 8);
        WinRecord *w = WIN_Create(WIN_CF_EXT, 0, 2, 0, 1, 0);
        std::snprintf(w->headerCommand, sizeof w->headerCommand, "%s", command);
        w->cb.draw = DrawTable;
        w->contentWidth = 12;
        w->contentHeight = g_rows;
        WIN_OpenWindow();
        // The visible part sets the table's size in the style: 12 columns give width:12ch and 5
        // rows height:5.15em.
        w->view.visCols = 12;
        w->view.visRows = 5;
        // The first letter of the command picks the position: the back window sits at the origin,
        // the front one at 80,48 pixels.
        host.windowPixels[w->slot] = {command[0] == 'B' ? 0 : 80, command[0] == 'B' ? 0 : 48};
    }
    PRT_HardcopyActiveWindow();
    const std::string doc = File();
    EXPECT_EQ(XmlLint(doc, "hardcopy"), "");
    EXPECT_EQ(Count(doc, "<body>"), 1u);
    EXPECT_EQ(Count(doc, "<table style=\"width:12ch;height:5.15em\">"), 2u);
    EXPECT_NE(doc.find("div[style*=top]{position:absolute}"), std::string::npos);
    const size_t back = doc.find("<div class=\"kv7 kv7.back.one\" style=\"left:0ch;top:0em\">");
    const size_t front = doc.find("<div class=\"kv7 kv7.front.two\" style=\"left:");
    ASSERT_NE(back, std::string::npos) << doc;
    ASSERT_NE(front, std::string::npos) << doc;
    // The window created first lies at the back and has to come first in the document.
    EXPECT_LT(back, front);
    EXPECT_EQ(PRT_State.target, PRT_TARGET_FILE);
    EXPECT_EQ(PRT_State.fileName, "export.html"); // no digits to advance
}

TEST_F(XhtmlDocumentTest, TheStyleSheetNameIsEscaped)
{
    // Unescaped, the quote would end the href value early and the ampersand would begin an entity.
    // The name is set after SetUp has cleared it and before the export reads it.
    SETUP_XsltStyleSheet = "my\"sheet&.xsl";
    Export(false);
    EXPECT_NE(File().find("<?xml-stylesheet type=\"text/xsl\" href=\"my&quot;sheet&amp;.xsl\"?>"),
              std::string::npos);
    EXPECT_EQ(XmlLint(File(), "xslt"), "");
}

} // namespace
