// The PostScript writer: a page's calls as golden text (positions for long
// blank runs, escaped parentheses, glyph runs, the offset lines), the
// proportional printer's positions, a missing prolog, and whole documents
// with the shipped prolog under ghostscript.
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/interp/file.h"
#include "print/prt.h"
#include "print/prt_types.h"
#include "tests/print/ghostscript.h"
#include "tests/print/postscript_printer.h"
#include "tests/windows/display_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using displaytest::CapabilityReply;
using printtest::Ghostscript;
using printtest::ShippedProlog;

// Runs the PostScript writer against a fake host whose in-memory files hold both the prolog and
// the resulting print.ps. A test selects a printer, hands a grid of cells to Print, which builds a
// window and prints it as one page, and then reads the document back through Body or passes it
// whole to Ghostscript. PRT_State and the window layer live outside the fixture, so SetUp and
// TearDown both initialise the printing side again.
class PostScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.capabilityReply = CapabilityReply(88, 40, 12);
        HOST_AllocRequestBuffers();
        FILE_InitLayer();
        WIN_Init();
        DSP_SendScreenUpdate();
        PRT_Init();
        prolog = ShippedProlog();
        ASSERT_FALSE(prolog.empty());
        host.files["/work/kv7pro.ps"] = prolog;
        PRT_EnsureInitialised();
    }
    void TearDown() override
    {
        PRT_Init();
        WIN_CloseAll();
    }
    // The file list's PostScript printer with the given number.
    void SelectPrinter(int number)
    {
        // FAIL() returns from this helper only, so the calling test goes on after a missing
        // printer and is still reported as failed.
        if (!printtest::SelectPostScriptFile(number))
            FAIL() << "no printer " << number;
    }
    // Prints a window of the rows (cells of attribute 0 unless given).
    void Print(const std::vector<std::vector<uint32_t>> &rows)
    {
        // Starts at 1 so that a page of empty rows still gets a window one column wide.
        int width = 1;
        for (const auto &r : rows)
            width = std::max(width, int(r.size()));
        WIN_SetDefaultBufferSize(width, int(rows.size()));
        WinRecord *w = WIN_Create(WIN_CF_EXT, 0, 0, 0, 0, 0);
        w->contentWidth = width;
        w->contentHeight = int(rows.size());
        WIN_OpenWindow();
        w->view.visCols = width;
        w->view.visRows = int(rows.size());
        host.windowPixels[w->slot] = {0, 0};
        // Rows shorter than the widest are filled with blanks of attribute 0. The golden text
        // shows that such trailing blanks leave nothing in the document.
        for (int y = 0; y < int(rows.size()); ++y)
            for (int x = 0; x < width; ++x)
                w->Cell(x, y) = x < int(rows[size_t(y)].size()) ? rows[size_t(y)][size_t(x)] : ' ';
        WIN_Current = w;
        PRT_PrintWindowPage(true);
        WIN_Close(w);
    }
    // What follows the prolog in the document.
    std::string Body()
    {
        // A document that was never written reads as an empty string. The comparison then fails,
        // and the size check below keeps substr from throwing on a document shorter than the
        // prolog.
        const std::string &doc = host.files["/work/print.ps"];
        EXPECT_EQ(doc.compare(0, prolog.size(), prolog), 0);
        return doc.size() >= prolog.size() ? doc.substr(prolog.size()) : doc;
    }
    fakehost::FakeHost host;
    std::string prolog;
};

std::vector<uint32_t> Text(const std::string &text, uint32_t attribute = 0)
{
    // The character sits in the low byte and the attribute above it, so 'u' with attribute 1 is
    // 0x175. Without the cast to uint8_t a character such as 0x9C could be sign-extended and
    // overwrite the attribute bits.
    std::vector<uint32_t> cells;
    for (char c : text)
        cells.push_back(uint8_t(c) | attribute << 8);
    return cells;
}

