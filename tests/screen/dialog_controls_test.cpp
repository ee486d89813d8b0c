// Dialog controls as a user meets them: op 49 makes a control per element
// in the window's element area, op 50 sets them, and typing, ticking,
// choosing and clicking post the value and button events the core reads.
#include "tests/screen/screen_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>

namespace screentest {
namespace {

// One element record of op 49.
struct El {
    uint8_t kind;
    uint32_t x2, y2, x1, y1;
    std::string text;
};

Ops ElementsOp(int window, const std::vector<El> &elements, bool more = false)
{
    Ops ops;
    ops.B(49).B(uint8_t(window));
    // The text view (kind 36) carries a style word of four bytes with bit 7
    // set, then a 0, in place of its text.
    for (const El &e : elements)
        ops.B(e.kind).N(e.x2).N(e.y2).N(e.x1).N(e.y1).T(e.text);
    ops.B(more ? 255 : 0);
    return ops;
}

// Op 50 records: {kind, element, state, body}.
struct Change {
    uint8_t kind = 0;
    uint16_t element = 0;
    uint8_t state = 0;
    std::string text = "";
    bool hasText = true;
    uint8_t end = 0, start = 0;
};

Ops ChangesOp(int window, const std::vector<Change> &changes)
{
    Ops ops;
    ops.B(50).B(uint8_t(window));
    for (const Change &c : changes) {
        ops.B(c.kind).W(c.element).B(c.state);
        if (c.kind == 8)
            ops.B(c.end).B(c.start);
        else if (c.hasText)
            ops.T(c.text);
    }
    ops.B(0);
    return ops;
}

Change Flag(uint8_t kind, uint16_t element, uint8_t state)
{
    return Change{.kind = kind, .element = element, .state = state, .hasText = false};
}

// A value event as the core reads it.
struct Value {
    uint16_t window, element;
    std::string text;
    bool operator==(const Value &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Value &v)
{
    return os << "{" << v.window << ", " << v.element << ", \"" << v.text << "\"}";
}

class DialogControlsTest : public ScreenTest {
protected:
    static constexpr int kWindow = 3;

