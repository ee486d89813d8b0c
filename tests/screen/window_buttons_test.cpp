// A character window's button row (op 39) and soft-button row (op 45): what
// each item makes and the words a press posts.
#include "tests/screen/screen_fixture.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

namespace screentest {
namespace {

using Words = std::vector<std::vector<uint16_t>>;

TEST(WindowButtonRows, ItemRolesWidthsAndWords)
{
    struct Case {
        uint8_t kind;
        ScreenRowRole role;
        int width; // of B = 60
    } cases[] = {
        {0, ScreenRowRole::Button, 60},        {1, ScreenRowRole::Button, 60},
        {2, ScreenRowRole::Button, 60},        {3, ScreenRowRole::LabelAndEdit, 60},
        {4, ScreenRowRole::Status, 60},        {5, ScreenRowRole::Status, 60},
        {6, ScreenRowRole::Button, 20},        {7, ScreenRowRole::Button, 40},
        {8, ScreenRowRole::Label, 60},         {9, ScreenRowRole::Level, 60},
        {10, ScreenRowRole::SecondStatus, 60}, {11, ScreenRowRole::Button, 75},
        {12, ScreenRowRole::Button, 90},       {13, ScreenRowRole::Button, 60},
        {127, ScreenRowRole::Button, 60},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SCREEN_RowRole(c.kind), c.role) << int(c.kind);
        EXPECT_EQ(SCREEN_RowButtonWidth(c.kind, 60), c.width) << int(c.kind);
    }
    EXPECT_EQ(SCREEN_RowItemWord(768), 0x8000);
    EXPECT_EQ(SCREEN_RowItemWord(770), 0x8002) << "the third button";
    EXPECT_EQ(SCREEN_RowItemWord(817), 0x8031) << "the fiftieth";
    EXPECT_EQ(SCREEN_RowItemWord(1023), 0x80FF) << "the status item";
}

TEST(WindowButtonRows, FiftyButtonsKeptFieldsBeyondThemToo)
{
    std::vector<uint32_t> flags;
    std::vector<std::string> texts;
    for (int i = 0; i < 51; ++i) {
        flags.push_back(i == 2 ? 0x81 : 1);
        texts.push_back("b" + std::to_string(i));
    }
    flags.push_back(4);
    texts.push_back("status");
    flags.push_back(0);
    std::vector<ScreenRowItem> items = SCREEN_RowItems(flags, texts);
    ASSERT_EQ(items.size(), 51u) << "50 buttons, the 51st left out, the status item kept";
    EXPECT_EQ(items[49].text, "b49");
    EXPECT_EQ(items[50].kind, 4);
    EXPECT_TRUE(items[2].disabled);
    EXPECT_EQ(items[2].kind, 1);
    EXPECT_EQ(SCREEN_RowItems({1, 0, 1}, {"a", "", "b"}).size(), 1u) << "a 0 ends the items";
}

class WindowRowsTest : public ScreenTest {
protected:
    static constexpr int kWindow = 4;
    void SetUp() override
    {
        ScreenTest::SetUp();
        Send(CreateWindowOps({.index = kWindow}));
        Pump();
        posted.clear();
    }
    // Widens or narrows the window until its soft-button row is this wide.
    static int SoftRowWidth(int width)
    {
        QWidget *row = screenqt::ChildSoftButtonRowWidget(kWindow);
        QWidget *window = screenqt::ChildWidget(kWindow);
        for (int tries = 0; tries < 3 && row->width() != width; ++tries) {
            window->resize(window->width() + width - row->width(), window->height());
            Pump();
        }
        return row->width();
    }
    QPushButton *RowButton(uint16_t id)
    {
        QWidget *row = screenqt::ChildButtonRowWidget(kWindow);
        return row ? row->findChild<QPushButton *>(QString("KV7ROW%1").arg(id)) : nullptr;
    }
};

// Op 39: {flags, two bytes, text} ... 0.
Ops RowOp(int window, const std::vector<std::pair<uint8_t, std::string>> &items)
{
    Ops ops;
    ops.B(39).B(uint8_t(window));
    for (const auto &[flags, text] : items)
        ops.B(flags).W(0).T(text);
    ops.B(0);
    return ops;
}

TEST_F(WindowRowsTest, RowButtonsPostTheirItemWords)
{
    Send(RowOp(kWindow, {{1, "[:on]One"}, {6, "Two"}, {1 | 0x80, "Three"}, {1, "Four"}, {5, "state"}, {9, "\x65\x01\x01"}}));
    Pump();
    ASSERT_NE(RowButton(768), nullptr);
    EXPECT_EQ(RowButton(768)->text(), "One");
    EXPECT_EQ(RowButton(769)->width(), SCREEN_RowButtonWidth(6, screenqt::frame.metrics.softkeyWidth));
    EXPECT_FALSE(RowButton(770)->isEnabled());
    QTest::mouseClick(RowButton(771), Qt::LeftButton);
    QTest::mouseClick(RowButton(1023), Qt::LeftButton);
    EXPECT_EQ(Posted(SCREEN_EV_BUTTON), Words({{SCREEN_EV_BUTTON, kWindow, 0x8003}, {SCREEN_EV_BUTTON, kWindow, 0x80FF}}));
    EXPECT_TRUE(RowButton(1023)->font().bold()) << "kind 5 is the bold status item";
    auto *level = screenqt::ChildButtonRowWidget(kWindow)->findChild<QProgressBar *>("KV7ROWLEVEL");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->value(), 100);

