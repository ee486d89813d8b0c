// The whole road of a typed command with the real core behind the real
// widgets: the core starts its window system against the frame, waits for
// input in its own message-loop wait, the keys arrive during that wait, the
// core runs the line, and its answer (message line, softkeys) shows in the
// command window.
#include "tests/screen/core_screen_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QImage>
#include <QTimer>

#include <algorithm>

// Of help/help.h, whose names clash with Qt's keywords.
void HELP_SetDirectory(const char *directory);
void HELP_OpenArchive();
void HELP_CloseArchive();

namespace screentest {
namespace {

using screenqt::frame;

class TypedLineTest : public CoreScreenTest {
protected:
    void BeforeScreenSizeRequest() override
    {
        // Room for fewer keys than the base mode has commands.
        const screenqt::CommandMetrics &m = frame.metrics;
        frame.command->resize(8 * (m.softkeyWidth + m.softkeyGap) + 2, frame.command->height());
    }

    // The labels as shown, blanks around them cut.
    static std::vector<std::string> SoftkeyLabels()
    {
        std::vector<std::string> labels;
        for (QPushButton *key : frame.softkeys)
            labels.push_back(key->text().trimmed().toStdString());
        return labels;
    }
};

TEST_F(TypedLineTest, TheCoreRunsTheTypedLineAndItsAnswerShows)
{
    // Before anything is typed the core has filled the softkeys the command
    // window shows, with "other" and "previous" in the last two.
    int visible = frame.visibleSoftkeys;
    ASSERT_EQ(visible, 8);
    std::vector<std::string> labels = SoftkeyLabels();
    for (int i = 0; i < visible; ++i)
        EXPECT_FALSE(labels[size_t(i)].empty()) << "softkey " << i;
    EXPECT_EQ(labels[size_t(visible - 2)], "other");
    EXPECT_EQ(labels[size_t(visible - 1)], "previous");
    EXPECT_TRUE(labels[size_t(visible)].empty()) << "no more labels than keys shown";

    TypeWhileTheCoreWaits("PRINT \"hello \" 1+2");
    EXPECT_EQ(screenqt::MessageLineText().trimmed(), "hello 3");
    EXPECT_FALSE(frame.messageStale);
    EXPECT_TRUE(frame.edit->text().isEmpty());
    EXPECT_EQ(SoftkeyLabels(), labels) << "the softkeys stay shown after Enter";
    EXPECT_TRUE(frame.softkeys[0]->isEnabled());

    TypeWhileTheCoreWaits("FOO");
    // The unknown command's message (its key where no message archive is
    // loaded, as here).
    QString message = screenqt::MessageLineText();
    EXPECT_TRUE(message.contains("Unknown command") || message.contains("CBF_INVCOMM")) << message.toStdString();
    EXPECT_FALSE(frame.messageStale);
    EXPECT_EQ(SoftkeyLabels(), labels);

    // Pasted lines go as one multi-line event and an empty line with key
    // code 1, which blanks the softkeys: the core sends them again at once.
    QGuiApplication::clipboard()->setText("PRINT \"a\"\nPRINT \"b\"\n");
    QTimer::singleShot(0, frame.edit, [] { QTest::keyClick(frame.edit, Qt::Key_V, Qt::ControlModifier); });
    WaitAsTheCore(200);
    EXPECT_EQ(SoftkeyLabels(), labels);
    EXPECT_TRUE(frame.softkeys[0]->isEnabled());
    EXPECT_FALSE(frame.messageStale);
}

TEST_F(TypedLineTest, TheCoreFillsAsManySoftkeysAsTheCommandWindowShows)
{
    // A narrower command window shows fewer keys; the next pass of the
    // message loop tells the core, which moves "other" and "previous" into
    // the last two.
    const screenqt::CommandMetrics &m = frame.metrics;
    frame.command->resize(6 * (m.softkeyWidth + m.softkeyGap) + 2, frame.command->height());
    ASSERT_EQ(frame.visibleSoftkeys, 6);
    WaitAsTheCore(0);
    std::vector<std::string> labels = SoftkeyLabels();
    EXPECT_EQ(labels[4], "other");
    EXPECT_EQ(labels[5], "previous");
}

// A new message replaces the whole line: a shorter text after a longer one
// leaves nothing of it behind, and the row after the text takes the
// background of the message's kind (the error colour after an error), with
// no box of another colour in it.
TEST_F(TypedLineTest, AShorterMessageClearsTheWholeLine)
{
    struct Step {
        const char *typed;
        const char *shown; // empty: an error, whose text depends on the archive
    };
    const Step steps[] = {
        {"PRINT \"Hello 7777777777\"", "Hello 7777777777"},
        {"PRINT \"ab\"", "ab"},
        {"PRINT 1+", ""},
    };
    QColor previousBackground;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.typed);
        TypeWhileTheCoreWaits(step.typed);
        QString text = screenqt::MessageLineText();
        if (*step.shown != '\0') {
            EXPECT_EQ(text.toStdString(), step.shown);
        }
        QImage image = frame.message->grab().toImage();
        const int y = image.height() / 2;
        const QColor background = image.pixelColor(0, y);
        // From two cells after the text up to the end of the line.
        const int from = 2 + (int(text.size()) + 2) * screenqt::fonts.message.size.width;
        int differing = 0;
        for (int x = from; x < image.width(); ++x)
            differing += image.pixelColor(x, y) != background;
        EXPECT_LT(from, image.width());
        EXPECT_EQ(differing, 0) << "background " << background.name().toStdString();
        if (*step.shown == '\0') {
            EXPECT_NE(background, previousBackground) << "an error has a background of its own";
        }
        previousBackground = background;
    }
}