    void SetUp() override
    {
        ScreenTest::SetUp();
        SCREEN_DialogUnits = ScreenDialogUnits{};
        Send(CreateWindowOps({.index = kWindow, .kind = 0, .columns = 60, .lines = 20})); // a dialog window
        Pump();
        posted.clear();
    }
    void Build(const std::vector<El> &elements)
    {
        Send(ElementsOp(kWindow, elements));
        Pump();
        posted.clear();
    }
    template <class W>
    W *Control(uint32_t number)
    {
        return qobject_cast<W *>(screenqt::DialogControl(kWindow, number));
    }
    static std::vector<Value> Values()
    {
        std::vector<Value> out;
        for (const auto &r : Posted(SCREEN_EV_FIELD_VALUE)) {
            EXPECT_EQ(r[3], 0) << "column";
            EXPECT_EQ(r[4], 1) << "kind of a dialog value";
            std::string text;
            for (size_t i = 0; i < r[2]; ++i)
                text.push_back(char(i % 2 ? r[6 + i / 2] >> 8 : r[6 + i / 2] & 0xFF));
            out.push_back(Value{r[1], r[5], text});
        }
        return out;
    }
    static std::vector<std::vector<uint16_t>> Buttons() { return Posted(SCREEN_EV_BUTTON); }
    static void Key(QWidget *w, Qt::Key key)
    {
        QTest::keyClick(w, key);
        Pump();
    }
};

using Words = std::vector<std::vector<uint16_t>>;

TEST_F(DialogControlsTest, EveryHostKindMakesItsControlAtItsRectangle)
{
    std::vector<El> elements = {
        {1, 19, 3, 0, 0, "Tick"},        {2, 19, 7, 0, 4, "Radio"},      {3, 19, 11, 0, 8, "Off,On"},
        {6, 39, 3, 20, 0, ""},           {7, 39, 7, 20, 4, "Label"},     {8, 39, 11, 20, 8, ""},
        {9, 59, 3, 40, 0, "a,b"},        {10, 59, 7, 40, 4, ""},         {11, 59, 11, 40, 8, "Bold"},
        {13, 19, 15, 0, 12, "OK"},       {15, 39, 23, 20, 12, ""},       {17, 59, 23, 40, 12, "x,y"},
        {20, 19, 19, 0, 16, ""},         {22, 19, 23, 0, 20, "Pic"},     {25, 79, 3, 60, 0, ""},
        {33, 79, 7, 60, 4, ""},          {36, 79, 23, 60, 8, "\x90\x81\x80\x80"},
        {4, 99, 23, 0, 0, "Group"},      {32, 99, 27, 80, 24, "[:stop]Go"},
    };
    uint32_t refused = SCREEN_RefusedPackets;
    Build(elements);
    ASSERT_EQ(SCREEN_RefusedPackets, refused);
    struct Expect {
        uint32_t number;
        const char *className;
        uint16_t id;
    } expected[] = {
        {0, "QCheckBox", 0x6000},   {1, "QRadioButton", 0x6001}, {2, "QPushButton", 0x6002},
        {3, "QLineEdit", 0x2003},   {4, "QLabel", 0x1004},       {5, "QWidget", 0x1005},
        {6, "QComboBox", 0x4006},   {7, "QLineEdit", 0x2007},    {8, "QLabel", 0x1008},
        {9, "QPushButton", 0x6009}, {10, "QPlainTextEdit", 0x200A}, {11, "QListWidget", 0x300B},
        {12, "QComboBox", 0x500C}, {13, "QLabel", 0x100D},
        {14, "QLineEdit", 0x700E},  {15, "QPushButton", 0x600F}, {16, "QPlainTextEdit", 0x1010},
    };
    for (const Expect &e : expected) {
        QWidget *w = screenqt::DialogControl(kWindow, e.number);
        ASSERT_NE(w, nullptr) << e.number;
        EXPECT_TRUE(w->inherits(e.className)) << e.number << " is " << w->metaObject()->className();
        EXPECT_EQ(w->property("kv7id").toUInt(), e.id) << e.number;
        EXPECT_TRUE(w->isVisible()) << e.number;
    }
    // Rectangles: W 8, H 20, M 2; the check box reaches W/2 - 1 further.
    EXPECT_EQ(screenqt::DialogControl(kWindow, 0)->geometry(), QRect(QPoint(2, 2), QPoint(82 + 3 - 1, 22 - 1)));
    EXPECT_EQ(screenqt::DialogControl(kWindow, 3)->geometry(), QRect(QPoint(82, 2), QPoint(161, 21)));
    // The bold edit is 2 pixels higher and H/4 lower, in the bold font.
    EXPECT_EQ(screenqt::DialogControl(kWindow, 7)->geometry(), QRect(QPoint(162, 20), QPoint(241, 46)));
    EXPECT_TRUE(screenqt::DialogControl(kWindow, 7)->font().bold());
    EXPECT_TRUE(screenqt::DialogControl(kWindow, 8)->font().bold());
    EXPECT_FALSE(screenqt::DialogControl(kWindow, 3)->font().bold());
    // Texts and defaults.
    EXPECT_EQ(Control<QCheckBox>(0)->text(), "Tick");
    EXPECT_EQ(Control<QPushButton>(2)->text(), "Off") << "a two-state button shows its label first";
    EXPECT_EQ(Control<QLabel>(4)->text(), "Label");
    EXPECT_TRUE(Control<QPushButton>(9)->isDefault());
    EXPECT_EQ(Control<QPushButton>(15)->text(), "+");
    EXPECT_EQ(Control<QPushButton>(18)->text(), "Go") << "the icon part is split off";
    EXPECT_EQ(Control<QListWidget>(11)->count(), 2);
    EXPECT_EQ(Control<QComboBox>(6)->count(), 2);
    EXPECT_TRUE(Control<QComboBox>(12)->isEditable());
    EXPECT_FALSE(Control<QComboBox>(6)->isEditable());
    EXPECT_TRUE(Control<QPlainTextEdit>(16)->isReadOnly());
    QWidget *box = screenqt::DialogControl(kWindow, 17);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->objectName(), "KV7BOX17");
    EXPECT_EQ(box->geometry(), QRect(QPoint(2, 2), QPoint(401, 121)));
    EXPECT_TRUE(box->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the box lies under the controls";
}

TEST_F(DialogControlsTest, AStreamOverTwoPacketsIsNumberedWithoutAGap)
{
    Send(ElementsOp(kWindow, {{13, 9, 3, 0, 0, "A"}, {13, 19, 3, 10, 0, "B"}}, true));
    Send(ElementsOp(kWindow, {{13, 29, 3, 20, 0, "C"}}));
    Pump();
    for (uint32_t n = 0; n < 3; ++n) {
        auto *b = Control<QPushButton>(n);
        ASSERT_NE(b, nullptr) << n;
        EXPECT_EQ(b->text(), QString(QChar('A' + n)));
        EXPECT_EQ(b->property("kv7id").toUInt(), 0x6000u + n);
    }
    // A new list replaces the old controls.
    Build({{7, 9, 3, 0, 0, "only"}});
    EXPECT_NE(screenqt::DialogControl(kWindow, 0), nullptr);
    EXPECT_EQ(screenqt::DialogControl(kWindow, 1), nullptr);
}

TEST_F(DialogControlsTest, DropDownListsHideItemsLedByTwo)
{
    Build({{9, 19, 3, 0, 0, std::string("\x02,\x05") + "abc,plain"}});
    auto *combo = Control<QComboBox>(0);
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "abc");
    EXPECT_EQ(combo->itemText(1), "plain");
}

TEST_F(DialogControlsTest, ChangesSetEachKindAndPostNothing)
{
    Build({{1, 9, 3, 0, 0, "c"},     {2, 9, 7, 0, 4, "r"},     {3, 9, 11, 0, 8, "Off,On"},
           {6, 29, 3, 10, 0, ""},    {7, 29, 7, 10, 4, "old"}, {8, 29, 11, 10, 8, ""},
           {9, 49, 3, 30, 0, "a,b"}, {17, 49, 15, 30, 4, "x,y,z"}, {19, 69, 15, 50, 4, "a,b,c"},
           {20, 69, 3, 50, 0, ""},   {33, 9, 15, 0, 12, ""},   {15, 29, 19, 10, 12, ""}});
    Send(ChangesOp(kWindow, {Flag(1, 0, 1), Flag(2, 1, 1), Flag(3, 2, 1),
                             {.kind = 6, .element = 3, .state = 0, .text = "typed"},
                             {.kind = 7, .element = 4, .state = 0, .text = "new"},
                             {.kind = 8, .element = 5, .state = 0, .end = 0, .start = 100},
                             {.kind = 9, .element = 6, .state = 0, .text = "b"},
                             {.kind = 17, .element = 7, .state = 0, .text = "y"},
                             {.kind = 19, .element = 8, .state = 0, .text = "a,c"},
                             {.kind = 20, .element = 9, .state = 0xFF, .text = "one,two"},
                             {.kind = 20, .element = 9, .state = 0, .text = "two"},
                             Flag(33, 10, 1),
                             {.kind = 6, .element = 11, .state = 0, .text = "l1\nl2"}}));
    Pump();
    EXPECT_TRUE(Control<QCheckBox>(0)->isChecked());
    EXPECT_TRUE(Control<QRadioButton>(1)->isChecked());
    EXPECT_EQ(Control<QPushButton>(2)->text(), "On");
    EXPECT_EQ(Control<QLineEdit>(3)->text(), "typed");
    EXPECT_EQ(Control<QLabel>(4)->text(), "new");
    EXPECT_EQ(Control<QComboBox>(6)->currentText(), "b");
    EXPECT_EQ(Control<QListWidget>(7)->currentRow(), 1);
    QList<QListWidgetItem *> selected = Control<QListWidget>(8)->selectedItems();
    ASSERT_EQ(selected.size(), 2);
    EXPECT_EQ(Control<QComboBox>(9)->count(), 2);
    EXPECT_EQ(Control<QComboBox>(9)->currentText(), "two");
    EXPECT_EQ(Control<QPushButton>(10)->text(), "-");
    EXPECT_EQ(Control<QPlainTextEdit>(11)->toPlainText(), "l1\nl2");
    EXPECT_TRUE(posted.empty()) << "values the core sets are not echoed";

    // State bit 1 disables; for fields and lists any state of 2 or more.
    Send(ChangesOp(kWindow, {Flag(1, 0, 2), {.kind = 6, .element = 3, .state = 3, .text = "typed"},
                             {.kind = 17, .element = 7, .state = 4, .text = "y"}, Flag(2, 1, 4)}));
    EXPECT_FALSE(Control<QCheckBox>(0)->isEnabled());
    EXPECT_FALSE(Control<QLineEdit>(3)->isEnabled());
    EXPECT_FALSE(Control<QListWidget>(7)->isEnabled());
    EXPECT_TRUE(Control<QRadioButton>(1)->isEnabled()) << "a check state of 4 is no disable bit for buttons";
}

TEST_F(DialogControlsTest, OptionListsSeparatedByByteOneAndPlainButtonStates)
{
    // The core separates a combo box's options by the byte 1; a state record
    // for a plain button keeps its label.
    Build({{13, 9, 3, 0, 0, "OK"}, {20, 29, 3, 10, 0, ""}, {17, 49, 15, 30, 4, ""}});
    Send(ChangesOp(kWindow, {Flag(3, 0, 0), {.kind = 20, .element = 1, .state = 0xFF, .text = "red\x01" "green\x01" "blue"},
                             {.kind = 17, .element = 2, .state = 0xFF, .text = "x\x01y"}}));
    EXPECT_EQ(Control<QPushButton>(0)->text(), "OK");
    ASSERT_EQ(Control<QComboBox>(1)->count(), 3);
    EXPECT_EQ(Control<QComboBox>(1)->itemText(2), "blue");
    EXPECT_EQ(Control<QListWidget>(2)->count(), 2);
}

TEST_F(DialogControlsTest, AMissingControlOnlySkipsItsRecordAndAnUnknownKindEndsTheUpdate)
{
    Build({{6, 29, 3, 10, 0, ""}, {6, 29, 7, 10, 4, ""}});
    uint32_t refused = SCREEN_RefusedPackets;
    Send(ChangesOp(kWindow, {{.kind = 6, .element = 40, .state = 0, .text = "nowhere"},
                             {.kind = 6, .element = 0, .state = 0, .text = "first"}}));
    EXPECT_EQ(Control<QLineEdit>(0)->text(), "first");
    EXPECT_EQ(SCREEN_RefusedPackets, refused);

    // Kind 4 has no update: the packet is refused, the records before it show.
    Ops ops = ChangesOp(kWindow, {{.kind = 6, .element = 1, .state = 0, .text = "before"}});
    ops.bytes.pop_back();
    ops.B(4).W(0).B(0).B(6).W(0).B(0).T("after").B(0);
    Send(ops);
    EXPECT_EQ(SCREEN_RefusedPackets, refused + 1);
    EXPECT_EQ(Control<QLineEdit>(1)->text(), "before");
    EXPECT_EQ(Control<QLineEdit>(0)->text(), "first");
}

TEST_F(DialogControlsTest, BarsTakeLevelsAndSegments)
{
    Build({{8, 49, 3, 0, 0, ""}, {12, 49, 7, 0, 4, ""}});
    auto *bar = screenqt::DialogControl(kWindow, 0);
    auto *segments = screenqt::DialogControl(kWindow, 1);
    ASSERT_NE(bar, nullptr);
    struct Case {
        uint8_t level;
        int shown;
    } cases[] = {{0, 0}, {100, 100}, {200, 200}, {201, 200}, {255, 200}};
    for (const Case &c : cases) {
        Send(ChangesOp(kWindow, {{.kind = 8, .element = 0, .state = 0, .end = 0, .start = c.level}}));
        QImage image = bar->grab().toImage();
        int inner = image.width() - 4, filled = 0;
        QColor highlight = bar->palette().color(QPalette::Highlight);
        for (int x = 2; x < 2 + inner; ++x)
            filled += image.pixelColor(x, image.height() / 2) == highlight;
        EXPECT_EQ(filled, SCREEN_BarFill(inner, c.shown)) << int(c.level);
    }
    // A segment row keeps any later text whole, longer than the first.
    Send(ChangesOp(kWindow, {{.kind = 12, .element = 1, .state = 0, .text = "x x "}}));
    Send(ChangesOp(kWindow, {{.kind = 12, .element = 1, .state = 0, .text = std::string(300, 'y') + " z"}}));
    QImage image = segments->grab().toImage();
    QColor highlight = segments->palette().color(QPalette::Highlight);
    EXPECT_EQ(image.pixelColor(3, image.height() / 2), highlight);
    EXPECT_EQ(image.pixelColor(image.width() - 3, image.height() / 2), highlight) << "the last segment, 302nd";
}

TEST_F(DialogControlsTest, SegmentsZeroAndTwoOfFourFillTheirQuarters)
{
    Build({{12, 51, 3, 0, 0, ""}});
    Send(ChangesOp(kWindow, {{.kind = 12, .element = 0, .state = 0, .text = "x x "}}));
    QWidget *w = screenqt::DialogControl(kWindow, 0);
    QImage image = w->grab().toImage();
    QColor highlight = w->palette().color(QPalette::Highlight);
    int inner = image.width() - 4, y = image.height() / 2;
    for (int i = 0; i < 4; ++i) {
        int middle = 2 + (inner * i + inner * (i + 1)) / 8;
        EXPECT_EQ(image.pixelColor(middle, y) == highlight, i % 2 == 0) << "segment " << i;
    }
}

TEST_F(DialogControlsTest, UserActionsPostTheValuesTheCoreReads)
{
    Build({{17, 19, 15, 0, 0, "a,b,c"},  {19, 39, 15, 20, 0, "a,b,c"}, {6, 59, 3, 40, 0, ""},
           {25, 59, 7, 40, 4, ""},        {9, 59, 11, 40, 8, "x,y"},    {20, 79, 3, 60, 0, "p,q"},
           {23, 79, 7, 60, 4, "p,q"},     {27, 79, 11, 60, 8, ""},      {1, 19, 19, 0, 16, "tick"},
           {13, 39, 19, 20, 16, "OK"},    {19, 99, 15, 80, 0, ""}});
    auto *multi = Control<QListWidget>(1);
    // a and c of a, b, c selected.
    multi->item(0)->setSelected(true);
    multi->item(2)->setSelected(true);
    EXPECT_EQ(Values().back(), (Value{kWindow, 1, "a,c"}));
    multi->clearSelection();
    EXPECT_EQ(Values().back(), (Value{kWindow, 1, ""})) << "none selected";
    posted.clear();

    // Typing into a field sends its text when the field is left.
    auto *edit = Control<QLineEdit>(2);
    edit->setFocus();
    QTest::keyClicks(edit, "hi");
    EXPECT_TRUE(Values().empty()) << "nothing while typing";
    Control<QLineEdit>(3)->setFocus();
    Pump();
    ASSERT_EQ(Values().size(), 1u);
    EXPECT_EQ(Values()[0], (Value{kWindow, 2, "hi"}));
    posted.clear();

    // A 0x7000 field reports every change, and Enter sends the line again.
    auto *live = Control<QLineEdit>(3);
    QTest::keyClicks(live, "abc");
    EXPECT_EQ(Values().size(), 3u);
    posted.clear();
    Key(live, Qt::Key_Return);
    EXPECT_EQ(Values(), std::vector<Value>({{kWindow, 3, "abc"}}));
    EXPECT_EQ(live->text(), "abc");
    EXPECT_EQ(Buttons(), Words({{SCREEN_EV_BUTTON, kWindow, 9}})) << "then the default button";
    posted.clear();

    // Choosing from a drop-down list and a combo box.
    Control<QComboBox>(4)->setCurrentIndex(1);
    emit Control<QComboBox>(4)->activated(1);
    auto *combo = Control<QComboBox>(5);
    EXPECT_EQ(combo->count(), 0) << "a combo box's items come with op 50";
    Send(ChangesOp(kWindow, {{.kind = 20, .element = 5, .state = 0xFF, .text = "p,q"}}));
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    EXPECT_EQ(Values(), std::vector<Value>({{kWindow, 4, "y"}, {kWindow, 5, "q"}}));
    posted.clear();

    // Opening the list of a kind-23 combo box posts the byte 1.
    Control<QComboBox>(6)->showPopup();
    Pump();
    Control<QComboBox>(6)->hidePopup();
    EXPECT_EQ(Values(), std::vector<Value>({{kWindow, 6, "\x01"}}));
    Control<QComboBox>(5)->showPopup();
    Pump();
    Control<QComboBox>(5)->hidePopup();
    EXPECT_EQ(Values().size(), 1u) << "a kind-20 combo box says nothing when it opens";
    posted.clear();

    // A kind-27 combo box commits every edit.
    QTest::keyClicks(Control<QComboBox>(7)->lineEdit(), "ab");
    EXPECT_EQ(Values(), std::vector<Value>({{kWindow, 7, "a"}, {kWindow, 7, "ab"}}));
    posted.clear();

    // Ticking and clicking are button events by element number.
    QTest::mouseClick(Control<QCheckBox>(8), Qt::LeftButton);
    QTest::mouseClick(Control<QPushButton>(9), Qt::LeftButton);
    EXPECT_EQ(Buttons(), Words({{SCREEN_EV_BUTTON, kWindow, 8}, {SCREEN_EV_BUTTON, kWindow, 9}}));
}

TEST_F(DialogControlsTest, EnterPressesTheDefaultButtonAfterThePendingEdit)
{
    // A list built before (its controls retired, not yet deleted) must not
    // take the keys of the new one.
    Build({{7, 29, 3, 0, 0, "first"}});
    Build({{6, 29, 3, 0, 0, ""}, {13, 49, 3, 30, 0, "OK"}});
    auto *edit = Control<QLineEdit>(0);
    edit->setFocus();
    QTest::keyClicks(edit, "v");
    posted.clear();
    Key(edit, Qt::Key_Return);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0][0], SCREEN_EV_FIELD_VALUE) << "the field's value goes first";
    EXPECT_EQ(posted[1], std::vector<uint16_t>({SCREEN_EV_BUTTON, kWindow, 1}));
}

