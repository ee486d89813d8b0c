// Label images: the icon prefix of a label becomes a picture beside the
// text on dialog buttons, tabs, button rows and the toolbar; a disabled
// control shows the greyed picture; op 30's icon byte names a table entry.
#include "tests/screen/screen_fixture.h"

#include "host/screen/qt/qt_icons.h"

#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

namespace screentest {
namespace {

using screenqt::LabelImages;
using screenqt::SCREEN_MakeLabelImages;

// The Normal or Disabled picture of an icon at 16 x 16.
QImage Picture(const QIcon &icon, QIcon::Mode mode = QIcon::Normal)
{
    // A device pixel ratio of 1.0 gives 16 x 16 real pixels whatever the display's scaling, and
    // the fixed format lets two pictures be compared with ==.
    return icon.pixmap(QSize(16, 16), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The expected picture, built straight from the icon table without going through a QIcon. An
// unknown name fails the test with that name in the message.
QImage TablePicture(const char *name)
{
    ScreenIconImage picture;
    EXPECT_TRUE(SCREEN_IconEntryImage(SCREEN_IconIndex(name), picture)) << name;
    return screenqt::IconQImage(picture);
}

// Adds nothing to ScreenTest but a suite name, shared by the icon tests further down.
class LabelImagesTest : public ScreenTest {};

TEST_F(LabelImagesTest, LabelsSplitIntoPictureAndTextWithABlankBetween)
{
    // Names are found in either case. A doubled '[' stands for a literal one, so "[[x]" is plain
    // text. An unknown name loses its prefix but keeps the blank in front of the text. With width
    // 0 the whole label is taken as a picture source and the text stays empty.
    const struct {
        std::string label;
        int width;
        const char *icon;   // table name of the picture, "" none
        std::string text;
    } cases[] = {
        {"[:SAVE]Save", 100, "SAVE", " Save"},
        {"[:save]Save", 100, "SAVE", " Save"},
        {"[[x]", 100, "", "[x]"},
        {"[:NOSUCHICON]Open", 100, "", " Open"},
        {"Plain", 100, "", "Plain"},
        {":TRASH", 0, "TRASH", ""},
        {"[[3R", 0, "", ""},           // a source whose second character is '['
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const LabelImages images = SCREEN_MakeLabelImages(c.label, c.width);
        EXPECT_EQ(images.text.toStdString(), c.text);
        EXPECT_EQ(images.icon.isNull(), std::string(c.icon).empty());
        if (!images.icon.isNull()) {
            // Compares the pixels, because a non-null icon alone could still be the wrong table
            // entry.
            EXPECT_EQ(Picture(images.icon), TablePicture(c.icon));
        }
    }
}

TEST_F(LabelImagesTest, PixelStringsAndIconTextsArePicturesWithTheirMask)
{
    // The source reads row by row: "2R" is two red pixels, the comma starts the next row, and " R"
    // is a blank followed by one red pixel. Positions the source does not reach stay transparent.
    const QImage red = Picture(SCREEN_MakeLabelImages("[2R, R]x", 100).icon);
    const QRgb R = qRgb(255, 0, 0);
    EXPECT_EQ(red.pixel(0, 0), R);
    EXPECT_EQ(red.pixel(1, 0), R);
    EXPECT_EQ(qAlpha(red.pixel(2, 0)), 0) << "not given: transparent";
    EXPECT_EQ(qAlpha(red.pixel(0, 1)), 0) << "a blank: transparent";
    EXPECT_EQ(red.pixel(1, 1), R);
    // "=" and an icon text: the default palette's "@" is the button text.
    const QImage text = Picture(screenqt::QtIconFromSource("="));
    EXPECT_EQ(qAlpha(text.pixel(5, 5)), 0) << "all of the first default entry, the blank";
}

TEST_F(LabelImagesTest, ATooWideTextMovesToASmallerFont)
{
    const LabelImages fits = SCREEN_MakeLabelImages("[:SAVE]Save", 200);
    // Font 0 is the regular one, and larger numbers are tried when the text does not fit.
    EXPECT_EQ(fits.font, 0);
    const LabelImages narrow = SCREEN_MakeLabelImages("[:SAVE]Save the whole configuration", 60);
    EXPECT_GT(narrow.font, 0);
    // The picture's 16 pixels are taken from the width first.
    const int wide = QFontMetrics(screenqt::InterfaceFont(0)).horizontalAdvance(" Save all");
    EXPECT_EQ(SCREEN_MakeLabelImages("[:SAVE]Save all", wide + 16).font, 0);
    EXPECT_GT(SCREEN_MakeLabelImages("[:SAVE]Save all", wide + 15).font, 0);
}

TEST_F(LabelImagesTest, TheDisabledPictureIsGrey)
{
    // Both pictures come from one icon, so the difference is due to the mode alone.
    const QIcon icon = screenqt::QtIconByName("COLORRED");
    const QImage normal = Picture(icon), grey = Picture(icon, QIcon::Disabled);
    EXPECT_EQ(normal.pixel(8, 8), qRgb(255, 0, 0));
    const QRgb g = grey.pixel(8, 8);
    EXPECT_NE(g, normal.pixel(8, 8));
    // Grey means that the three channels are nearly equal. A difference of up to 8 is accepted, so
    // the test does not depend on an exact shade.
    EXPECT_LE(std::abs(qRed(g) - qGreen(g)), 8) << "no colour left";
    EXPECT_LE(std::abs(qRed(g) - qBlue(g)), 8);
    EXPECT_EQ(qAlpha(grey.pixel(0, 0)), 255) << "the frame stays opaque";
}

// The owner-drawn menus' items draw their picture through the icon hook:
// a named icon in its colours, greyed for a greyed item, nothing for a name
// the table lacks.
TEST_F(LabelImagesTest, MenuItemsDrawTheirPictureThroughTheHook)
{
    auto draw = [](const char *source, bool greyed) {
        QImage image(16, 16, QImage::Format_ARGB32);
        // Starts fully transparent, so a pixel that nothing was drawn on keeps alpha 0. The last
        // check relies on this to show that an unknown name draws nothing.
        image.fill(qRgba(0, 0, 0, 0));
        QPainter p(&image);
        screenqt::DrawMenuItemIcon(p, QRect(0, 0, 16, 16), source, greyed);
        // Painting has to be finished before the image is handed out, as the painter still refers
        // to it.
        p.end();
        return image;
    };
    EXPECT_EQ(draw(":COLORRED", false).pixel(8, 8), qRgb(255, 0, 0));
    const QRgb g = draw(":COLORRED", true).pixel(8, 8);
    EXPECT_LE(std::abs(qRed(g) - qGreen(g)), 8) << "greyed";
    EXPECT_EQ(qAlpha(draw(":NOSUCHICON", false).pixel(8, 8)), 0) << "no picture";
}

TEST_F(LabelImagesTest, TableIconsFollowTheIconColours)
{
    const QImage before = Picture(screenqt::QtIcon(SCREEN_IconIndex("BTNOK")));
    ScreenSystemColours system = SCREEN_SystemColours();
    // The palette is shared by the whole program, so the original colours are kept and resolved
    // again as soon as the picture has been taken.
    const ScreenSystemColours saved = system;
    system[SCREEN_SYS_BUTTON_TEXT] = 0x0000FF;   // red as 0x00BBGGRR
    SCREEN_ResolvePaletteColours(system);
    // Fetched after the colours were resolved again. The test thus covers that the icon is built
    // from the current palette.
    const QImage after = Picture(screenqt::QtIcon(SCREEN_IconIndex("MODE")));
    SCREEN_ResolvePaletteColours(saved);
    bool red = false;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            red = red || after.pixel(x, y) == qRgb(255, 0, 0);
    EXPECT_TRUE(red) << "MODE is drawn in the button text colour";
    EXPECT_FALSE(before.isNull());
    EXPECT_TRUE(screenqt::QtIcon(-1).isNull());
    // The valid numbers run from 0 to 348. Both neighbours, -1 and 349, must give a null icon
    // instead of reading outside the table.
    EXPECT_TRUE(screenqt::QtIcon(349).isNull());
    EXPECT_FALSE(screenqt::QtIcon(348).isNull());
}

// ---- Controls ----

struct El {
    uint8_t kind;
    // The far corner comes before the near one, in the order in which Build writes the numbers
    // into op 49. The initialisers in the tests depend on this order.
    uint32_t x2, y2, x1, y1;
    std::string text;
};

// Opens one dialog window and fills it through op 49. A test calls Build with its elements and
// then fetches the resulting widgets with Control.
class LabelControlsTest : public ScreenTest {
protected:
    static constexpr int kWindow = 3;
    void SetUp() override
    {
        ScreenTest::SetUp();
        // Sets the dialog units back to their defaults, so the sizes of the controls do not depend
        // on an earlier test.
        SCREEN_DialogUnits = ScreenDialogUnits{};
        Send(CreateWindowOps({.index = kWindow, .kind = 0, .columns = 60, .lines = 20})); // a dialog window
        Pump();
    }
    // Sends the elements as one op 49, closed by a kind of 0, and then pumps so that the widgets
    // are up to date when the test looks at them. A second call builds the dialog anew.
    void Build(const std::vector<El> &elements)
    {
        Ops ops;
        ops.B(49).B(uint8_t(kWindow));
        for (const El &e : elements)
            ops.B(e.kind).N(e.x2).N(e.y2).N(e.x1).N(e.y1).T(e.text);
        ops.B(0);
        Send(ops);
        Pump();
    }
    // Elements are numbered from 0 in the order passed to Build, including those that are not
    // buttons. The result is null when the control is missing or is not a W, so a test can assert
    // on the type as well.
    template <class W>
    static W *Control(uint32_t number)
    {
        return qobject_cast<W *>(screenqt::DialogControl(kWindow, number));
    }
};

TEST_F(LabelControlsTest, DialogButtonsAndTabsShowTheirPictures)
{
    Build({{13, 19, 3, 0, 0, "[:SAVE]Save"},
           {32, 39, 3, 20, 0, "[[x]"},
           {32, 59, 3, 40, 0, "[:NOSUCHICON]Open"},
           {3, 79, 3, 60, 0, "[:ON]Run,Stop"},
           {34, 79, 15, 0, 5, ""},
           {35, 19, 15, 0, 5, "[:FIND]One"},
           {35, 39, 15, 20, 5, "Two"}});
    const struct {
        // The captions have no leading blank here, although the label text itself keeps one. For
        // "[:ON]Run,Stop" the button shows only the part in front of the comma.
        uint32_t number;
        const char *icon;
        const char *text;
    } buttons[] = {
        {0, "SAVE", "Save"}, {1, "", "[x]"}, {2, "", "Open"}, {3, "ON", "Run"},
    };
    for (const auto &b : buttons) {
        SCOPED_TRACE(b.number);
        auto *button = Control<QPushButton>(b.number);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text().toStdString(), b.text);
        EXPECT_EQ(button->icon().isNull(), std::string(b.icon).empty());
        if (!button->icon().isNull()) {
            EXPECT_EQ(Picture(button->icon()), TablePicture(b.icon));
        }
    }
    // Four buttons and the element of kind 34 come first, which makes the first tab number 5.
    auto *bar = Control<QTabBar>(5);   // a tab gives its bar
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->count(), 2);
    EXPECT_EQ(Picture(bar->tabIcon(0)), TablePicture("FIND"));
    EXPECT_EQ(bar->tabText(0).toStdString(), "One");
    EXPECT_TRUE(bar->tabIcon(1).isNull());
}

TEST_F(LabelControlsTest, ADialogBuiltAThousandTimesKeepsOnlyTheLastButtonsAndTheirPictures)
{
    // The pictures belong to their buttons: after 1,000 builds only the
    // last build's buttons (and so their pictures) are left.
    for (int round = 0; round < 1000; ++round) {
        // The first label changes with each round, so a button left from the round before would
        // show. The last round is 999, an odd number, which is why SAVE is expected below.
        Build({{13, 19, 3, 0, 0, round % 2 ? "[:SAVE]Save" : "[:COPY]Copy"}, {13, 39, 3, 20, 0, "[:TRASH]Drop"}});
        // A rebuild only retires the old widgets, and this call deletes them. Without it they
        // would pile up over the rounds.
        screenqt::DeleteRetiredWidgets();
    }
    EXPECT_EQ(Picture(Control<QPushButton>(0)->icon()), TablePicture("SAVE"));
    EXPECT_EQ(Picture(Control<QPushButton>(1)->icon()), TablePicture("TRASH"));
    EXPECT_EQ(screenqt::DialogArea(kWindow)->findChildren<QPushButton *>().size(), 2);
    // Two buttons a round would add up to about 2,000 widgets if the old ones were kept, well
    // above this limit.
    EXPECT_LT(QApplication::allWidgets().size(), 1000) << "no button of an earlier build is left";
}

class ToolPicturesTest : public ScreenTest {};

TEST_F(ToolPicturesTest, ToolsShowTheirPictureOrTheirTooltipAsText)
{
    Ops t;
    // Each tool is the byte 2, its number, its tooltip and its picture source, and a 0 ends the
    // list. The number returns in the widget's name, so 300 becomes "tool300Button".
    t.B(0x34).B(1);
    t.B(2).W(300).T("Exit").T(":EXIT");
    // An inline picture instead of a table name: two rows of 16 red pixels.
    t.B(2).W(301).T("Red").T("16R,16R");
    t.B(2).W(302).T("Plain").T("");
    t.B(2).W(303).T("Unknown").T(":NOSUCHICON");
    t.B(0);
    Send(t);
    Pump();
    const struct {
        const char *button;
        // False for an empty source as well as for a name the table lacks; both fall back to the
        // tooltip as text. The stop button is not in the list sent, but has to carry its picture
        // all the same.
        bool picture;
    } cases[] = {{"tool300Button", true}, {"tool301Button", true}, {"tool302Button", false},
                 {"tool303Button", false}, {"stopButton", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        auto *b = screenqt::frame.toolbar->findChild<QToolButton *>(c.button);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(!b->icon().isNull(), c.picture);
        EXPECT_EQ(b->toolButtonStyle(), c.picture ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly);
    }
    auto *exit = screenqt::frame.toolbar->findChild<QToolButton *>("tool300Button");
    EXPECT_EQ(Picture(exit->icon()), TablePicture("EXIT"));
    EXPECT_EQ(exit->toolTip().toStdString(), "Exit");
    auto *stop = screenqt::frame.toolbar->findChild<QToolButton *>("stopButton");
    EXPECT_EQ(Picture(stop->icon()), TablePicture("STOP"));
}

TEST_F(LabelImagesTest, OpThirtysIconByteNamesEntryByteMinusOne)
{
    const struct {
        uint8_t byte;
        const char *iconText;
    } cases[] = {{97, ":WINPAGE"}, {1, ":DUMP"}, {2, ":LIST"}, {0, ""}};
    // Byte 1 is entry 0, DUMP, and byte 97 is entry 96, WINPAGE. Byte 0 means no icon, so its text
    // must stay empty.
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.byte));
        WindowSetup setup;
        setup.index = 4;
        std::vector<uint8_t> ops = CreateWindowOps(setup);
        // Overwrites the icon byte in the finished op, three bytes behind the op number.
        ops[3] = c.byte;
        Send(ops);
        Pump();
        EXPECT_EQ(SCREEN_Windows[4].iconText, c.iconText);
        ASSERT_NE(screenqt::ChildWidget(4), nullptr);
        const QIcon shown = screenqt::ChildWidget(4)->windowIcon();
        if (c.byte != 0) {
            // The stored text has a colon in front of the name, which + 1 skips for the table
            // lookup.
            EXPECT_EQ(Picture(shown), TablePicture(c.iconText + 1));
        }
    }
    // Byte 255 names the icon itself, as a name or an inline picture.
    const struct {
        std::string iconText;
        const char *picture;   // table name, "" none
    } named[] = {{":trash", "TRASH"}, {":NOSUCHICON", ""}, {"", ""}};
    for (const auto &c : named) {
        SCOPED_TRACE(c.iconText);
        // Calls the function directly, without a window. The name is found in lower case, and an
        // unknown or empty one gives a null icon, not a substitute picture.
        const QIcon icon = screenqt::SCREEN_CreateSmallIcon(c.iconText);
        EXPECT_EQ(icon.isNull(), std::string(c.picture).empty());
        if (!icon.isNull()) {
            EXPECT_EQ(Picture(icon), TablePicture(c.picture));
        }
    }
    EXPECT_FALSE(screenqt::SCREEN_CreateSmallIcon("=").isNull()) << "an inline picture";
}


} // namespace
} // namespace screentest

