// A character window's button row (op 39) and soft-button row (op 45): what
// each item makes and the words a press posts.
#include "tests/screen/screen_fixture.h"

#include "host/screen/qt/qt_window_buttons.h"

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

// How a row's width is shared, with a softkey 60 pixels wide (m = 20).
TEST(WindowButtonRows, LayoutSharesTheRowsWidth)
{
    using screenqt::RowButtonWidth;
    struct Case {
        const char *name;
        std::vector<int> preferred, current;
        int width;
        bool changed;
        std::vector<int> after;
    };
    const Case cases[] = {
        {"fills the width exactly", {60, 60, 40}, {60, 50, 40}, 150, false, {60, 50, 40}},
        {"wider, none narrower than preferred", {60, 60}, {60, 60}, 200, false, {60, 60}},
        {"narrower, none wider than m", {60, 60}, {20, 20}, 30, false, {20, 20}},
        {"narrower: shares", {60, 60, 60}, {60, 60, 60}, 150, true, {50, 50, 50}},
        {"a share at m stays shared", {60, 120}, {60, 120}, 60, true, {20, 40}},
        {"a share one below m is fixed at m", {60, 120}, {60, 120}, 59, true, {20, 39}},
        {"the second pass shares what is left", {20, 60, 60}, {20, 60, 60}, 100, true, {20, 40, 40}},
        {"wider: back to preferred, never past", {60, 60}, {30, 30}, 200, true, {60, 60}},
        {"wider: only the narrow one grows", {20, 60}, {20, 30}, 100, true, {20, 60}},
        {"far too narrow: every one at m", {60, 60, 60}, {60, 60, 60}, 10, true, {20, 20, 20}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RowButtonWidth> buttons;
        for (size_t i = 0; i < c.preferred.size(); ++i)
            buttons.push_back({c.preferred[i], c.current[i]});
        EXPECT_EQ(screenqt::SCREEN_LayoutButtonRow(buttons, c.width, 60), c.changed);
        std::vector<int> after;
        for (const RowButtonWidth &b : buttons)
            after.push_back(b.current);
        EXPECT_EQ(after, c.after);
    }
    std::vector<RowButtonWidth> none;
    EXPECT_FALSE(screenqt::SCREEN_LayoutButtonRow(none, 100, 60));
}

// A row button's label: the room is the width less 5, less 24 beside a
// picture; a label that does not fit moves to a smaller font (4 characters
// or more), beside a picture it then shows only the picture.
class ButtonLabelFitTest : public ScreenTest {};

TEST_F(ButtonLabelFitTest, LabelsFitTheirRoom)
{
    const QString label = "Configuration";
    auto width = [&](int font) { return QFontMetrics(screenqt::InterfaceFont(font)).horizontalAdvance(label); };
    const int normal = width(0);
    ASSERT_LT(width(3), normal);
    using screenqt::SCREEN_FitButtonLabelText;

    EXPECT_EQ(SCREEN_FitButtonLabelText(label, 100, false).room, 95);
    EXPECT_EQ(SCREEN_FitButtonLabelText(label, 100, true).room, 76);
    const struct {
        const char *name;
        QString text;
        int width;
        bool picture;
        int font;
        bool fits;
    } cases[] = {
        {"text: at the room", label, normal + 5, false, 0, true},
        {"text: one past", label, normal + 4, false, 1, true},
        {"picture: at the room", label, normal + 24, true, 0, true},
        {"picture: one past", label, normal + 24 - 1, true, 1, true},
        {"fits in no font: the last tried", label, 20, false, 3, false},
        {"no room: the normal font", label, 5, false, 0, false},
        {"three characters are only measured", "One", 10, false, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const screenqt::ButtonLabelFit fit = SCREEN_FitButtonLabelText(c.text, c.width, c.picture);
        EXPECT_EQ(fit.font, c.font);
        EXPECT_EQ(fit.fits, c.fits);
    }

    // Beside a picture: a label that fits is centred in the free room with
    // 3 pixels at the right; one that does not leaves only the picture.
    const screenqt::ButtonLabelFit fits = SCREEN_FitButtonLabelText("On", 100, true);
    ASSERT_TRUE(fits.fits);
    EXPECT_EQ(fits.leftMargin, (76 - fits.textWidth) / 2);
    EXPECT_EQ(fits.rightMargin, 3);
    const screenqt::ButtonLabelFit hidden = SCREEN_FitButtonLabelText(label, 30, true);
    ASSERT_FALSE(hidden.fits);
    EXPECT_EQ(hidden.room, 6);
    EXPECT_EQ(hidden.leftMargin, 4);
    EXPECT_EQ(hidden.rightMargin, 1000);
    EXPECT_EQ(SCREEN_FitButtonLabelText(label, 30, false).rightMargin, 0) << "no margins without a picture";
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
    // The same for the button row.
    static int ButtonRowWidth(int width)
    {
        QWidget *row = screenqt::ChildButtonRowWidget(kWindow);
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
    // Kind 12 is one and a half softkeys wide: room for the caption beside its picture.
    Send(RowOp(kWindow, {{12, "[:on]One"}, {6, "Two"}, {1 | 0x80, "Three"}, {1, "Four"}, {5, "state"}, {9, "\x65\x01\x01"}}));
    Pump();
    ASSERT_NE(RowButton(768), nullptr);
    ButtonRowWidth(10 * screenqt::frame.metrics.softkeyWidth);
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

// The row's controls are placed from the left in the order sent, side by
// side; a narrow row shares its width and a button whose width changed gets
// its label fitted again; widened, every button is back at its own width and
// the status item takes the rest, however long its text.
TEST_F(WindowRowsTest, ButtonRowPlacesItsControlsInOrderAndRefitsLabels)
{
    // The status is far longer than the row: it must not squeeze the buttons.
    Send(RowOp(kWindow, {{1, "Stop"}, {6, "Go"}, {12, "[:on]Enable"}, {4, "file: /a/rather/long/path/of/a/file/name.txt  |  mode: TEXT  |  line: 3"}}));
    Pump();
    QWidget *row = screenqt::ChildButtonRowWidget(kWindow);
    ASSERT_NE(row, nullptr);
    const int s = screenqt::frame.metrics.softkeyWidth;
    QPushButton *buttons[] = {RowButton(768), RowButton(769), RowButton(770), RowButton(1023)};
    for (QPushButton *b : buttons)
        ASSERT_NE(b, nullptr);
    const int wanted[] = {s, s / 3, 6 * s / 4};
    const int wide = 6 * s;
    ASSERT_EQ(ButtonRowWidth(wide), wide);
    int x = 0;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(buttons[i]->x(), x);
        EXPECT_EQ(buttons[i]->width(), wanted[i]);
        x += wanted[i];
    }
    EXPECT_EQ(buttons[0]->font().toString().toStdString(), screenqt::InterfaceFont(0).toString().toStdString());
    EXPECT_EQ(buttons[3]->x(), x) << "the status after the buttons";
    EXPECT_EQ(buttons[3]->geometry().right(), wide - 1) << "and to the row's end";

    // Narrow: shares, side by side in order, none below a third of a softkey.
    const int narrow = 2 * s;
    ASSERT_EQ(ButtonRowWidth(narrow), narrow);
    x = 0;
    for (QPushButton *b : buttons) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_EQ(b->x(), x);
        EXPECT_GE(b->width(), s / 3);
        x += b->width();
    }
    EXPECT_LT(buttons[0]->width(), s);
    const screenqt::ButtonLabelFit fit = screenqt::SCREEN_FitButtonLabelText("Stop", buttons[0]->width(), false);
    EXPECT_GT(fit.font, 0) << "the narrow width needs a smaller font";
    EXPECT_EQ(buttons[0]->font().toString().toStdString(), screenqt::InterfaceFont(fit.font).toString().toStdString()) << "refitted to its new width";
    EXPECT_EQ(buttons[0]->text(), "Stop");
    const screenqt::ButtonLabelFit picture = screenqt::SCREEN_FitButtonLabelText("Enable", buttons[2]->width(), true);
    EXPECT_EQ(buttons[2]->text(), picture.fits ? "Enable" : "") << "beside its picture whole or not at all";
    EXPECT_FALSE(buttons[2]->icon().isNull());

    // Widened again: each at its own width with its whole label.
    ASSERT_EQ(ButtonRowWidth(wide), wide);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(buttons[i]->width(), wanted[i]) << i;
    EXPECT_EQ(buttons[0]->font().toString().toStdString(), screenqt::InterfaceFont(0).toString().toStdString());
    EXPECT_EQ(buttons[2]->text(), "Enable");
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

// Soft-button labels follow the command window's softkey rules: a label
// longer than 5 characters wider than the softkey less 2 pixels moves to a
// narrower font and shows whole; one that fits no font is cut with an
// ellipsis inside its button; 5 characters or fewer keep the font.
TEST_F(WindowRowsTest, SoftButtonLabelsNarrowToShowWhole)
{
    const std::string longest = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    Ops ops;
    ops.B(45).B(kWindow);
    for (const char *label : {"SEPARATOR", "WWWWW", "WWWWWW", longest.c_str(), "Go"})
        ops.B(1).T(label);
    ops.B(0);
    Send(ops);
    Pump();
    QWidget *row = screenqt::ChildSoftButtonRowWidget(kWindow);
    ASSERT_NE(row, nullptr);
    auto button = [&](int i) { return row->findChild<QPushButton *>(QString("KV7SOFT%1").arg(i)); };
    const int room = screenqt::frame.metrics.softkeyWidth - 2;
    const QFont base = QApplication::font(button(0));
    auto ink = [](QPushButton *b) { return QFontMetrics(b->font()).horizontalAdvance(b->text()); };
    ASSERT_GT(QFontMetrics(base).horizontalAdvance("SEPARATOR"), room) << "the label needs a narrower font";
    ASSERT_GT(QFontMetrics(base).horizontalAdvance("WWWWW"), room);
    const struct {
        int button;
        const char *text;   // null: cut with an ellipsis
        bool narrowed;
    } cases[] = {
        {0, "SEPARATOR", true},
        {1, "WWWWW", false},   // 5 characters: never narrowed
        {2, "WWWWWW", true},   // 6 characters
        {3, nullptr, true},
        {4, "Go", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        QPushButton *b = button(c.button);
        if (c.text) {
            EXPECT_EQ(b->text().toStdString(), c.text);
        } else {
            EXPECT_TRUE(b->text().endsWith(QChar(0x2026))) << b->text().toStdString();
        }
        EXPECT_EQ(b->font().pointSizeF() < base.pointSizeF(), c.narrowed);
        if (c.narrowed) {
            EXPECT_LE(ink(b), room) << "whole inside its button";
        }
    }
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