// After a typed line's error the edit's caret stands before the character
// the error names, and the message line's marker stands under that
// character as the command line draws it (its font, its left edge), near
// the start of the line and far along it.
TEST_F(TypedLineTest, TheErrorMarkerStandsUnderTheFaultyCharacter)
{
    // The message texts (and with them the marker) come from the archive
    // the build writes.
    HELP_SetDirectory((std::string(KV7_BINARY_DIR) + "/system/pdf/").c_str());
    HELP_OpenArchive();
    struct CloseArchive {
        ~CloseArchive()
        {
            HELP_CloseArchive();
            HELP_SetDirectory(nullptr);
        }
    } closeArchive;
    const std::string lines[] = {
        "PRINT (*3)",
        "PRINT 1+2+3+4+5+6+7+8+9+10+11+12+13+14+15+16+17+(*3)+1",
    };
    for (const std::string &line : lines) {
        SCOPED_TRACE(line);
        frame.edit->clear();
        TypeWhileTheCoreWaits(QString::fromStdString(line));
        const int faulty = int(line.find('*'));
        ASSERT_EQ(frame.edit->text().toStdString(), line);
        EXPECT_EQ(frame.edit->cursorPosition(), faulty);
        // Where the command line shows the faulty character, in the message
        // line's coordinates.
        const QRect caret = frame.edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const int half = QFontMetrics(frame.edit->font()).horizontalAdvance(QLatin1Char('*')) / 2;
        const int expected =
            frame.message->mapFromGlobal(frame.edit->mapToGlobal(QPoint(caret.center().x() + half, 0))).x();
        // The marker is the leftmost thing drawn: the text follows it.
        QImage image = frame.message->grab().toImage();
        const QColor background = image.pixelColor(0, image.height() / 2);
        int first = -1, last = -1;
        for (int x = 0; x < image.width() && (last < 0 || x <= last + 1); ++x) {
            bool ink = false;
            for (int y = 0; y < image.height(); ++y)
                ink = ink || image.pixelColor(x, y) != background;
            if (ink && first < 0)
                first = x;
            if (ink)
                last = x;
        }
        ASSERT_GE(first, 0);
        EXPECT_NEAR((first + last) / 2, expected, 3) << first << ".." << last << " "
                                                     << screenqt::MessageLineText().toStdString();
    }
}

// A window only as wide as its content (the clock's twelve columns) still
// shows its whole title: the caption's style cuts nothing.
TEST_F(TypedLineTest, TheClockWindowShowsItsWholeTitle)
{
    TypeWhileTheCoreWaits("DATE");
    QMdiSubWindow *clock = nullptr;
    for (QMdiSubWindow *sub : frame.mdi->subWindowList())
        if (sub->windowTitle() == "::DATE")
            clock = sub;
    ASSERT_NE(clock, nullptr);
    QStyleOptionTitleBar option;
    option.initFrom(clock);
    option.text = clock->windowTitle();
    option.titleBarFlags = clock->windowFlags();
    option.subControls = QStyle::SC_All;
    option.rect = QRect(0, 0, clock->width(), clock->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, clock));
    const int label =
        clock->style()->subControlRect(QStyle::CC_TitleBar, &option, QStyle::SC_TitleBarLabel, clock).width();
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    // Fusion, the style of these tests, keeps 14 pixels of the label free.
    EXPECT_EQ(QFontMetrics(font).elidedText(option.text, Qt::ElideRight, label - 14), option.text);
}

// The text the host holds for a window's cells, one line per row, blanks at
// the ends cut; cells never sent read as blanks.
std::vector<std::string> WindowText(int index)
{
    std::vector<std::string> lines = HostGridText(index);
    for (std::string &line : lines) {
        line.erase(line.find_last_not_of(' ') + 1);
        line.erase(0, line.find_first_not_of(' '));
    }
    return lines;
}

