// Window screenshots (the core's request and the system menu) and the
// entries of a character window's system menu.
#include "tests/screen/screen_fixture.h"

#include "core/interp/main.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMdiSubWindow>
#include <QPainter>
#include <QTemporaryDir>

namespace screentest {
namespace {

using screenqt::frame;

// Index of the window the fixture opens, and the second word of the window records the tests
// expect. Window 9 in the failure cases has to stay a different, unopened index, and 255 is taken
// by the frame.
constexpr int kWindow = 3;

// Opens one window with known text and leaves the record list empty, so a test sees just what its
// own action posts. The window's kind comes from a virtual method, which lets a derived fixture
// run the same setup on a top-level window.
class WindowScreenshotTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // A fatal failure here makes googletest skip the test body, so no test writes files
        // without a working directory.
        ASSERT_TRUE(dir.isValid());
        WindowSetup setup;
        setup.index = kWindow;
        // SetUp runs after construction, so this virtual call reaches the derived class's
        // override; from a constructor it would not.
        setup.kind = Kind();
        setup.title = "Memory View";
        // The grid must hold the text below: the first run has 19 characters and the second 12,
        // starting at column 3 of row 2, so 24 columns by 4 lines take both without wrapping.
        setup.columns = 24;
        setup.lines = 4;
        setup.placement = 3;
        setup.x = 10;
        setup.y = 10;
        Send(CreateWindowOps(setup));
        // Cells: a literal run, a position code (2, column, row) and the end (4).
        Ops cells;
        cells.B(31).B(kWindow);
        for (char c : std::string("0x1000: 12 34 56 78"))
            cells.B(uint8_t(c));
        cells.B(2).B(3).B(2);
        for (char c : std::string("SP>MOV R1,#7"))
            cells.B(uint8_t(c));
        cells.B(4).B(14);
        Send(cells);
        Pump();
        // Runs before the clear: work still queued from creating the window would otherwise post
        // its records in the middle of a test's expectations.
        SCREEN_RunPendingWork(); // what the packets queued reaches the core
        posted.clear();
    }
    void TearDown() override
    {
        // The mode is a global, so a test that stops early would leave it on and the next test's
        // menu entries would post help commands.
        SCREEN_SelectionMode = false;
        ScreenTest::TearDown();
    }
    // The window's kind flags: an MDI child here, a top-level window below.
    virtual uint16_t Kind() const { return 0x0008; }

    QString Path(const char *name) const { return dir.filePath(name); }

    // Op 22 kind 10 {path, image type, ask, window}, then the next pass.
    std::vector<uint16_t> Request(const QString &path, const std::string &type, uint8_t window = kWindow,
                                  uint8_t ask = 0)
    {
        // Callers that have made an earlier request clear the posted records first: an old 0x620C
        // record would fail both the check for an empty list and the count of one.
        Send(Ops().B(22).B(10).T(path.toStdString()).T(type).B(ask).B(window));
        EXPECT_TRUE(Posted(0x620C).empty()) << "nothing modal inside a packet";
        SCREEN_RunPendingWork();
        auto answers = Posted(0x620C);
        EXPECT_EQ(answers.size(), 1u);
        // With no answer the caller gets an empty vector instead of an out-of-range read; the
        // count above has already reported the failure.
        return answers.empty() ? std::vector<uint16_t>{} : answers[0];
    }

    // The text of a modal answer {0x620C, kind << 8 | length, 0, text}.
    static std::string AnswerText(const std::vector<uint16_t> &words)
    {
        std::string text;
        // The low byte of the second word is the length. Characters come two to a word, low byte
        // first, so a 43-character failure text (0x0A2B) fills 22 words and gives 44 characters,
        // and the final cut drops the padding. An empty vector also yields "", the same as
        // success, so a lost answer shows up in Request's count, not here.
        size_t length = words.size() > 1 ? words[1] & 0xFF : 0;
        for (size_t i = 3; i < words.size(); ++i) {
            text += char(words[i] & 0xFF);
            text += char(words[i] >> 8);
        }
        return text.substr(0, length);
    }