std::vector<uint32_t> operator+(std::vector<uint32_t> a, const std::vector<uint32_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string Lines(std::initializer_list<const char *> lines)
{
    // Each entry gets a line end, the last one too, so a search for the result matches whole
    // consecutive lines only, and an empty entry stands for an empty line.
    std::string text;
    for (const char *l : lines)
        text += std::string(l) + PRT_LineEnd();
    return text;
}

TEST_F(PostScriptTest, APageAsGoldenCalls)
{
    SelectPrinter(1);
    PRT_State.offsetLines = 2;
    // The widest rows have ten cells. In the second, y stands in column 9 behind eight blanks,
    // hence "9 sc"; the ten equal glyphs of the fourth fold into one repeat.
    Print({Text("ab(c)\\"), Text("x        y"), Text("p     q"), Text(std::string(10, '\x05')),
           Text("u", 0x01) + Text("o", 0x80)});
    EXPECT_EQ(Body(), Lines({"",
                             "%%BeginSetup",
                             "%%EndSetup",
                             "%%Page: 1 1",
                             "/saveobj save def",
                             "mark",
                             "1 1 printer",
                             // The offset lines; the first style (0) sets the font.
                             "f0",
                             "crlf",
                             "crlf",
                             "0 sc",
                             "(ab\\(c\\)\\\\) s",
                             "crlf",
                             // Eight blanks: a position; five: written.
                             "0 sc",
                             "(x) s",
                             "9 sc",
                             "(y) s",
                             "crlf",
                             "0 sc",
                             "(p     q) s",
                             "crlf",
                             "0 sc",
                             "10 { 5 sg } r",
                             "crlf",
                             "0 sc",
                             "u1",
                             "(u) s",
                             "o1",
                             "(o) s",
                             "u0",
                             "o0",
                             "crlf",
                             "",
                             "cleartomark",
                             "showpage",
                             "saveobj restore",
                             "%%EndPage: 1 1",
                             "",
                             "%%Trailer",
                             "%%Pages: 1",
                             "%%EOF"}));
}

// A proportional printer positions behind every blank run, short or long.
TEST_F(PostScriptTest, AProportionalPrinterPositionsAfterEveryBlankRun)
{
    SelectPrinter(5);
    // Stops here if printer 5 is not proportional, since a fixed-pitch one would keep short blank
    // runs inside the string.
    ASSERT_NE((PRT_State.codeWord >> 8) & PRT_TF_PROPORTIONAL, 0u);
    // The letters stand in columns 0, 2 and 5, which are the three positions expected. Without
    // offset lines the first position comes before the font, not after it.
    Print({Text("a b  c")});
    const std::string body = Body();
    EXPECT_NE(body.find(Lines({"0 sc", "f0", "(a) s", "2 sc", "(b) s", "5 sc", "(c) s", "crlf"})), std::string::npos)
        << body;
}

TEST_F(PostScriptTest, ControlNamesAndHexNames)
{
    SelectPrinter(1);
    // Attribute 0x48 reads characters through the table of control names.
    Print({Text("\x1b\x1b\x1b", 0x48) + Text("\x9c", 0x48)});
    const std::string body = Body();
    EXPECT_NE(body.find(Lines({"3 { (SC) scg } r", "(9C) scg"})), std::string::npos) << body;
}

TEST_F(PostScriptTest, WithoutThePrologTheJobFailsAndWritesNothing)
{
    SelectPrinter(1);
    // The prolog was present during initialisation and is removed only now, so the job has to look
    // for it when it prints.
    host.files.erase("/work/kv7pro.ps");
    Print({Text("text")});
    EXPECT_EQ(host.files["/work/print.ps"], "");
}

TEST_F(PostScriptTest, GhostscriptRunsTheDocumentAndGivesTheRowsBack)
{
    for (int printer : {1, 2, 5}) {
        SCOPED_TRACE(printer);
        SelectPrinter(printer);
        // Each round replaces the document of the one before, because SelectPostScriptFile turns
        // appending off.
        Print({Text("first row (one)"), Text("second       row"), Text(std::string(4, '\x0a') + " boxed"),
               Text("third \x1b row", 0x48), Text("last")});
        const std::string doc = host.files["/work/print.ps"];
        int status = 0;
        std::string out = Ghostscript(doc, "nullpage", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, "");
        if (printer != 1)
            continue; // the text device reads landscape pages turned, proportional text spaced
        out = Ghostscript(doc, "txtwrite", &status);
        ASSERT_EQ(status, 0) << out;
        // Each search starts behind the previous hit, which checks the order of the rows as well.
        // Without this, "row" would already be found in the first row.
        size_t at = 0;
        for (const char *row : {"first row (one)", "second", "row", "boxed", "third", "last"}) {
            const size_t found = out.find(row, at);
            ASSERT_NE(found, std::string::npos) << row << " in\n" << out;
            at = found + 1;
        }
    }
}

} // namespace