// The core sends a new window no cells until the host reports the part of
// it that it has to paint; the host reports it when the window is first
// painted. The window's first draw is a full one, also for kinds that
// otherwise draw only what changed (page list, clock). Each window opens
// while the ones before it are still open.
TEST_F(TypedLineTest, NewCharacterWindowsShowTheirCells)
{
    struct Case {
        const char *opens;   // the command that opens the window
        const char *then;    // a command run after it, or null
        const char *shows;   // a text one of its lines holds
    };
    const Case cases[] = {
        {"AREA", "PRINT 42", "42"},
        {"AREA.List", nullptr, "A000"},
        {"WINPAGE.List", nullptr, "P000"},
        {"DATE", nullptr, ":"},
    };
    for (const Case &c : cases) {
        std::vector<int> before = LiveWindows();
        TypeWhileTheCoreWaits(c.opens);
        if (c.then)
            TypeWhileTheCoreWaits(c.then);
        std::vector<int> after = LiveWindows();
        ASSERT_EQ(after.size(), before.size() + 1) << c.opens << ": one window more";
        int index = -1;
        for (int i : after)
            if (std::find(before.begin(), before.end(), i) == before.end())
                index = i;
        // A few more steps of the main loop: the windows draw their cells,
        // the screen update sends what the host asked for.
        for (int pass = 0; pass < 3; ++pass) {
            WIN_UpdateScreenTick();
            WaitAsTheCore(20);
        }
        std::vector<std::string> text = WindowText(index);
        bool found = std::any_of(text.begin(), text.end(),
                                 [&c](const std::string &line) { return line.find(c.shows) != std::string::npos; });
        std::string all;
        for (const std::string &line : text)
            all += line + "|";
        EXPECT_TRUE(found) << c.opens << " shows \"" << all << "\"";
        // And the widget paints them: more than the background colour.
        QImage image = screenqt::ChildContent(index)->grab().toImage();
        QColor first = image.pixelColor(0, 0);
        bool inked = false;
        for (int y = 0; y < image.height() && !inked; ++y)
            for (int x = 0; x < image.width() && !inked; ++x)
                inked = image.pixelColor(x, y) != first;
        EXPECT_TRUE(inked) << c.opens << ": the area is painted blank";
    }
}


class OpenedWindowTest : public TypedLineTest {
protected:
    // Opens a window by its command and lets it draw; returns its index.
    static int OpenAndDraw(const char *command) { return OpenWindow({command}, 3); }
};

// Small windows open with every row they announce visible: the clock's two
// rows (date and time) fit without scroll bars, the lists show their rows
// beside their bars.
TEST_F(OpenedWindowTest, SmallWindowsShowAllTheirAnnouncedRows)
{
    struct Case {
        const char *opens;
        int row;            // a row that must be visible, with
        const char *shows;  // a text it holds
    };
    const Case cases[] = {
        {"DATE", 1, ":"},
        {"AREA.List", 1, "A000"},
        {"WINPAGE.List", 0, "P000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opens);
        int index = OpenAndDraw(c.opens);
        ASSERT_GE(index, 0);
        const ScreenWinRecord &r = SCREEN_Windows[size_t(index)];
        QWidget *content = screenqt::ChildContent(index);
        EXPECT_EQ(content->height(), int(r.heightCells * r.cellHeight));
        // Wider only where the window's whole title needs the room (the clock).
        EXPECT_GE(content->width(), int(r.widthCells * r.cellWidth));
        std::vector<std::string> text = WindowText(index);
        ASSERT_GT(text.size(), size_t(c.row));
        EXPECT_NE(text[size_t(c.row)].find(c.shows), std::string::npos) << text[size_t(c.row)];
    }
    // The clock: 15 columns by 2 rows, no bars.
    const ScreenWinRecord &clock = SCREEN_Windows[0];
    EXPECT_EQ(clock.widthCells, 15u);
    EXPECT_EQ(clock.heightCells, 2u);
    EXPECT_EQ(clock.scrollOptions & 3, 0u);
}

// With its page collapsed the page list has one line; the rows below it are
// blanks in colour 0 (the window's ground), whatever colour the output
// before it left: no lines across the empty rows.
TEST_F(OpenedWindowTest, ThePageListClearsItsEmptyRowsInColourZero)
{
    OpenAndDraw("AREA.List");
    OpenAndDraw("DATE");
    int index = OpenAndDraw("WINPAGE.List");
    ASSERT_GE(index, 0);
    const screen::ReadGrid *grid = SCREEN_Reader().FindGrid(index);
    const ScreenWinRecord &r = SCREEN_Windows[size_t(index)];
    ASSERT_NE(grid, nullptr);
    ASSERT_GE(grid->rows, int(r.heightCells));
    for (int row = 1; row < int(r.heightCells); ++row)
        for (int col = 0; col < int(r.widthCells); ++col) {
            const screen::ReadCell *cell = grid->Find(col, row);
            ASSERT_TRUE(cell && cell->written) << col << "," << row;
            EXPECT_EQ(cell->ch, ' ') << col << "," << row;
            EXPECT_EQ(cell->attr, 0u) << col << "," << row;
        }
    // And the painted rows: every empty cell is the ground of the blanks
    // after the page's name, its bottom pixel row too.
    QImage image = screenqt::ChildContent(index)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int cw = int(r.cellWidth), ch = int(r.cellHeight);
    const QRgb ground = image.pixel(int(r.widthCells - 1) * cw + cw / 2, ch / 2);
    for (int row = 1; row < int(r.heightCells); ++row)
        for (int col = 0; col < int(r.widthCells); col += 3)
            for (int y : {ch / 2, ch - 1})
                EXPECT_EQ(image.pixel(col * cw + cw / 2, row * ch + y), ground) << col << "," << row;
}

} // namespace
} // namespace screentest
