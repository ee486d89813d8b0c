// The system printer drawing into a PDF file through QPrinter on the
// offscreen platform: pdftotext's word boxes put every word of a row at its
// cell column in the proportional "Swiss" font and every row on its line.
#include "tests/screen/screen_fixture.h"

#include "host/screen/qt/qt_print.h"
#include "print/host/prtdrv.h"
#include "print/host/prtdrv_win.h"

#include <QPrinter>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>

#include <unistd.h>

namespace screentest {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Runs a print job through the driver entry into a real PDF and measures where the words landed. A
// job goes in as a length word and code bytes, and just the bytes counted by the reply's own
// length word come back. The driver draws on the surface installed with PRTDRV_WinSetSurface or by
// a confirmed print dialog, so both tests take it out again at their end. The words are located by
// pdftotext, which has to be installed.
Bytes SendToDriver(const Bytes &codes)
{
    std::vector<uint8_t> message(codes.size() + 2);
    HOST_PutU16(message.data(), uint16_t(codes.size()));
    std::copy(codes.begin(), codes.end(), message.begin() + 2);
    std::vector<uint8_t> reply(2000);
    PRTDRV_WinEntry(message.data(), reply.data(), nullptr, nullptr);
    return Bytes(reply.begin() + 2, reply.begin() + 2 + HOST_GetU16(reply.data()));
}

struct Word {
    double x, y;
};

// Word -> its box's left and top edges in points, from pdftotext -bbox.
std::map<std::string, Word> WordBoxes(const std::string &pdf)
{
    const std::string html = pdf + ".html";
    const std::string command = "pdftotext -bbox '" + pdf + "' '" + html + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(html);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    // A word printed twice would keep only its last box, so the words of a job must differ.
    std::map<std::string, Word> words;
    // The delimiter "re" is needed because the pattern itself contains a bracket followed by a
    // quote, which would end a plain raw string.
    const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>([^<]+)</word>)re");
    for (std::sregex_iterator it(text.begin(), text.end(), word), end; it != end; ++it)
        words[(*it)[3]] = {std::stod((*it)[1]), std::stod((*it)[2])};
    fs::remove(html);
    return words;
}

class PrintPdfTest : public ScreenTest {};

TEST_F(PrintPdfTest, WordsStandAtTheirCellColumnsInSwiss)
{
    App();
    const std::string pdf = (fs::temp_directory_path() / ("kv7-print-" + std::to_string(getpid()) + ".pdf")).string();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    // The surface draws on the printer, which is declared first and so outlives it.
    std::unique_ptr<WinPrintSurface> surface = QT_MakePrintSurface(&printer);
    PRTDRV_WinSetSurface(surface.get());

    // Type 4: Swiss 10 pt. The page size reply stays within 255.
    uint8_t size[8] = {};
    ASSERT_TRUE(WINPRT_QueryPageSize(4, size));
    EXPECT_GT(size[0], 40);
    EXPECT_GT(size[1], 40);
    surface->CreateFonts("Swiss", false, 10);
    // Ten letters are averaged to lessen rounding, and device units become points, the unit of
    // pdftotext: at 1200 units to the inch, 100 units are 6 points.
    const double cell = surface->TextWidth("XXXXXXXXXX") / 10.0 * 72.0 / printer.resolution();
    const double line = surface->TextHeight() * 72.0 / printer.resolution();

    auto text = [](const char *s) { return Bytes(s, s + std::strlen(s)); };
    Bytes job = {PRTDRV_SELECT_TYPE, 4, PRTDRV_JOB_START, PRTDRV_STATUS, PRTDRV_PAGE_START, PRTDRV_ROWS};
    // Columns add up as 4 + 20 = 24 for "iii", 24 + 3 + 1 = 28 for "MMMM" and 7 + 5 + 30 = 42 for
    // "fortytwo". The double newline leaves row 2 empty, so "third" stands in row 3.
    for (const Bytes &part :
         {text("Wide"), Bytes{PRTDRV_CELL_REPEAT, 20, ' '}, text("iii"), Bytes{' '}, text("MMMM"),
          Bytes{PRTDRV_CELL_NEWLINE, PRTDRV_CELL_REPEAT, 7, ' '}, text("seven"), Bytes{PRTDRV_CELL_REPEAT, 30, ' '},
          text("fortytwo"), Bytes{PRTDRV_CELL_NEWLINE, PRTDRV_CELL_NEWLINE}, text("third")})
        job.insert(job.end(), part.begin(), part.end());
    job.insert(job.end(), {PRTDRV_CELL_END, PRTDRV_PAGE_END, PRTDRV_JOB_END, PRTDRV_END_REPLY});
    EXPECT_EQ(SendToDriver(job), Bytes{0}) << "the status byte of code 11";
    ASSERT_TRUE(fs::exists(pdf));

    const std::map<std::string, Word> words = WordBoxes(pdf);
    ASSERT_TRUE(words.count("Wide")) << "pdftotext found no words";
    struct Expected {
        const char *word;
        int column, row;
    };
    const Expected expected[] = {{"Wide", 0, 0},   {"iii", 24, 0},      {"MMMM", 28, 0},
                                 {"seven", 7, 1},  {"fortytwo", 42, 1}, {"third", 0, 3}};
    const Word origin = words.at("Wide");
    for (const Expected &e : expected) {
        ASSERT_TRUE(words.count(e.word)) << e.word;
        const Word w = words.at(e.word);
        // Measuring from the first word cancels the page margins. A tolerance of 0.35 stays below
        // half a cell, so a word one column off fails.
        EXPECT_NEAR((w.x - origin.x) / cell, e.column, 0.35) << e.word;
        EXPECT_NEAR((w.y - origin.y) / line, e.row, 0.35) << e.word;
    }
    // The surface dies with this scope, so the driver has to let go of it first.
    PRTDRV_WinSetSurface(nullptr);
    fs::remove(pdf);
}

TEST_F(PrintPdfTest, TheDialogsAnswerIsThePageInCells)
{
    App();
    // The hook captures nothing; static variables can be used in it all the same, so the test can
    // steer it and read the type back.
    static int askedType = -1;
    static bool confirm = false;
    SCREEN_ChooserHook = [](int kind, const ScreenDialogPath &, const std::string &, const std::string &,
                            uint8_t code, std::string *result) {
        EXPECT_EQ(kind, 5);
        askedType = code;
        *result = confirm ? "printer" : "";
        return true;
    };
    std::string answer;
    ASSERT_TRUE(QT_RunPrintDialog(9, &answer));
    // A cancelled dialog still returns true. Its answer is one zero byte, which a plain "\0"
    // literal would turn into an empty string.
    EXPECT_EQ(answer, std::string(1, '\0')) << "cancelled";
    EXPECT_EQ(askedType, 9);
    confirm = true;
    ASSERT_TRUE(QT_RunPrintDialog(13, &answer));
    ASSERT_EQ(answer.size(), 9u);
    EXPECT_EQ(answer[0], '\1');
    EXPECT_GT(uint8_t(answer[1]), 20);
    EXPECT_GT(uint8_t(answer[2]), 20);
    EXPECT_EQ(answer.substr(3), std::string("\x18\x18\x18\x01\x18\x18", 6));
    EXPECT_NE(PRTDRV_WinSurface(), nullptr);
    PRTDRV_WinSetSurface(nullptr);
    SCREEN_ChooserHook = nullptr;
}

} // namespace
} // namespace screentest