    // In command-selection mode a press posts nothing.
    posted.clear();
    SCREEN_SelectionMode = true;
    QTest::mouseClick(RowButton(768), Qt::LeftButton);
    EXPECT_TRUE(Posted(SCREEN_EV_BUTTON).empty());
    SCREEN_SelectionMode = false;

    // A new row replaces the old one.
    Send(RowOp(kWindow, {{1, "Only"}}));
    Pump();
    EXPECT_EQ(RowButton(768)->text(), "Only");
    EXPECT_EQ(RowButton(769), nullptr);
}

// The core sends a window's status text and level alone when only they
// changed: the buttons stay, each status kind keeps its place, and a row
// with buttons starts over.
TEST(WindowButtonRows, StatusItemsAloneChangeOnlyThemselves)
{
    std::vector<ScreenRowItem> buttons, status;
    auto texts = [](const std::vector<ScreenRowItem> &items) {
        std::string out;
        for (const ScreenRowItem &i : items)
            out += std::to_string(i.kind) + ":" + i.text + " ";
        return out;
    };
    const struct {
        std::vector<ScreenRowItem> sent;
        const char *shown;
    } steps[] = {
        {{{2, false, "Init"}, {2, false, "Hold"}}, "2:Init 2:Hold "},
        {{{10, false, " auto"}}, "2:Init 2:Hold 10: auto "},
        {{{9, false, "\x05"}}, "2:Init 2:Hold 10: auto 9:\x05 "},
        {{{10, false, " HOLD"}}, "2:Init 2:Hold 10: HOLD 9:\x05 "},
        {{{2, false, "Only"}, {4, false, "state"}}, "2:Only 4:state "},
        {{{4, false, "next"}, {10, false, "x"}}, "2:Only 4:next 10:x "},
        {{{3, false, "used:"}}, "3:used: "},
    };
    for (const auto &s : steps)
        EXPECT_EQ(texts(SCREEN_MergeRowItems(&buttons, &status, s.sent)), s.shown) << s.shown;
}

TEST_F(WindowRowsTest, AStatusTextAloneKeepsTheButtons)
{
    Send(RowOp(kWindow, {{2, "Init"}, {2, "Hold"}}));
    Pump();
    Send(RowOp(kWindow, {{10, " auto"}}));
    Pump();
    ASSERT_NE(RowButton(768), nullptr);
    EXPECT_EQ(RowButton(768)->text(), "Init");
    EXPECT_EQ(RowButton(769)->text(), "Hold");
    ASSERT_NE(RowButton(1023), nullptr);
    EXPECT_EQ(RowButton(1023)->text(), " auto");
}

TEST_F(WindowRowsTest, SoftButtonsPostKindFourValuesByIndex)
{
    Ops ops;
    ops.B(45).B(kWindow).B(1).T("A&B").B(0x81).T("off").B(1).T("third").B(0);
    Send(ops);
    Pump();
    QWidget *row = screenqt::ChildSoftButtonRowWidget(kWindow);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isVisible());
    auto *first = row->findChild<QPushButton *>("KV7SOFT0");
    EXPECT_EQ(first->text(), "A&&B");
    EXPECT_FALSE(row->findChild<QPushButton *>("KV7SOFT1")->isEnabled());
    EXPECT_FALSE(row->findChild<QPushButton *>("KV7SOFT3")->isVisible());
    QTest::mouseClick(row->findChild<QPushButton *>("KV7SOFT2"), Qt::LeftButton);
    EXPECT_EQ(Posted(SCREEN_EV_FIELD_VALUE), Words({{SCREEN_EV_FIELD_VALUE, kWindow, 0, 0, 4, 2}}));
    posted.clear();
    SCREEN_SelectionMode = true;
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_EQ(Posted(SCREEN_EV_PICK), Words({{SCREEN_EV_PICK, kWindow, 0x8100}}));
    // No labels: the row goes.
    Send(Ops().B(45).B(kWindow).B(0));
    EXPECT_FALSE(row->isVisible());
}

