// The shipped PostScript prolog under ghostscript: a page for each of its
// printers runs every procedure as the writer calls it, and the text device
// gives the rows back in order on the portrait pages.
#include <gtest/gtest.h>

#include <string>

#include "tests/print/ghostscript.h"

namespace {

using printtest::Ghostscript;

std::string Prolog()
{
    return printtest::ShippedProlog();
}

// The page body: three rows of text in each style, the 32 glyphs, a
// control name, a bitmap, repeats and moves.
std::string Page(int printer)
{
    return "/saveobj save def mark 1 " + std::to_string(printer) +
           " printer (first row) s crlf u1 (second) s u0 3 { ( ) s } r f4 (row) s f0 crlf (third row) s crlf"
           " o1 (over) s o0 crlf 0 1 31 { sg } for (ES) scg crlf /Graphic <80 40 20 10 08 04 02 01 > def 8 8 g"
           " 4 { 8 8 g } r crlf 20 sc f7 (last) s crlf cleartomark showpage saveobj restore\n";
}

TEST(PrologPeer, EveryPrinterPageRunsInGhostscript)
{
    const std::string prolog = Prolog();
    ASSERT_FALSE(prolog.empty());
    for (int printer = 1; printer <= 5; ++printer) {
        SCOPED_TRACE(printer);
        int status = 0;
        const std::string out = Ghostscript(prolog + Page(printer), "nullpage", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, "");
    }
}

TEST(PrologPeer, TheTextDeviceGivesTheRowsBackInOrder)
{
    const std::string prolog = Prolog();
    ASSERT_FALSE(prolog.empty());
    for (int printer : {1, 3}) {
        SCOPED_TRACE(printer);
        int status = 0;
        std::string out = Ghostscript(prolog + Page(printer), "txtwrite", &status);
        ASSERT_EQ(status, 0) << out;
        size_t at = 0;
        for (const char *row : {"first row", "second", "row", "third row", "over", "last"}) {
            const size_t found = out.find(row, at);
            ASSERT_NE(found, std::string::npos) << row << " in\n" << out;
            at = found + 1;
        }
    }
}

} // namespace