TEST_F(DialogControlsTest, EscapeClosesUnlessNoEscapeOrSelectionMode)
{
    Build({{6, 29, 3, 0, 0, ""}});
    auto *edit = Control<QLineEdit>(0);
    struct Case {
        bool noEscape, selection;
        size_t closes;
    } cases[] = {{false, false, 1}, {true, false, 0}, {false, true, 0}};
    for (const Case &c : cases) {
        posted.clear();
        SCREEN_Settings.noEscape = c.noEscape;
        SCREEN_SelectionMode = c.selection;
        Key(edit, Qt::Key_Escape);
        EXPECT_EQ(Posted(SCREEN_EV_WINDOW_CLOSE).size(), c.closes) << c.noEscape << c.selection;
        EXPECT_FALSE(SCREEN_SelectionMode) << "Escape ends the selection mode";
    }
    SCREEN_Settings.noEscape = false;
}

TEST_F(DialogControlsTest, SelectionModeTurnsClicksIntoPicks)
{
    Build({{13, 29, 3, 0, 0, "OK"}, {17, 29, 15, 0, 4, "a,b"}});
    SCREEN_SelectionMode = true;
    QTest::mouseClick(Control<QPushButton>(0), Qt::LeftButton);
    EXPECT_EQ(Posted(SCREEN_EV_PICK), Words({{SCREEN_EV_PICK, kWindow, 0}}));
    EXPECT_TRUE(Buttons().empty());
    EXPECT_FALSE(SCREEN_SelectionMode);
}