// A soft-button row shows as many whole buttons as its room holds, side by
// side and never over each other; the rest come back when the window widens.
// The room is the row less a scroll bar's width for the corner.
TEST_F(WindowRowsTest, SoftButtonsThatDoNotFitAreHiddenNotSqueezed)
{
    Ops ops;
    ops.B(45).B(kWindow);
    for (int i = 0; i < 32; ++i)
        ops.B(1).T("k" + std::to_string(i));
    ops.B(0);
    Send(ops);
    Pump();
    QWidget *row = screenqt::ChildSoftButtonRowWidget(kWindow);
    ASSERT_TRUE(row && screenqt::ChildWidget(kWindow));
    const int s = screenqt::frame.metrics.softkeyWidth;
    const int corner = row->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    auto button = [&](int i) { return row->findChild<QPushButton *>(QString("KV7SOFT%1").arg(i)); };
    const struct {
        int width;
        int shown;
    } cases[] = {
        {32 * s + corner, 32},     // all fit
        {32 * s + corner - 1, 31}, // one pixel short: the last goes
        {5 * s + corner, 5},       // narrow
        {32 * s + corner + 400, 32},
        {12 * s + corner - 1, 11},
        {40 * s + corner, 32},     // widened again: every label back
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        ASSERT_EQ(SoftRowWidth(c.width), c.width);
        int shown = 0;
        for (int i = 0; i < 50; ++i) {
            QPushButton *b = button(i);
            ASSERT_NE(b, nullptr);
            if (!b->isVisibleTo(row))
                continue;
            ++shown;
            EXPECT_LT(i, c.shown) << "only the first ones show";
            EXPECT_EQ(b->width(), s);
            EXPECT_EQ(b->x(), i * s) << "side by side from the left";
            EXPECT_LE(b->geometry().right(), row->width() - corner - 1) << "whole, inside the row";
            for (int j = 0; j < i; ++j) {
                if (button(j)->isVisibleTo(row)) {
                    EXPECT_FALSE(b->geometry().intersects(button(j)->geometry())) << i << " over " << j;
                }
            }
        }
        EXPECT_EQ(shown, c.shown);
        // The last one shown still posts its index.
        posted.clear();
        QTest::mouseClick(button(c.shown - 1), Qt::LeftButton);
        EXPECT_EQ(Posted(SCREEN_EV_FIELD_VALUE), Words({{SCREEN_EV_FIELD_VALUE, kWindow, 0, 0, 4, uint16_t(c.shown - 1)}}));
    }

    // Fewer labels than room: only the labelled ones; a tiny row keeps one.
    Send(Ops().B(45).B(kWindow).B(1).T("a").B(1).T("b").B(0));
    Pump();
    EXPECT_TRUE(button(1)->isVisibleTo(row));
    EXPECT_FALSE(button(2)->isVisibleTo(row));
    ASSERT_EQ(SoftRowWidth(30), 30);
    EXPECT_TRUE(button(0)->isVisibleTo(row)) << "a row 30 pixels wide still shows one";
    EXPECT_FALSE(button(1)->isVisibleTo(row));
}

// Fifty labels in a very wide window: all fifty, none more.
TEST_F(WindowRowsTest, AWideWindowShowsAtMostFiftySoftButtons)
{
    Ops ops;
    ops.B(45).B(kWindow);
    for (int i = 0; i < 50; ++i)
        ops.B(1).T("k" + std::to_string(i));
    ops.B(0);
    Send(ops);
    Pump();
    QWidget *row = screenqt::ChildSoftButtonRowWidget(kWindow);
    ASSERT_NE(row, nullptr);
    const int s = screenqt::frame.metrics.softkeyWidth;
    ASSERT_EQ(SoftRowWidth(60 * s), 60 * s);
    int shown = 0;
    for (QPushButton *b : row->findChildren<QPushButton *>())
        shown += b->isVisibleTo(row) ? 1 : 0;
    EXPECT_EQ(shown, 50);
}

} // namespace
} // namespace screentest