namespace screentest {
namespace {

// The icon sheet for a reviewer: every table icon at 1x and 4x with its
// number and name (KV7_SCREENSHOT_DIR=dir keeps it as icon_sheet.png). Each
// cell shows exactly the icon's pixels over white.
TEST_F(LabelImagesTest, TheIconSheetShowsEveryIconAtOneAndFourTimes)
{
    constexpr int kColumns = 10, kCellW = 150, kCellH = 92;
    // Rounds up, so that a last row that is only partly filled still gets its space: 349 icons
    // would need 35 rows.
    const int rows = (SCREEN_ICON_COUNT + kColumns - 1) / kColumns;
    QImage sheet(kColumns * kCellW, rows * kCellH, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    {
        // Lives in its own block, so that painting has ended before the sheet's pixels are read
        // below.
        QPainter p(&sheet);
        p.setFont(screenqt::InterfaceFont(2));
        p.setPen(Qt::black);
        for (int i = 0; i < SCREEN_ICON_COUNT; ++i) {
            const QPoint at((i % kColumns) * kCellW, (i / kColumns) * kCellH);
            const QPixmap pixmap = screenqt::QtIcon(i).pixmap(QSize(16, 16), 1.0);
            p.drawPixmap(at + QPoint(4, 4), pixmap);
            p.drawPixmap(QRect(at + QPoint(28, 4), QSize(64, 64)), pixmap);
            // The number printed is the entry plus one, the same value that op 30's icon byte uses
            // for it.
            p.drawText(QRect(at + QPoint(2, 70), QSize(kCellW - 4, 20)), Qt::AlignLeft | Qt::AlignVCenter,
                       QString("%1 %2").arg(i + 1).arg(SCREEN_IconTable[i].name));
        }
    }
    for (int i = 0; i < SCREEN_ICON_COUNT; ++i) {
        const QPoint at((i % kColumns) * kCellW, (i / kColumns) * kCellH);
        // Takes the wanted pixels from the table again instead of from the icon that was drawn, so
        // an error on the way through QIcon shows up as a mismatch.
        const QImage icon = screenqt::IconQImage([i] {
            ScreenIconImage picture;
            SCREEN_IconEntryImage(i, picture);
            return picture;
        }());
        int mismatches = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // The sheet was filled with white, so a transparent icon pixel must have left
                // white behind.
                const QRgb want = qAlpha(icon.pixel(x, y)) == 0 ? qRgb(255, 255, 255) : icon.pixel(x, y);
                mismatches += sheet.pixel(at.x() + 4 + x, at.y() + 4 + y) != want;
                // Each icon pixel covers a 4 x 4 block in the large copy, and the sample is taken
                // inside that block, away from its first row and column. For x = 15 that is 28 +
                // 60 + 1 = 89, within the copy's 28 to 91.
                mismatches += sheet.pixel(at.x() + 28 + 4 * x + 1, at.y() + 4 + 4 * y + 2) != want;
            }
        EXPECT_EQ(mismatches, 0) << SCREEN_IconTable[i].name;
    }
    // The sheet is written only when the variable is set, so an ordinary run leaves no file
    // behind.
    if (const char *dir = std::getenv("KV7_SCREENSHOT_DIR")) {
        EXPECT_TRUE(sheet.save(QString(dir) + "/icon_sheet.png"));
    }
}

} // namespace
} // namespace screentest