TEST_F(DialogControlsTest, DragListPostsItsNewOrder)
{
    Build({{18, 29, 15, 0, 0, "a,b,c"}});
    auto *list = Control<QListWidget>(0);
    ASSERT_EQ(list->dragDropMode(), QAbstractItemView::InternalMove);
    // c dragged onto a, then a onto the drop place behind the last item.
    list->model()->moveRow(QModelIndex(), 2, QModelIndex(), 0);
    list->model()->moveRow(QModelIndex(), 1, QModelIndex(), 3);
    EXPECT_EQ(Values(), std::vector<Value>({{kWindow, 0, "c,a,b"}, {kWindow, 0, "c,b,a"}}));
}

TEST_F(DialogControlsTest, TabsAreButtonsOfTheirTabBar)
{
    Build({{34, 79, 7, 0, 0, ""}, {35, 19, 7, 0, 0, "One"}, {35, 39, 7, 20, 0, "Two"}});
    auto *bar = qobject_cast<QTabBar *>(screenqt::DialogControl(kWindow, 1));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->count(), 2);
    EXPECT_EQ(bar->tabText(1), "Two");
    Send(ChangesOp(kWindow, {Flag(35, 2, 1), Flag(35, 1, 2)}));
    EXPECT_EQ(bar->currentIndex(), 1);
    EXPECT_FALSE(bar->isTabEnabled(0));
    EXPECT_TRUE(posted.empty());
    emit bar->tabBarClicked(1);
    EXPECT_EQ(Buttons(), Words({{SCREEN_EV_BUTTON, kWindow, 2}}));
}

