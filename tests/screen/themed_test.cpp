// The themed parts the driver draws through the style (scroll arrows,
// thumbs, tabs) and the fitting of labels to the interface fonts.
#include "tests/screen/screen_fixture.h"

#include <QPainter>

namespace screentest {
namespace {

// Each part is painted into an image of its own, so that two states can be compared pixel by
// pixel. The drawer's return value comes out beside the image: 0 for a part drawn through the
// style, 1 for one left to the caller.
class ThemedTest : public ScreenTest {
protected:
    static constexpr QSize kPart{17, 17};
    // A part drawn on white; the drawer's answer in `answer`.
    template <class Draw>
    QImage Drawn(Draw draw, int *answer)
    {
        QImage image(kPart, QImage::Format_RGB32);
        // A new QImage holds uninitialised pixels; without the fill, two equal drawings could
        // compare as different.
        image.fill(Qt::white);
        QPainter p(&image);
        *answer = draw(p, QRect(QPoint(0, 0), kPart));
        return image;
    }
};

TEST_F(ThemedTest, ScrollArrowsThumbsAndTabsFollowDirectionAndState)
{
    ASSERT_TRUE(screenqt::capabilities.visualStyles);
    // The lambdas below share this variable, and each check reads what the latest call left there.
    // It starts at -1, which is neither answer, so a 0 shows that the drawer has run.
    int answer = -1;
    auto arrow = [&](int direction, int state) {
        return Drawn([&](QPainter &p, QRect r) { return screenqt::SCREEN_DrawScrollArrow(nullptr, p, r, direction, state); },
                     &answer);
    };
    QImage left = arrow(0, 0);
    EXPECT_EQ(answer, 0);
    QImage white(kPart, QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_NE(left, white) << "something is drawn";
    EXPECT_NE(left, arrow(2, 0)) << "left and right differ";
    EXPECT_NE(arrow(3, 0), arrow(5, 0)) << "up and down differ";
    EXPECT_EQ(arrow(7, 0), arrow(3, 0)) << "an unknown direction draws the up arrow";
    EXPECT_NE(arrow(5, 1), arrow(5, 0)) << "pressed differs from normal";

    auto thumb = [&](int orientation, int state) {
        // The rectangle is 17 wide and 37 high but the image has only 17 rows, so the comparison
        // sees the thumb's upper part and its lower end is clipped.
        return Drawn(
            [&](QPainter &p, QRect r) { return screenqt::SCREEN_DrawScrollThumb(nullptr, p, r.adjusted(0, 0, 0, 20), orientation, state); },
            &answer);
    };
    QImage plainThumb = thumb(0, 0);
    EXPECT_EQ(answer, 0);
    EXPECT_NE(plainThumb, thumb(0, 1)) << "a pressed thumb differs";

    auto tab = [&](int stateId) {
        return Drawn([&](QPainter &p, QRect r) { return screenqt::SCREEN_DrawTabItem(p, r, stateId); }, &answer);
    };
    EXPECT_NE(tab(3), tab(1)) << "the selected tab differs";
    EXPECT_EQ(answer, 0);

    // The button face has no theme; without visual styles nothing is themed.
    Drawn([&](QPainter &p, QRect r) { return screenqt::SCREEN_DrawButtonFace(nullptr, p, r, 1); }, &answer);
    EXPECT_EQ(answer, 1);
    // The flag is shared with the drawers and must be set back before the test ends. The checks in
    // between are EXPECTs, which do not leave the test, so a failure there still reaches the line
    // that restores it.
    screenqt::capabilities.visualStyles = false;
    QImage none = arrow(0, 0);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(none, white) << "the caller draws the classic look";
    screenqt::capabilities.visualStyles = true;
}

TEST_F(ThemedTest, LabelsMoveToSmallerInterfaceFontsOnlyWhenTooWide)
{
    const QString label = "Configuration";
    const int normal = screenqt::SCREEN_TextExtent(label).width();
    const int extraSmall = QFontMetrics(screenqt::InterfaceFont(3)).horizontalAdvance(label);
    // The cases need fonts that really get narrower; if the extra small one were as wide as the
    // normal one, the expected steps would mean nothing.
    ASSERT_LT(extraSmall, normal);
    struct Case {
        const char *name;
        QString text;
        // Fonts go by index and get smaller as it grows, with 3 the extra small one. The search
        // starts at `from` and does not return to a larger font.
        int width, from, expected;
    };
    // With one pixel too few, font 0 fails and font 1 is the first that fits. With width 1 no font
    // fits and the search ends at 3, while width 0 gives back `from` unchanged.
    const Case cases[] = {
        {"fits as it is", label, normal, 0, 0},
        {"one pixel short", label, normal - 1, 0, 1},
        {"fits nowhere: extra small", label, 1, 0, 3},
        {"extra small stays", label, 1, 3, 3},
        {"three characters are never shrunk", "Cfg", 1, 0, 0},
        {"four characters are", "Conf", 1, 0, 3},
        {"no width", label, 0, 1, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(screenqt::SCREEN_FitFont(c.text, c.width, c.from), c.expected) << c.name;
    // For a window: never past the smallest.
    EXPECT_EQ(screenqt::SCREEN_FitFontForWindow(label, normal), 0);
    // The same label and width give 3 from SCREEN_FitFont; the window variant stops one step
    // earlier.
    EXPECT_EQ(screenqt::SCREEN_FitFontForWindow(label, 1), 2);
    EXPECT_EQ(screenqt::SCREEN_FitFontForWindow("Cfg", 1), 0);

    // Edit fields between the base height and twice it are centred.
    QLineEdit edit;
    // The 7 spare pixels are halved and rounded down: (27 - 20) / 2 = 3 above and below.
    screenqt::SCREEN_CentreEditText(&edit, 27, 20);
    EXPECT_EQ(edit.textMargins().top(), 3);
    EXPECT_EQ(edit.textMargins().bottom(), 3);
    QLineEdit high;
    screenqt::SCREEN_CentreEditText(&high, 40, 20);
    EXPECT_EQ(high.textMargins().top(), 0) << "twice the base is left alone";
}

} // namespace
} // namespace screentest
