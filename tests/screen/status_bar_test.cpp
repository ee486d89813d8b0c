// The status bar's fields: the layout and texts of op 21, ops 254 and 255
// in field 0, the progress of op 61, the colours by attribute and the
// codes a click, double click or context menu over a field posts.
#include "tests/screen/screen_fixture.h"

#include <QContextMenuEvent>

namespace screentest {
namespace {

using Words = std::vector<std::vector<uint16_t>>;

int TenPerCharacter(size_t n)
{
    return int(n) * 10;
}

class StatusBarTest : public ScreenTest {
protected:
    // Op 21's layout: {255, 0, widths..., 0}.
    void Layout(const std::string &widths)
    {
        Send(Ops().B(21).B(255).B(0).T(widths));
    }
    void Field(uint8_t field, uint8_t attribute, const std::string &text)
    {
        Send(Ops().B(21).B(field).B(attribute).T(text));
    }
    QWidget *Bar() const { return screenqt::frame.statusField; }
    QColor PixelIn(int field)
    {
        Pump();
        const ScreenStatusField &f = SCREEN_StatusBar.fields[size_t(field)];
        QImage image = Bar()->grab().toImage();
        return image.pixelColor(f.right - 3, image.height() - 4);
    }
};

TEST_F(StatusBarTest, LayoutGivesEveryFieldItsPlaceAndTheModeFieldShows)
{
    // Field 0 the status line, field 1 the mode's state field.
    Layout("\xFF\x0A");
    Field(0, 0, "ready");
    Field(1, 0, "ESI running");
    ASSERT_EQ(SCREEN_StatusBar.fields.size(), 2u);
    EXPECT_EQ(SCREEN_StatusBar.fields[1].text, "ESI running");
    const ScreenStatusField &mode = SCREEN_StatusBar.fields[1];
    EXPECT_EQ(mode.right, Bar()->width() - 20);
    EXPECT_LT(mode.left, mode.right);
    EXPECT_EQ(SCREEN_StatusBar.fields[0].right, mode.left - 2);
    EXPECT_EQ(SCREEN_StatusBar.fields[0].left, 0);
}

TEST(StatusFieldsLayout, EdgesFromTheSampleTextRightToLeft)
{
    SCREEN_StatusBar = ScreenStatusBar{};
    SCREEN_SetStatusField(255, 0, std::string("\xFF\x03\x05", 3));
    SCREEN_LayoutStatusFields(500, TenPerCharacter);
    const auto &f = SCREEN_StatusBar.fields;
    ASSERT_EQ(f.size(), 3u);
    // Field 2 ends 20 before the edge and is 5 characters + 8 wide; field
    // 1 ends 2 before it.
    EXPECT_EQ(f[2].right, 480);
    EXPECT_EQ(f[2].left, 480 - 50 - 8);
    EXPECT_EQ(f[1].right, 420);
    EXPECT_EQ(f[1].left, 420 - 30 - 8);
    EXPECT_EQ(f[0].left, 0);
    EXPECT_EQ(f[0].right, 380);
    // Hits: inside each field, none in the gaps or right of the last one.
    struct Case {
        int x, field;
    } cases[] = {{0, 0}, {379, 0}, {380, -1}, {381, -1}, {382, 1}, {419, 1}, {420, -1},
                 {422, 2}, {479, 2}, {480, -1}, {499, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(SCREEN_StatusFieldAt(c.x), c.field) << c.x;
    // A width past the sample's length measures the whole sample.
    SCREEN_SetStatusField(255, 0, std::string("\xFF\xC8", 2));
    SCREEN_LayoutStatusFields(2000, TenPerCharacter);
    EXPECT_EQ(SCREEN_StatusBar.fields[1].right - SCREEN_StatusBar.fields[1].left,
              int(std::char_traits<char>::length(SCREEN_STATUS_SAMPLE)) * 10 + 8);
    SCREEN_StatusBar = ScreenStatusBar{};
}

TEST(StatusFieldsLayout, CapsOfFieldsAndTexts)
{
    SCREEN_StatusBar = ScreenStatusBar{};
    // 100 widths make 100 fields, 101 still 100.
    for (size_t n : {100u, 101u}) {
        SCREEN_SetStatusField(255, 0, std::string(n, '\x02'));
        EXPECT_EQ(SCREEN_StatusBar.fields.size(), 100u) << n;
    }
    EXPECT_TRUE(SCREEN_SetStatusField(99, 0, "last"));
    EXPECT_FALSE(SCREEN_SetStatusField(100, 0, "past")) << "no field 100";
    // Field 0 keeps 4095 characters, the others 255.
    struct Case {
        int field;
        size_t sent, kept;
    } cases[] = {{0, 4095, 4095}, {0, 4096, 4095}, {1, 255, 255}, {1, 256, 255}};
    for (const Case &c : cases) {
        SCREEN_SetStatusField(c.field, 0, std::string(c.sent, 'x'));
        EXPECT_EQ(SCREEN_StatusBar.fields[size_t(c.field)].text.size(), c.kept) << c.field << " " << c.sent;
    }
    // A text resets the progress; so does a layout, which empties the texts.
    SCREEN_SetProgress(100, 0, 0, "busy");
    SCREEN_SetStatusField(1, 0, "t");
    EXPECT_EQ(SCREEN_StatusBar.progress, -1);
    SCREEN_SetStatusField(255, 0, "\x05");
    EXPECT_EQ(SCREEN_StatusBar.fields.size(), 1u);
    EXPECT_EQ(SCREEN_StatusBar.fields[0].text, "");
    SCREEN_StatusBar = ScreenStatusBar{};
}

TEST(StatusFieldsLayout, ProgressStatesAndColours)
{
    SCREEN_StatusBar = ScreenStatusBar{};
    struct Case {
        int state, value, start;
        int progress, progressStart;
    } cases[] = {
        {100, 0, 0, 100, -1}, {200, 0, 0, 200, -1}, {201, 0, 0, 200, -1},
        {254, 100, 50, 100, 50}, {254, 250, 201, 200, 200}, {255, 0, 0, -1, -1},
    };
    for (const Case &c : cases) {
        SCREEN_SetProgress(c.state, c.value, c.start, "m");
        EXPECT_EQ(SCREEN_StatusBar.progress, c.progress) << c.state;
        EXPECT_EQ(SCREEN_StatusBar.progressStart, c.progressStart) << c.state;
    }
    struct Colour {
        uint8_t attribute;
        int fill, text;
    } colours[] = {{0, -1, 0}, {1, 24, 15}, {2, 66, 15}, {3, 75, 0}, {4, 70, 0}, {5, 68, 15}, {6, 67, 15},
                   {7, -2, 31}, {8, 51, 0}, {9, 78, 0}, {10, -1, 0}, {15, -1, 0}, {0x17, -2, 31}};
    for (const Colour &c : colours) {
        EXPECT_EQ(SCREEN_StatusColours(c.attribute).fill, c.fill) << int(c.attribute);
        EXPECT_EQ(SCREEN_StatusColours(c.attribute).text, c.text) << int(c.attribute);
    }
    SCREEN_StatusBar = ScreenStatusBar{};
}

TEST_F(StatusBarTest, AttributeSevenIsTheShadowAndProgressFillsItsShare)
{
    Layout("\xFF\x0A\x0A\x0A");
    Field(2, 7, "x");
    EXPECT_EQ(PixelIn(2).rgb(), Bar()->palette().color(QPalette::Dark).rgb());
    EXPECT_NE(PixelIn(1).rgb(), Bar()->palette().color(QPalette::Dark).rgb());

    // Progress 100 fills half of field 0.
    Send(Ops().B(61).B(100).T("Loading"));
    Pump();
    const ScreenStatusField &f = SCREEN_StatusBar.fields[0];
    QImage image = Bar()->grab().toImage();
    int inner = f.right - f.left - 2, y = image.height() - 4;
    QRgb band = Bar()->palette().color(QPalette::Dark).rgb();
    EXPECT_EQ(image.pixel(f.left + 1 + inner / 2 - 2, y), band);
    EXPECT_NE(image.pixel(f.left + 1 + inner / 2 + 2, y), band);
    Send(Ops().B(61).B(255).T(""));
    EXPECT_EQ(SCREEN_StatusBar.progress, -1);
}

TEST_F(StatusBarTest, HostTextsGoToFieldZero)
{
    Send(Ops().B(254).T("Loading"));
    EXPECT_EQ(SCREEN_StatusBar.fields[0].text, "Loading");
    EXPECT_EQ(SCREEN_StatusBar.fields[0].attribute, 0);
    Send(Ops().B(255).T("Busy"));
    EXPECT_EQ(SCREEN_StatusBar.fields[0].attribute, 1);
    Send(Ops().B(254).T(""));
    EXPECT_EQ(SCREEN_StatusBar.fields[0].text, "") << "an empty text empties field 0";
}

TEST_F(StatusBarTest, ClicksDoubleClicksAndMenusPostTheFieldCodes)
{
    Layout("\xFF\x0A\x0A");
    Pump();
    const auto &f = SCREEN_StatusBar.fields;
    int x2 = (f[2].left + f[2].right) / 2, y = Bar()->height() / 2;
    QTest::mouseClick(Bar(), Qt::LeftButton, Qt::NoModifier, QPoint(x2, y));
    QTest::mouseDClick(Bar(), Qt::LeftButton, Qt::NoModifier, QPoint(x2, y));
    QTest::mouseClick(Bar(), Qt::LeftButton, Qt::NoModifier, QPoint(f[2].right + 5, y));
    QPoint at((f[1].left + f[1].right) / 2, y);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, Bar()->mapToGlobal(at));
    QCoreApplication::sendEvent(Bar(), &menu);
    Words codes;
    for (const auto &r : Posted(SCREEN_EV_STATE_WORD))
        codes.push_back(r);
    // A click on field 2, a double click on it (the test's double click
    // carries no press of its own), nothing right of the last field, the
    // menu of field 1.
    EXPECT_EQ(codes, Words({{0x6223, 66}, {0x6223, 130}, {0x6223, 1}}));
    posted.clear();
    SCREEN_SelectionMode = true;
    QTest::mouseClick(Bar(), Qt::LeftButton, Qt::NoModifier, QPoint(x2, y));
    EXPECT_TRUE(Posted(SCREEN_EV_STATE_WORD).empty());
    EXPECT_EQ(Posted(SCREEN_EV_MENU_COMMAND), Words({{SCREEN_EV_MENU_COMMAND, 5}}));
}

} // namespace
} // namespace screentest