// W 8, H 20: a tab is (text length + 1) x W wide and 9H/8 + 5 high. Without
// the visual style the selected tab reaches the strip's top while the
// others start 3 pixels lower; with it the style draws the tab items.
TEST_F(DialogControlsTest, TabsAreSizedByTheirTextAndDrawnInBothLooks)
{
    Build({{34, 79, 7, 0, 0, ""}, {35, 19, 7, 0, 0, "One"}, {35, 39, 7, 20, 0, "Three"}});
    auto *bar = qobject_cast<QTabBar *>(screenqt::DialogControl(kWindow, 1));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->tabRect(0).size(), QSize(4 * 8, 20 * 9 / 8 + 5));
    EXPECT_EQ(bar->tabRect(1).size(), QSize(6 * 8, 27));
    Send(ChangesOp(kWindow, {Flag(35, 1, 1)}));
    Pump();
    const bool themed = screenqt::capabilities.visualStyles;
    const struct {
        bool visualStyles;
    } cases[] = {{false}, {true}};
    QImage looks[2];
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(cases[k].visualStyles);
        screenqt::capabilities.visualStyles = cases[k].visualStyles;
        bar->setStyleSheet({});
        looks[k] = bar->grab().toImage();
        ASSERT_FALSE(looks[k].isNull());
    }
    screenqt::capabilities.visualStyles = themed;
    // The classic look: the frame colour (palette entry 3) on row 1 above
    // the selected tab's middle, and nothing of the unselected tab there.
    const QImage &classic = looks[0];
    const QRect sel = bar->tabRect(0), other = bar->tabRect(1);
    auto columnHasFrame = [&](int x, int y0, int y1) {
        for (int y = y0; y <= y1; ++y)
            if (QColor(classic.pixel(x, y)) == screenqt::Pal(3))
                return y;
        return -1;
    };
    EXPECT_EQ(columnHasFrame(sel.center().x(), 0, 5), 0) << "the selected tab's top edge";
    EXPECT_EQ(columnHasFrame(other.center().x(), 0, 5), 3) << "an unselected tab starts 3 pixels lower";
    EXPECT_NE(looks[0], looks[1]) << "the style draws the tabs otherwise";
}

TEST_F(DialogControlsTest, TheAreaScrollsByCellsAndPagesOfThem)
{
    Build({{17, 19, 400, 0, 0, "tall"}});
    auto *area = qobject_cast<QScrollArea *>(screenqt::DialogArea(kWindow));
    ASSERT_NE(area, nullptr);
    QScrollBar *v = area->verticalScrollBar();
    EXPECT_EQ(v->singleStep(), 20);
    EXPECT_EQ(v->pageStep(), SCREEN_DialogPageStep(area->viewport()->height(), 20));
    EXPECT_GT(v->maximum(), 0) << "a list taller than the window scrolls";

    // With 20-pixel cells a page of 100 pixels scrolls by 60, one of 30 by
    // 20 (never less than a cell).
    const struct {
        int page, step;
    } pages[] = {{100, 60}, {30, 20}, {79, 20}, {80, 40}};
    for (const auto &c : pages) {
        area->resize(area->width(), c.page + area->height() - area->viewport()->height());
        Pump();
        ASSERT_EQ(area->viewport()->height(), c.page);
        EXPECT_EQ(v->pageStep(), c.step) << c.page;
    }
}