namespace screentest {
namespace {

// Opens one window with default settings, whose button row (op 39) and soft buttons (op 45) the
// tests then fill.
class RowPicturesTest : public ScreenTest {
protected:
    static constexpr int kWindow = 2;
    void SetUp() override
    {
        ScreenTest::SetUp();
        Send(CreateWindowOps({.index = kWindow}));
        Pump();
    }
};

TEST_F(RowPicturesTest, ButtonRowsAndSoftButtonsShowPicturesAndAReusedButtonDropsItsOwn)
{
    Ops row;
    // Kind 12, one and a half softkeys wide, has room for "One" beside its picture.
    row.B(39).B(kWindow).B(12).W(0).T("[:on]One").B(1).W(0).T("Plain").B(0);
    Send(row);
    Pump();
    QWidget *buttons = screenqt::ChildButtonRowWidget(kWindow);
    ASSERT_NE(buttons, nullptr);
    // Row buttons are named by number, from 768 upwards in the order sent.
    auto *one = buttons->findChild<QPushButton *>("KV7ROW768");
    auto *plain = buttons->findChild<QPushButton *>("KV7ROW769");
    ASSERT_TRUE(one && plain);
    EXPECT_EQ(Picture(one->icon()), TablePicture("ON"));
    EXPECT_EQ(one->text().toStdString(), "One");
    EXPECT_TRUE(plain->icon().isNull());

    // Each soft button has a flag byte in front of its label, and 0 ends the list. The 0x81
    // differs from 1 in its top bit, and the button it describes must come out disabled.
    Send(Ops().B(45).B(kWindow).B(1).T("[:pgo]Continue").B(0x81).T("[[x]").B(0));
    Pump();
    QWidget *soft = screenqt::ChildSoftButtonRowWidget(kWindow);
    ASSERT_NE(soft, nullptr);
    auto *first = soft->findChild<QPushButton *>("KV7SOFT0");
    auto *second = soft->findChild<QPushButton *>("KV7SOFT1");
    EXPECT_EQ(Picture(first->icon()), TablePicture("PGO"));
    EXPECT_EQ(first->text().toStdString(), "Continue");
    EXPECT_EQ(second->text().toStdString(), "[x]");
    EXPECT_TRUE(second->icon().isNull());
    EXPECT_FALSE(second->isEnabled());
    // Sends one label where there were two. The pointer in first is used again afterwards, so the
    // test depends on the widget being kept and given new contents.
    Send(Ops().B(45).B(kWindow).B(1).T("Plain").B(0));
    Pump();
    EXPECT_TRUE(first->icon().isNull()) << "the button is reused for a label without a picture";
    EXPECT_EQ(first->text().toStdString(), "Plain");
}

// Beside its picture a caption shows whole or not at all: a row button too
// narrow for its caption even in the smallest font shows the picture alone
// (the tooltip keeps the text); a caption that fits is shown.
TEST_F(RowPicturesTest, ACaptionTooWideBesideItsPictureLeavesThePictureAlone)
{
    Ops row;
    // Kind 6 is a third of a softkey wide, kind 12 one and a half, kind 1 one.
    row.B(39).B(kWindow).B(6).W(0).T("[:esaveas]Save As..").B(12).W(0).T("[:esaveas]Save As..").B(1).W(0).T("[:on]On").B(0);
    Send(row);
    Pump();
    QWidget *buttons = screenqt::ChildButtonRowWidget(kWindow);
    ASSERT_NE(buttons, nullptr);
    const struct {
        // The same label is sent at two widths: 768 is too narrow for the caption and 769 has room
        // for it. This shows that the button's width decides, not the text.
        const char *name;
        const char *caption;
    } cases[] = {
        {"KV7ROW768", ""},
        {"KV7ROW769", "Save As.."},
        {"KV7ROW770", "On"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto *b = buttons->findChild<QPushButton *>(c.name);
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(b->icon().isNull()) << "the picture stays";
        EXPECT_EQ(b->text().toStdString(), c.caption);
        // Required of the buttons with a caption too, but it matters most for 768, where the
        // tooltip is the only place left for the words.
        EXPECT_FALSE(b->toolTip().isEmpty());
        // Whatever shows fits into the room beside the picture: the width less 24.
        if (!b->text().isEmpty()) {
            // Measured with the button's own font, because a smaller one may have been chosen to
            // make the caption fit.
            EXPECT_LE(QFontMetrics(b->font()).horizontalAdvance(b->text()), b->width() - 24);
        }
    }
}

} // namespace
} // namespace screentest

namespace screentest {
namespace {

TEST_F(LabelImagesTest, IconButtonsSkipLeadingBlanksOfTheirCaption)
{
    const struct {
        // A caption of blanks alone ends up empty, like a missing one. The '&' is doubled because
        // Qt takes a single one in a button's text as the mark of a shortcut key.
        std::string label;
        const char *caption;
    } cases[] = {{"[:SAVE]Save", "Save"}, {"[:SAVE]   ", ""}, {"[:SAVE]", ""}, {"[:SAVE]  A&B", "A&&B"}};
    // The side changes only where the picture and caption are placed, so the same captions are
    // expected for both values.
    for (bool left : {false, true})
        for (const auto &c : cases) {
            SCOPED_TRACE(c.label);
            QPushButton button;
            // Must come before the images are made, since the button's width of 80 is passed on as
            // the room for the label.
            button.resize(80, 24);
            const LabelImages images = SCREEN_MakeLabelImages(c.label, button.width());
            screenqt::SCREEN_SetIconButton(&button, images, left);
            EXPECT_EQ(button.text().toStdString(), c.caption);
            EXPECT_EQ(Picture(button.icon()), TablePicture("SAVE"));
            // The centred form is filled from the same images and has to drop the blanks and
            // double the '&' in the same way.
            QPushButton centred;
            screenqt::SCREEN_SetIconButtonCentred(&centred, images);
            EXPECT_EQ(centred.text().toStdString(), c.caption);
        }
}

} // namespace
} // namespace screentest