    // The content area's cells drawn by the cell renderer on their own.
    static QImage RenderedCells()
    {
        QWidget *content = screenqt::ChildContent(kWindow);
        const ScreenWinRecord &r = SCREEN_Windows[kWindow];
        // A QImage made from a size starts with undefined pixels, so rows below the painted grid
        // hold nothing to compare. ExpectCellsIn stops at lines * cellHeight for that reason.
        QImage image(content->size(), QImage::Format_RGB32);
        QPainter painter(&image);
        // CellSize takes the height before the width; both are int, so swapping them would compile
        // and draw a wrong grid.
        screenqt::RenderCells(painter, SCREEN_Reader().Grid(kWindow),
                              screenqt::CellSize{int(r.cellHeight), int(r.cellWidth)}, r.fontPreset,
                              QRect(0, 0, int(r.columns), int(r.lines)), kWindow);
        return image;
    }

    // Every pixel of the content area in the written image matches the
    // cells as the renderer draws them; the text makes them differ.
    static void ExpectCellsIn(const QImage &written)
    {
        QWidget *outer = screenqt::ChildWidget(kWindow);
        QWidget *content = screenqt::ChildContent(kWindow);
        // The written image covers the whole window, borders included. Sizes must agree before the
        // pixel loop, since the content's offset within the window is used to index into the
        // image. A file that could not be read gives a null image and stops here too.
        ASSERT_EQ(written.size(), outer->size());
        QImage cells = RenderedCells();
        QPoint at = content->mapTo(outer, QPoint(0, 0));
        int differing = 0, dark = 0;
        for (int y = 0; y < int(SCREEN_Windows[kWindow].lines * SCREEN_Windows[kWindow].cellHeight); ++y)
            for (int x = 0; x < cells.width(); ++x) {
                // The mask drops the top byte, because formats differ in what they keep as alpha
                // while the colours are equal.
                QRgb want = cells.pixel(x, y) & 0xFFFFFF, got = written.pixel(at.x() + x, at.y() + y) & 0xFFFFFF;
                differing += want != got;
                // Counts dark pixels in the expected picture. Without this, two blank images would
                // match perfectly and the test would pass with no text drawn.
                dark += qGray(want) < 128;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(dark, 50) << "the cells' text is in the image";
    }

    // A new fixture object is made for each test and the directory is deleted with it, so a test
    // may check the exact list of files it left behind.
    QTemporaryDir dir;
};

// Reads four bytes as a little-endian number: 36 00 00 00 (hex) gives 54. The uint8_t casts matter
// where char is signed, since a byte of 0x80 or more would otherwise spread its sign over the
// upper bits.
uint32_t U32(const QByteArray &b, int at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

TEST_F(WindowScreenshotTest, CoreRequestWritesTheWindowAsBmpAndPng)
{
    struct Case {
        const char *file, *type, *format;
    };
    // The lower-case type shows that the type's case does not matter. The first case must stay,
    // because the byte checks after the loop read shot.bmp.
    const Case cases[] = {{"shot.bmp", "BMP", "bmp"}, {"shot.png", "PNG", "png"}, {"lower.png", "png", "png"}};
    for (const Case &c : cases) {
        posted.clear();
        std::vector<uint16_t> answer = Request(Path(c.file), c.type);
        EXPECT_EQ(answer, std::vector<uint16_t>({0x620C, 0x0A00, 0})) << c.file << ": empty answer, success";
        QImageReader reader(Path(c.file));
        EXPECT_EQ(reader.format(), QByteArray(c.format)) << c.file;
        ExpectCellsIn(reader.read());
    }

    // The BMP's own bytes: file header, info header, 32-bit rows bottom-up.
    QFile file(Path("shot.bmp"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray b = file.readAll();
    QSize size = screenqt::ChildWidget(kWindow)->size();
    // Info header of 40 bytes plus 4 bytes per pixel; 32-bit rows need no padding. The file header
    // adds 14, so a 200 by 100 window makes a block of 80040 and a file of 80054 bytes, with
    // pixels starting at 14 + 40 = 54.
    uint32_t block = 40 + 4 * uint32_t(size.width() * size.height());
    EXPECT_EQ(b.left(2), QByteArray("BM"));
    EXPECT_EQ(U32(b, 2), block + 14);
    EXPECT_EQ(U32(b, 6), 0u);
    EXPECT_EQ(U32(b, 10), 54u);
    EXPECT_EQ(U32(b, 14), 40u);
    EXPECT_EQ(U32(b, 18), uint32_t(size.width()));
    // In a BMP a positive height means the bottom row is stored first.
    EXPECT_EQ(U32(b, 22), uint32_t(size.height()));
    // Two 16-bit fields read as one number: planes in the low half, bits per pixel in the high
    // half.
    EXPECT_EQ(U32(b, 26), 1u | 32u << 16) << "one plane, 32 bits";
    // The six remaining header fields are zero, among them compression and image size; the format
    // allows a zero size for uncompressed pixels.
    for (int at = 30; at < 54; at += 4)
        EXPECT_EQ(U32(b, at), 0u) << at;
    EXPECT_EQ(uint32_t(b.size()), block + 14);
}

// The core's request and its reading of the answer, through the real driver.
std::vector<int> coreAnswers;

TEST_F(WindowScreenshotTest, TheCoreHearsSuccessAndFailure)
{
    struct Case {
        QString path;
        const char *type;
        int answer;   // 1 saved, 0 not
    };
    const Case cases[] = {{Path("core.png"), "PNG", 1}, {Path("missing/core.png"), "PNG", 0}, {Path("core.gif"), "GIF", 0}};
    // The capability query a run starts with: the core knows a screen is there.
    DSP_InitDisplay();
    ASSERT_NE(DSP_HostProtocolVersion, 0);
    for (const Case &c : cases) {
        coreAnswers.clear();
        WIN_ClearEventQueue();
        HOST_CoreWaiting = 1; // the core waits again (its last wait ended with 0)
        // The steps follow the round trip: the request goes out, the pending work does the capture
        // and posts the answer, the core takes that record from its queue, and the dispatch calls
        // the callback with 1 or 0.
        DSP_HostDialogEx(c.path.toStdString().c_str(), c.type, 0, kWindow, [](int ok) { coreAnswers.push_back(ok); });
        SCREEN_RunPendingWork();
        WIN_TakeNextEvent();
        MAIN_DispatchEvent();
        EXPECT_EQ(coreAnswers, std::vector<int>{c.answer}) << c.path.toStdString();
        EXPECT_TRUE(WIN_QueueEmpty()) << "the core took the whole record";
        EXPECT_EQ(QFile::exists(c.path), c.answer == 1) << c.path.toStdString();
    }
}

TEST_F(WindowScreenshotTest, FrameIsCapturedForWindow255)
{
    Request(Path("frame.bmp"), "BMP", 255);
    QImage image(Path("frame.bmp"));
    EXPECT_EQ(image.size(), frame.window->size());
    // Grabbed after the file was written, so the comparison relies on the frame looking the same
    // as at the capture.
    QImage grabbed = frame.window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    // Samples one pixel in 7 in both directions, about a 49th of the frame. An unreadable file
    // gives a 0 by 0 image: the loops do nothing and the size check above fails.
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            differing += (image.pixel(x, y) & 0xFFFFFF) != (grabbed.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(differing, 0);
}

TEST_F(WindowScreenshotTest, OtherTypesFollowTheInstalledWriters)
{
    struct Case {
        const char *file, *type;
        int error;           // 0: written
        const char *format;  // as a reader sees it
    };
    // The written cases need Qt's JPEG and TIFF plugins at run time. JPEG is lossy, so the size is
    // compared and not the pixels. Code 2 means there is no writer for the type.
    const Case cases[] = {
        {"shot.jpg", "JPG", 0, "jpeg"},
        {"shot.tif", "TIFF", 0, "tiff"},
        {"shot.gif", "GIF", 2, nullptr},   // Qt reads GIF but has no writer
        {"shot.xyz", "xyz", 2, nullptr},
        {"shot.none", "", 2, nullptr},
    };
    for (const Case &c : cases) {
        posted.clear();
        std::string answer = AnswerText(Request(Path(c.file), c.type));
        if (c.error == 0) {
            EXPECT_EQ(answer, "") << c.file;
            QImageReader reader(Path(c.file));
            EXPECT_EQ(reader.format(), QByteArray(c.format)) << c.file;
            EXPECT_EQ(reader.read().size(), screenqt::ChildWidget(kWindow)->size()) << c.file;
        } else {
            EXPECT_EQ(answer, "Failed to save screenshot to file [error:" + std::to_string(c.error) + "]") << c.file;
            EXPECT_FALSE(QFile::exists(Path(c.file))) << c.file;
        }
    }
}

TEST_F(WindowScreenshotTest, FailuresAnswerWithTheirCodeAndWriteNothing)
{
    struct Case {
        QString path;
        const char *type;
        uint8_t window;
        const char *answer;
    };
    // Code 3 is a file that cannot be created, here because its directory is missing, and it is
    // the same for both types. Code 1 is a window that is not open.
    const Case cases[] = {
        {Path("missing/shot.bmp"), "BMP", kWindow, "Failed to save screenshot to file [error:3]"},
        {Path("missing/shot.png"), "PNG", kWindow, "Failed to save screenshot to file [error:3]"},
        {Path("closed.bmp"), "BMP", 9, "Failed to save screenshot to file [error:1]"},
    };
    for (const Case &c : cases) {
        posted.clear();
        EXPECT_EQ(AnswerText(Request(c.path, c.type, c.window)), c.answer) << c.path.toStdString();
        EXPECT_FALSE(QFile::exists(c.path)) << c.path.toStdString();
    }
    EXPECT_TRUE(boxes.empty()) << "the core's requests show no box";
}

// The save dialog as the tests answer it.
struct Dialog {
    int kind = 0;
    ScreenDialogPath place;
    std::string title, extension;
    std::string answer;
};
Dialog dialog;

// Returns true even when the answer is left empty, which is how a test plays a cancelled dialog.
bool AnswerDialog(int kind, const ScreenDialogPath &place, const std::string &title, const std::string &extension,
                  uint8_t, std::string *result)
{
    dialog.kind = kind;
    dialog.place = place;
    dialog.title = title;
    dialog.extension = extension;
    *result = dialog.answer;
    return true;
}

TEST_F(WindowScreenshotTest, AskByteOrNoFileNameOpensTheSaveDialog)
{
    SCREEN_ChooserHook = AnswerDialog;
    dialog = Dialog{};
    dialog.answer = Path("chosen.png").toStdString();
    // The ask byte is 1, so the dialog opens although a name was given. The name reaches it
    // unchanged, wildcard included, and the picture goes to the path the dialog returns.
    EXPECT_EQ(AnswerText(Request(Path("sh*.png"), "PNG", kWindow, 1)), "");
    EXPECT_EQ(dialog.kind, 10);
    EXPECT_EQ(dialog.title, "Save Window Screenshot");
    EXPECT_EQ(dialog.place.directory, dir.path().toStdString() + "/");
    EXPECT_EQ(dialog.place.file, "sh*.png");
    EXPECT_EQ(dialog.extension, "png");
    EXPECT_EQ(QImageReader(Path("chosen.png")).format(), QByteArray("png"));

    // A request without a file name asks as well; a cancelled dialog is no
    // failure and writes nothing.
    dialog = Dialog{};
    posted.clear();
    // Here the ask byte is 0; a path that ends in a slash has no file name, and that alone opens
    // the dialog.
    EXPECT_EQ(AnswerText(Request(dir.path() + "/", "BMP")), "");
    EXPECT_EQ(dialog.kind, 10);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"chosen.png"}));
}

// The system menu's entries with their labels, the window command each
// posts, and the help command each posts in command-selection mode.
struct MenuEntryCase {
    int number;
    const char *label;
};
// Number 238 has no entry. The table's size, 15, is also the exact count of non-separator entries
// in a top-level window's menu, so a new entry needs a row here.
constexpr MenuEntryCase kMenuEntries[] = {
    {224, "Command &Line"}, {225, "&Freeze"}, {226, "&Print"}, {227, "Small Font"},
    {228, "Medium Font"}, {229, "Large Font"}, {230, "To Clipboard"}, {231, "Transparent"},
    {232, "Reset Position"}, {233, "Freeze Parameter"}, {234, "Store Command"}, {235, "Print all"},
    {236, "To Clipboard all"}, {237, "Window Screenshot to File..."}, {239, "Window Screenshot to Clipboard"},
};
struct EntryCodeCase {
    int number;
    int code;
};
// Codes are 224 less the number up to 231 (-7) and 225 less the number from 233 (-8), because 232
// takes no code. Entries 224 and 232 are missing since they post position events and are tested on
// their own.
constexpr EntryCodeCase kEntryCodes[] = {
    {225, -1}, {226, -2}, {227, -3}, {228, -4}, {229, -5},  {230, -6},
    {231, -7}, {233, -8}, {234, -9}, {235, -10}, {236, -11},
};
struct HelpCommandCase {
    int number, command;
};
// Covers the 15 entries, the two screenshot ones included. The three font sizes share help command
// 124.
constexpr HelpCommandCase kHelpCommands[] = {
    {224, 121}, {225, 122}, {226, 123}, {227, 124}, {228, 124}, {229, 124}, {230, 125},
    {231, 126}, {232, 127}, {233, 129}, {234, 130}, {235, 131}, {236, 132}, {237, 200}, {239, 201},
};

// Finds a system-menu entry by its number.
QAction *Entry(int number)
{
    QMenu *menu = screenqt::ChildSystemMenu(kWindow);
    if (!menu)
        return nullptr;
    // An action without data reads as 0, which is none of the numbers looked up, so separators and
    // entries without a number are passed over.
    for (QAction *a : menu->actions())
        if (a->data().toInt() == number)
            return a;
    return nullptr;
}

TEST_F(WindowScreenshotTest, SystemMenuHasTheWindowsEntries)
{
    const auto &cases = kMenuEntries;
    for (const MenuEntryCase &c : cases) {
        QAction *a = Entry(c.number);
        ASSERT_NE(a, nullptr) << c.number;
        EXPECT_EQ(a->text(), c.label);
    }
    // The system's own entries stay.
    EXPECT_GT(screenqt::ChildSystemMenu(kWindow)->actions().size(), int(std::size(cases)) + 1);
}

TEST_F(WindowScreenshotTest, EachEntryPostsItsWindowCommand)
{
    for (const EntryCodeCase &c : kEntryCodes) {
        posted.clear();
        Entry(c.number)->trigger();
        // Negative codes travel as 16-bit words: -1 arrives as 0xFFFF and -11 as 0xFFF5.
        EXPECT_EQ(Posted(0x6208), std::vector<std::vector<uint16_t>>({{0x6208, kWindow, uint16_t(c.code)}}))
            << c.number;
        EXPECT_TRUE(Posted(0x6207).empty()) << c.number;
    }

    // Command line: the window's position, then code 0.
    posted.clear();
    Entry(224)->trigger();
    QWidget *outer = screenqt::ChildWidget(kWindow);
    std::vector<std::vector<uint16_t>> placement;
    // Collects both record kinds in one list to check their order, which two separate Posted calls
    // would lose. Other records are ignored.
    for (const auto &r : posted)
        if (r[0] == 0x6207 || r[0] == 0x6208)
            placement.push_back(r);
    EXPECT_EQ(placement, std::vector<std::vector<uint16_t>>({{0x6207, kWindow, uint16_t(outer->x()),
                                                              uint16_t(outer->y()), 0},
                                                             {0x6208, kWindow, 0}}));
    EXPECT_TRUE(frame.edit->hasFocus()) << "the command line takes the focus";
    // Reset position: the position event with operation 8 alone.
    posted.clear();
    Entry(232)->trigger();
    EXPECT_TRUE(Posted(0x6208).empty());
    EXPECT_EQ(Posted(0x6207), std::vector<std::vector<uint16_t>>({{0x6207, kWindow, uint16_t(outer->x()),
                                                           uint16_t(outer->y()), 8}}));

    // Custom items 240 + n post 224 - (240 + n), up to the last window index.
    struct Custom {
        int number, result, code;
    };
    // 367 is 240 + 127, the last index, and posts 224 - 367 = -143. One past it, the number below
    // the first entry and the gap at 238 are refused with -1 and post nothing. The codes start at
    // -16, clear of the fixed entries' -1 to -11.
    const Custom custom[] = {{240, 0, -16}, {242, 0, -18}, {367, 0, -143}, {368, -1, 0}, {223, -1, 0}, {238, -1, 0}};
    for (const Custom &c : custom) {
        posted.clear();
        EXPECT_EQ(screenqt::SCREEN_ChildMenuCommand(c.number, kWindow), c.result) << c.number;
        if (c.result == 0)
            EXPECT_EQ(Posted(0x6208), std::vector<std::vector<uint16_t>>({{0x6208, kWindow, uint16_t(c.code)}}));
        else
            EXPECT_TRUE(Posted(0x6208).empty()) << c.number;
    }
}

TEST_F(WindowScreenshotTest, FontEntriesChangeTheCellSizeAndTheirCheck)
{
    struct Case {
        int number, preset;
        ScreenCellSize size;
    };
    // Presets are not in order of size: 0 is medium, 1 small, 2 large. Medium comes last because
    // the window starts with it, so every step here makes a real change.
    const Case cases[] = {{227, 1, SCREEN_Metrics.small}, {229, 2, SCREEN_Metrics.large},
                          {228, 0, SCREEN_Metrics.medium}};
    EXPECT_TRUE(Entry(228)->isChecked()) << "created at the medium size";
    for (const Case &c : cases) {
        Entry(c.number)->trigger();
        const ScreenWinRecord &r = SCREEN_Windows[kWindow];
        EXPECT_EQ(r.fontPreset, c.preset) << c.number;
        EXPECT_EQ(r.cellWidth, c.size.width) << c.number;
        EXPECT_EQ(r.cellHeight, c.size.height) << c.number;
        for (int number : {227, 228, 229})
            EXPECT_EQ(Entry(number)->isChecked(), number == c.number) << c.number << " " << number;
    }
}

TEST_F(WindowScreenshotTest, SelectionModePostsHelpCommandsInstead)
{
    SCREEN_ChooserHook = AnswerDialog;
    dialog = Dialog{};
    for (const HelpCommandCase &c : kHelpCommands) {
        // Set again in each round, because choosing an entry ends the mode.
        SCREEN_SelectionMode = true;
        posted.clear();
        Entry(c.number)->trigger();
        EXPECT_EQ(Posted(0x621C), std::vector<std::vector<uint16_t>>({{0x621C, uint16_t(c.command)}})) << c.number;
        EXPECT_TRUE(Posted(0x6208).empty() && Posted(0x6207).empty()) << c.number;
        EXPECT_FALSE(SCREEN_SelectionMode) << c.number;
    }
    // The screenshot entry would have reached AnswerDialog and left kind 10.
    EXPECT_EQ(dialog.kind, 0) << "no screenshot was taken";
    // Had the font entries acted, the last of them, 229, would have left preset 2.
    EXPECT_EQ(SCREEN_Windows[kWindow].fontPreset, 0) << "no font changed";
}

TEST_F(WindowScreenshotTest, ScreenshotEntriesWriteAFileOrTheClipboard)
{
    SCREEN_ChooserHook = AnswerDialog;
    dialog = Dialog{};
    dialog.answer = Path("menu.bmp").toStdString();
    Entry(237)->trigger();
    EXPECT_EQ(dialog.kind, 10);
    EXPECT_EQ(dialog.title, "Save Window Screenshot");
    EXPECT_TRUE(Posted(0x6208).empty()) << "no window command";
    ExpectCellsIn(QImage(Path("menu.bmp")));

    // Cleared first so that an image already on the clipboard cannot pass for the new one.
    QGuiApplication::clipboard()->clear();
    Entry(239)->trigger();
    ExpectCellsIn(QGuiApplication::clipboard()->image());
    EXPECT_TRUE(boxes.empty());

    // A failure shows the box with the path and the code.
    dialog.answer = Path("missing/menu.bmp").toStdString();
    Entry(237)->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, screenqt::BOX_ERROR);
    // Same code as the core's request gets for a missing directory, but the menu's text differs
    // and names the path, and it goes to a box instead of an answer record.
    EXPECT_EQ(boxes[0].text, "Failed to save image to file\n" + dialog.answer + "\n[error:3]");
    EXPECT_EQ(boxes[0].title, "Save Window Screenshot");
    EXPECT_FALSE(QFile::exists(Path("missing/menu.bmp")));
}

TEST_F(WindowScreenshotTest, EntryStatesFollowTheWindow)
{
    // The title state checks Freeze (bit 0), Command Line (bit 1, greyed),
    // Freeze Parameter (bit 2) and Transparent (bit 3).
    Send(Ops().B(44).B(kWindow).B(1 | 2 | 8).B(14));
    // A menu sends this signal just before it opens; emitting it lets the entries take on the
    // window's state without a popup. State 1 | 2 | 8 leaves bit 2 clear, so Freeze Parameter must
    // stay unchecked while the others are set.
    emit screenqt::ChildSystemMenu(kWindow)->aboutToShow();
    EXPECT_TRUE(Entry(225)->isChecked());
    EXPECT_TRUE(Entry(224)->isChecked());
    EXPECT_FALSE(Entry(224)->isEnabled());
    EXPECT_FALSE(Entry(233)->isChecked());
    EXPECT_TRUE(Entry(231)->isChecked());
    // Checked before minimising, so that the disabled state below is a change and not how the
    // entry started.
    EXPECT_TRUE(Entry(237)->isEnabled());
    EXPECT_TRUE(Entry(234)->isEnabled());

    // A minimised window cannot be captured.
    screenqt::ChildWidget(kWindow)->showMinimized();
    Pump();
    emit screenqt::ChildSystemMenu(kWindow)->aboutToShow();
    EXPECT_FALSE(Entry(237)->isEnabled());
    EXPECT_FALSE(Entry(239)->isEnabled());
}

// A top-level window has the same entries, in a menu of ours (the window
// manager's cannot be extended), and they do the same.
class TopLevelScreenshotTest : public WindowScreenshotTest {
protected:
    // The child's 0x0008 with 0x1000 added, which makes the window top-level. Tests of the base
    // fixture are not repeated for this class; just those declared with it run on such a window.
    uint16_t Kind() const override { return 0x1008; }
};

TEST_F(TopLevelScreenshotTest, TheMenuHasTheEntriesAndEachPostsItsCommand)
{
    ASSERT_TRUE(screenqt::ChildWidget(kWindow)->isWindow());
    QMenu *menu = screenqt::ChildSystemMenu(kWindow);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(screenqt::ChildSystemMenu(kWindow), menu) << "one menu for the window's life";
    int shown = 0;
    // An exact count works here because the menu holds nothing but the table's entries and
    // separators; the MDI child's menu also keeps the system's own.
    for (QAction *a : menu->actions())
        shown += !a->isSeparator();
    EXPECT_EQ(shown, int(std::size(kMenuEntries)));
    for (const MenuEntryCase &c : kMenuEntries) {
        ASSERT_NE(Entry(c.number), nullptr) << c.number;
        EXPECT_EQ(Entry(c.number)->text(), c.label);
    }
    for (const EntryCodeCase &c : kEntryCodes) {
        posted.clear();
        Entry(c.number)->trigger();
        EXPECT_EQ(Posted(0x6208), std::vector<std::vector<uint16_t>>({{0x6208, kWindow, uint16_t(c.code)}}))
            << c.number;
    }
    SCREEN_ChooserHook = AnswerDialog;
    dialog = Dialog{};
    for (const HelpCommandCase &c : kHelpCommands) {
        SCREEN_SelectionMode = true;
        posted.clear();
        Entry(c.number)->trigger();
        EXPECT_EQ(Posted(0x621C), std::vector<std::vector<uint16_t>>({{0x621C, uint16_t(c.command)}})) << c.number;
    }
    EXPECT_EQ(dialog.kind, 0) << "no screenshot was taken";
}

TEST_F(TopLevelScreenshotTest, ScreenshotEntriesNeedAWindowOnTheScreen)
{
    emit screenqt::ChildSystemMenu(kWindow)->aboutToShow();
    EXPECT_TRUE(Entry(237)->isEnabled());
    // This window is minimised on the desktop itself, not inside the frame's MDI area, so the
    // state reaches the menu by a different route than for the child window.
    screenqt::ChildWidget(kWindow)->showMinimized();
    Pump();
    emit screenqt::ChildSystemMenu(kWindow)->aboutToShow();
    EXPECT_FALSE(Entry(237)->isEnabled());
    EXPECT_FALSE(Entry(239)->isEnabled());
}

} // namespace
} // namespace screentest