// Control colours come from the palette: dialog text on the dialog
// background, texts on the button face, and an edit field or combo box the
// user changed in the changed-field colour until its text went to the core.
TEST(ControlColours, ByClassAndChange)
{
    const struct {
        uint16_t id;
        bool changed;
        int text, background;
    } cases[] = {
        {0x2003, false, 0, 1}, {0x2003, true, 5, 1}, {0x5001, true, 5, 1}, {0x5FFF, true, 5, 1},
        {0x7000, true, 0, 1},  {0x3001, true, 0, 1}, {0x4002, true, 0, 1}, {0x1FFF, true, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(SCREEN_CtlColorEdit(c.id, c.changed), (ScreenControlColours{.text = c.text, .background = c.background}));
    }
    EXPECT_EQ(SCREEN_CtlColorListBox(), (ScreenControlColours{.text = 0, .background = 1}));
    EXPECT_EQ(SCREEN_CtlColorStatic(), (ScreenControlColours{.text = 0, .background = 2}));
}

TEST_F(DialogControlsTest, AChangedFieldShowsTheChangedColourUntilItsTextWentOut)
{
    Build({{6, 19, 3, 0, 0, ""}, {20, 39, 3, 20, 0, ""}, {7, 19, 7, 0, 4, "Label"}, {17, 39, 11, 20, 4, "x,y"},
           {13, 19, 11, 0, 8, "OK"}});
    auto text = [](QWidget *w) { return w->palette().color(QPalette::Text); };
    auto *edit = Control<QLineEdit>(0);
    auto *combo = Control<QComboBox>(1);
    EXPECT_EQ(text(edit), screenqt::Pal(0));
    EXPECT_EQ(edit->palette().color(QPalette::Base), screenqt::Pal(1));
    EXPECT_EQ(Control<QLabel>(2)->palette().color(QPalette::WindowText), screenqt::Pal(0));
    EXPECT_EQ(Control<QLabel>(2)->palette().color(QPalette::Window), screenqt::Pal(2));
    EXPECT_EQ(Control<QListWidget>(3)->palette().color(QPalette::Base), screenqt::Pal(1));

    QTest::keyClicks(edit, "ab");
    Pump();
    EXPECT_EQ(text(edit), screenqt::Pal(5));
    Control<QPushButton>(4)->click();   // the button sends the pending text first
    Pump();
    EXPECT_EQ(Values(), std::vector<Value>({{kWindow, 0, "ab"}}));
    EXPECT_EQ(text(edit), screenqt::Pal(0));

    QTest::keyClicks(combo->lineEdit(), "cd");
    Pump();
    EXPECT_EQ(text(combo), screenqt::Pal(5));
    Send(ChangesOp(kWindow, {{.kind = 20, .element = 1, .state = 0, .text = "set"}}));
    Pump();
    EXPECT_EQ(text(combo), screenqt::Pal(0)) << "the core set it again";
    EXPECT_EQ(text(edit), screenqt::Pal(0));

    // A disabled field keeps the style's greyed colours.
    const QPalette style = QApplication::palette(edit);
    Send(ChangesOp(kWindow, {{.kind = 6, .element = 0, .state = 2, .text = "ab"}}));
    Pump();
    ASSERT_FALSE(edit->isEnabled());
    EXPECT_EQ(edit->palette().color(QPalette::Disabled, QPalette::Text), style.color(QPalette::Disabled, QPalette::Text));
    EXPECT_EQ(edit->palette().color(QPalette::Disabled, QPalette::Base), style.color(QPalette::Disabled, QPalette::Base));
    EXPECT_NE(edit->palette().color(QPalette::Disabled, QPalette::Text), edit->palette().color(QPalette::Active, QPalette::Text));
}


// W 8, H 20: the tab row lies 5 pixels below the strip's top; without a
// title the first tab starts at W/2, with one behind the title label, which
// starts at W/2, 10 pixels down, 20 high.
TEST_F(DialogControlsTest, TabStripsPlaceTheirTitleAndTabs)
{
    const int titleWidth = QFontMetrics(screenqt::fonts.dialog).horizontalAdvance("Pages");
    const int labelWidth = (2 * titleWidth + 24 + 15) / 16 * 8;
    const struct {
        const char *title;
        int firstTab;
    } cases[] = {{"", 4}, {"Pages", 4 + labelWidth}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        Build({{34, 79, 15, 0, 0, c.title}, {35, 79, 15, 0, 0, "One"}, {35, 79, 15, 0, 0, "[:icon]Three"}});
        QWidget *strip = screenqt::DialogControl(kWindow, 0);
        auto *bar = qobject_cast<QTabBar *>(screenqt::DialogControl(kWindow, 1));
        ASSERT_NE(strip, nullptr);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->parentWidget(), strip);
        EXPECT_EQ(bar->pos(), QPoint(c.firstTab, 5));
        EXPECT_EQ(bar->tabRect(0), QRect(0, 0, 32, 27));
        EXPECT_EQ(bar->tabRect(1), QRect(32, 0, 6 * 8 + 3 * 8, 27)) << "an icon adds (W + 16) / W cells";
        EXPECT_EQ(bar->tabText(1), "Three");
        auto *label = strip->findChild<QLabel *>("KV7TABTITLE");
        if (*c.title == 0) {
            EXPECT_EQ(label, nullptr);
        } else {
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->geometry(), QRect(4, 10, labelWidth, 20));
            EXPECT_EQ(label->text(), "Pages");
        }
        // The strip grows to hold its tabs.
        EXPECT_GE(strip->geometry().right() + 1, 2 + c.firstTab + 32 + 72);
    }
}

// A tab strip's pixels: the unthemed selected tab's frame from x = W/2 on
// an untitled strip, the band of the button face above the etched page,
// whose top line lies 3H/2 below the strip's top; themed the style draws
// the tabs at the same place.
TEST_F(DialogControlsTest, TabStripPixelsInBothLooks)
{
    Build({{34, 79, 23, 0, 0, ""}, {35, 79, 23, 0, 0, "One"}, {35, 79, 23, 0, 0, "Two"}});
    Send(ChangesOp(kWindow, {Flag(35, 1, 1)}));
    Pump();
    QWidget *strip = screenqt::DialogControl(kWindow, 0);
    ASSERT_NE(strip, nullptr);
    const bool themed = screenqt::capabilities.visualStyles;
    const QColor frame = screenqt::Pal(3), shadow = strip->palette().color(QPalette::Mid),
                 face = strip->palette().color(QPalette::Button);
    const int belowText = 28; // the tab row is y 5 to 31, its text above
    screenqt::capabilities.visualStyles = false;
    QImage classic = strip->grab().toImage();
    screenqt::capabilities.visualStyles = true;
    QImage styled = strip->grab().toImage();
    screenqt::capabilities.visualStyles = themed;
    const struct {
        const char *what;
        QPoint at;
        QColor colour;
        bool is;
    } cases[] = {
        {"the tab's left edge at W/2", {4, belowText}, frame, true},
        {"nothing of it left of W/2", {3, belowText}, frame, false},
        {"the band above the page", {strip->width() - 10, 29}, face, true},
        {"the page's top line at 3H/2", {strip->width() - 10, 30}, shadow, true},
        {"the page's left line", {0, 60}, shadow, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(classic.pixel(c.at) == c.colour.rgb(), c.is) << c.what;
    EXPECT_EQ(styled.pixel(strip->width() - 10, 30), shadow.rgb()) << "the page is the same in both looks";
    EXPECT_NE(classic.copy(0, 0, 80, 35), styled.copy(0, 0, 80, 35)) << "the style draws the tabs";
}

// A dialog font larger than the cells the tabs are measured by (16 pixels
// against W 8): a label wider than its tab is drawn smaller so that it shows
// whole inside its tab; nothing of it reaches into the next tab, whose own
// short label leaves its left part bare.
TEST_F(DialogControlsTest, TabLabelsFitTheirTab)
{
    const QFont kept = screenqt::fonts.dialog;
    QFont big = kept;
    big.setPixelSize(16);
    screenqt::fonts.dialog = big;
    Build({{34, 79, 15, 0, 0, ""}, {35, 79, 15, 0, 0, "WWWWWWWW"}, {35, 79, 15, 0, 0, "ii"}});
    auto *bar = qobject_cast<QTabBar *>(screenqt::DialogControl(kWindow, 1));
    ASSERT_NE(bar, nullptr);
    ASSERT_GT(QFontMetrics(big).horizontalAdvance("WWWWWWWW"), bar->tabRect(0).width())
        << "the case needs a label wider than its tab";
    const bool themed = screenqt::capabilities.visualStyles;
    screenqt::capabilities.visualStyles = false;
    const QImage image = bar->grab().toImage();
    screenqt::capabilities.visualStyles = themed;
    screenqt::fonts.dialog = kept;
    const QRect next = bar->tabRect(1);
    const QRgb face = bar->palette().color(QPalette::Button).rgb();
    // Inside the next tab's frame (its lines at 1 and 2), below its rounded
    // corner, in the rows of the labels.
    for (int x = next.left() + 3; x <= next.left() + 5; ++x)
        for (int y = next.top() + 12; y <= next.bottom() - 4; ++y)
            EXPECT_EQ(image.pixel(x, y), face) << "ink of the wide label at " << x << "," << y;
}

// Boxes: one cell high a horizontal line (even when wide), one cell wide a
// vertical line, else an etched rectangle; a text led by the byte 9 puts
// each word at x = left + W + (i - 1) W of its index i.
TEST_F(DialogControlsTest, BoxesAreLinesRectanglesAndColumnHeaders)
{
    Build({{4, 99, 3, 0, 0, ""}, {4, 99, 8, 0, 4, ""}, {4, 1, 23, 0, 12, ""}, {4, 99, 23, 10, 12, "\tA  Bc"}});
    const struct {
        uint32_t box;
        const char *what;
        QPoint at;
        bool shadow;
    } cases[] = {
        {0, "one cell high: the line at H/2", {200, 10}, true},
        {0, "one cell high: no left side", {0, 15}, false},
        {1, "25 pixels high: a rectangle's left side", {0, 12}, true},
        {1, "and its top at H/2", {200, 10}, true},
        {2, "one cell wide: a line at W/2", {4, 30}, true},
        {2, "and no top", {6, 10}, false},
        {3, "before the first header", {7, 10}, true},
        {3, "the header at index 1: x = W", {8, 10}, false},
        {3, "before the header at index 4", {31, 10}, true},
        {3, "the header at index 4: x = W + 3 W", {32, 10}, false},
    };
    for (const auto &c : cases) {
        QWidget *box = screenqt::DialogControl(kWindow, c.box);
        ASSERT_NE(box, nullptr) << c.box;
        QImage image = box->grab().toImage();
        EXPECT_EQ(image.pixel(c.at) == box->palette().color(QPalette::Mid).rgb(), c.shadow) << c.what;
    }
    EXPECT_EQ(screenqt::DialogControl(kWindow, 0)->height(), 20);
    EXPECT_EQ(screenqt::DialogControl(kWindow, 1)->height(), 25);
}

// A level bar on an inner width of 201 pixels: level 100 fills 100 of them.
TEST_F(DialogControlsTest, LevelBarsFillByHalfPercentsOfTheirInnerWidth)
{
    Build({{8, 49, 3, 0, 0, ""}});
    QWidget *bar = screenqt::DialogControl(kWindow, 0);
    ASSERT_NE(bar, nullptr);
    bar->resize(205, 20);
    const struct {
        uint8_t level;
        int filled;
    } cases[] = {{100, 100}, {0, 0}, {1, 1}, {200, 201}, {201, 201}};
    for (const auto &c : cases) {
        Send(ChangesOp(kWindow, {{.kind = 8, .element = 0, .state = 0, .end = 0, .start = c.level}}));
        QImage image = bar->grab().toImage();
        const QColor highlight = bar->palette().color(QPalette::Highlight);
        int filled = 0;
        for (int x = 0; x < image.width(); ++x)
            filled += image.pixel(x, 10) == highlight.rgb();
        EXPECT_EQ(filled, c.filled) << int(c.level);
    }
}

// A push button whose text starts with the byte 1 draws the next two bytes
// as vector glyphs, a cell each, centred on the button face; a third byte
// is no glyph.
TEST_F(DialogControlsTest, GlyphButtonsDrawTwoVectorGlyphs)
{
    Build({{13, 19, 7, 0, 0, "\x01\x10\x11\x12"}, {32, 39, 7, 20, 0, "\x01\x12"}});
    auto *button = Control<QPushButton>(0);
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(button->size(), QSize(80, 40));
    EXPECT_TRUE(button->text().isEmpty());
    QImage image = button->grab().toImage();
    // Cells of 8 x 20 from x = (80 - 16) / 2, y = (40 - 20) / 2; glyphs 16
    // and 17 fill their cell's inside with palette entries 68 and 2.
    EXPECT_EQ(image.pixel(32 + 4, 20), screenqt::Pal(68).rgb());
    EXPECT_EQ(image.pixel(40 + 4, 20), screenqt::Pal(2).rgb());
    const QColor face = button->palette().color(QPalette::Button);
    EXPECT_EQ(image.pixel(48 + 4, 20), face.rgb()) << "no third glyph";
    EXPECT_EQ(image.pixel(2, 2), face.rgb());
    QImage one = Control<QPushButton>(1)->grab().toImage();
    EXPECT_EQ(one.pixel(36 + 4, 20), screenqt::Pal(24).rgb()) << "a single glyph is centred alone";
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(Buttons(), Words({{SCREEN_EV_BUTTON, kWindow, 0}}));
}

// Leaving a drop-down list or combo box sends what it shows, once.
TEST_F(DialogControlsTest, LeavingAChoiceSendsWhatItShows)
{
    const struct {
        uint8_t kind;
        const char *typed;
        int choose;
        const char *value;
    } cases[] = {
        {9, "", 1, "y"},      // a drop-down: its chosen text
        {20, "", 0, "x"},     // a combo box: the selected item
        {20, "new", -1, "new"}, // a combo box with typed text
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        Build({{7, 29, 3, 0, 0, "another list first"}});
        Build({{c.kind, 19, 3, 0, 0, "x,y"}, {6, 39, 3, 20, 0, ""}});
        auto *combo = Control<QComboBox>(0);
        ASSERT_NE(combo, nullptr);
        if (c.kind == 20)
            Send(ChangesOp(kWindow, {{.kind = 20, .element = 0, .state = 0xFF, .text = "x\x01y"}}));
        QWidget *outer = combo->window();
        outer->activateWindow();
        combo->setFocus();
        Pump();
        {
            QSignalBlocker quiet(combo);
            if (c.choose >= 0)
                combo->setCurrentIndex(c.choose);
        }
        if (*c.typed) {
            combo->lineEdit()->clear();
            QTest::keyClicks(combo, c.typed);
        }
        posted.clear();
        Control<QLineEdit>(1)->setFocus();
        Pump();
        EXPECT_EQ(Values(), std::vector<Value>({{kWindow, 0, c.value}}));
    }
    // A list that replaces the one holding the focused box: the old box,
    // let go of, sends nothing.
    Build({{9, 19, 3, 0, 0, "x,y"}});
    Control<QComboBox>(0)->setFocus();
    Pump();
    posted.clear();
    Send(ElementsOp(kWindow, {{7, 29, 3, 0, 0, "next list"}}));
    Pump();
    EXPECT_TRUE(Values().empty());
}

// c dragged onto a makes c,a,b; a dropped on the place behind the last
// item makes b,c,a.
TEST_F(DialogControlsTest, DraggedItemsGoBeforeTheirTargetOrLast)
{
    const struct {
        int from, to;
        const char *order;
    } cases[] = {{2, 0, "c,a,b"}, {0, 3, "b,c,a"}};
    for (const auto &c : cases) {
        Build({{7, 29, 3, 0, 0, "another list first: the same one sent again keeps its controls"}});
        Build({{18, 29, 15, 0, 0, "a,b,c"}});
        auto *list = Control<QListWidget>(0);
        list->model()->moveRow(QModelIndex(), c.from, QModelIndex(), c.to);
        EXPECT_EQ(Values(), std::vector<Value>({{kWindow, 0, c.order}}));
    }
}

// 1,000 selected items: the value ends at the last whole item within 4199
// bytes (420 items of 9 characters make exactly 4199; of 10 characters the
// 382nd would reach 4201).
TEST_F(DialogControlsTest, AThousandSelectedItemsAreCutAtAWholeItem)
{
    const struct {
        size_t itemLength, items, bytes;
    } cases[] = {{9, 420, 4199}, {10, 381, 4190}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.itemLength);
        Build({{7, 29, 3, 0, 0, "another list first"}});
        Build({{19, 39, 39, 0, 0, ""}});
        auto *list = Control<QListWidget>(0);
        for (int i = 0; i < 1000; ++i)
            list->addItem(QString(int(c.itemLength), QChar('a' + i % 26)));
        list->selectAll();
        ASSERT_FALSE(Values().empty());
        const std::string value = Values().back().text;
        EXPECT_EQ(value.size(), c.bytes);
        EXPECT_EQ(size_t(std::count(value.begin(), value.end(), ',')) + 1, c.items);
    }
}

} // namespace
} // namespace screentest
