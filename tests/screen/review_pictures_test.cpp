// The pictures a reviewer looks at, each checked for what it must show: a
// dialog of every host kind with a titled tab strip whose pages hold
// controls, the frame with a wrapped toolbar, ten status attributes and
// progress, and a character window's button row and soft-button row. With
// KV7_SCREENSHOT_DIR set each picture is written there.
#include "tests/screen/screen_fixture.h"

#include <QLabel>
#include <QTabBar>
#include <QToolButton>

#include <set>

namespace screentest {
namespace {

void SaveFor(const QImage &image, const char *name)
{
    if (const char *dir = std::getenv("KV7_SCREENSHOT_DIR"))
        image.save(QString(dir) + "/" + name);
}

struct El {
    uint8_t kind;
    uint32_t x2, y2, x1, y1;
    std::string text;
};

Ops ElementsOp(int window, const std::vector<El> &elements)
{
    Ops ops;
    ops.B(49).B(uint8_t(window));
    for (const El &e : elements)
        ops.B(e.kind).N(e.x2).N(e.y2).N(e.x1).N(e.y1).T(e.text);
    ops.B(0);
    return ops;
}

class ReviewPicturesTest : public ScreenTest {
protected:
    static constexpr int kWindow = 3;
    void Open(uint16_t kind, uint32_t columns, uint32_t lines)
    {
        WindowSetup setup;
        setup.index = kWindow;
        setup.kind = kind;
        setup.columns = columns;
        setup.lines = lines;
        setup.title = "Review";
        Send(CreateWindowOps(setup));
        Pump();
    }
};

// Every host kind from 1 to 36 once, in columns of 20 half columns; the
// tab strip's page holds a check box and an edit field, which stay on top
// of the strip where the pointer finds them.
TEST_F(ReviewPicturesTest, ADialogOfEveryHostKindAndATabStrip)
{
    SCREEN_DialogUnits = ScreenDialogUnits{};
    Open(0, 110, 40);
    std::vector<El> elements;
    const char *texts[37] = {};
    texts[1] = "Check";       texts[2] = "Radio";    texts[3] = "Off,On";  texts[4] = "Box";
    texts[5] = "Inner";       texts[7] = "Text";     texts[9] = "one,two"; texts[11] = "Bold text";
    texts[13] = "Default";    texts[17] = "a,b,c";   texts[18] = "x,y,z";  texts[19] = "p,q,r";
    texts[22] = "Picture";    texts[31] = "";        texts[32] = "[:go]Go"; texts[33] = "";
    const std::set<uint8_t> skipped = {4, 5, 34, 35}; // boxes and the strip go below
    uint32_t slot = 0;
    for (uint8_t kind = 1; kind <= 36; ++kind) {
        if (skipped.count(kind))
            continue;
        const uint32_t x = (slot % 5) * 22, y = (slot / 5) * 12;
        const bool tall = kind == 15 || kind == 16 || (kind >= 17 && kind <= 19) || kind == 36;
        std::string text = texts[kind] ? texts[kind] : "";
        if (kind == 36)
            text = "\x90\x81\x80\x80";
        elements.push_back({kind, x + 19, y + (tall ? 10u : 3u), x, y, text});
        ++slot;
    }
    const uint32_t below = (slot / 5 + 1) * 12;
    elements.push_back({4, 107, below + 31, 0, below, "Box"});
    elements.push_back({5, 50, below + 7, 2, below + 4, ""});
    elements.push_back({34, 105, below + 30, 54, below + 2, "Pages"});
    elements.push_back({35, 105, below + 30, 54, below + 2, "First"});
    elements.push_back({35, 105, below + 30, 54, below + 2, "Second"});
    const uint32_t onPage = uint32_t(elements.size());
    elements.push_back({1, 80, below + 15, 58, below + 12, "On a page"});
    elements.push_back({6, 100, below + 23, 58, below + 20, ""});
    uint32_t refused = SCREEN_RefusedPackets;
    Send(ElementsOp(kWindow, elements));
    Pump();
    ASSERT_EQ(SCREEN_RefusedPackets, refused);
    Send(Ops().B(50).B(kWindow).B(35).W(uint16_t(onPage - 2)).B(1).B(0));
    Pump();

    for (uint32_t n = 0; n < elements.size(); ++n) {
        QWidget *w = screenqt::DialogControl(kWindow, n);
        ASSERT_NE(w, nullptr) << "element " << n << " kind " << int(elements[n].kind);
        EXPECT_TRUE(w->isVisible()) << n;
        EXPECT_FALSE(w->geometry().isEmpty()) << n;
    }
    QWidget *strip = screenqt::DialogControl(kWindow, onPage - 3);
    QWidget *content = strip->parentWidget();
    for (uint32_t n : {onPage, onPage + 1}) {
        QWidget *control = screenqt::DialogControl(kWindow, n);
        QWidget *found = content->childAt(control->geometry().center());
        EXPECT_TRUE(found == control || control->isAncestorOf(found)) << "element " << n << " lies above the strip";
    }
    auto *title = strip->findChild<QLabel *>("KV7TABTITLE");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->isVisible());
    auto *bar = qobject_cast<QTabBar *>(screenqt::DialogControl(kWindow, onPage - 2));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->currentIndex(), 0);
    QImage shot = screenqt::ChildWidget(kWindow)->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    SaveFor(shot, "dialog-every-kind.png");
}

// Thirty tools in a frame 700 pixels wide wrap into rows; fields with the
// attributes 0 to 9 show ten colour pairs; the progress band over field 0
// reaches a quarter of it at 50 and half of it at 100.
TEST_F(ReviewPicturesTest, TheFrameWithAWrappedToolbarStatusAttributesAndProgress)
{
    Ops tools;
    tools.B(0x34).B(1);
    for (int i = 0; i < 30; ++i)
        tools.B(2).W(uint16_t(300 + i)).T("Tool " + std::to_string(i)).T("");
    tools.B(0);
    Send(tools);
    screenqt::frame.window->resize(700, 400);
    Pump();
    std::set<int> rows;
    for (QToolButton *b : screenqt::frame.toolbar->findChildren<QToolButton *>())
        if (!b->isHidden())
            rows.insert(b->y());
    EXPECT_GT(rows.size(), 1u) << "the tools wrap";

    Send(Ops().B(21).B(255).B(0).T("\xFF\x03\x03\x03\x03\x03\x03\x03\x03\x03"));
    for (uint8_t a = 0; a < 10; ++a)
        Send(Ops().B(21).B(a).B(a).T("A" + std::to_string(a)));
    Pump();
    std::set<uint32_t> pairs;
    for (uint8_t a = 0; a < 10; ++a) {
        ScreenStatusColours c = SCREEN_StatusColours(a);
        pairs.insert(uint32_t(c.fill) * 1000u + uint32_t(c.text));
    }
    EXPECT_EQ(pairs.size(), 10u) << "ten colour pairs";

    QWidget *bar = screenqt::frame.statusField;
    const QRgb band = bar->palette().color(QPalette::Dark).rgb();
    const struct {
        uint8_t progress;
        int share;   // of field 0's inner width, in quarters
        const char *name;
    } cases[] = {{50, 1, "frame-progress-25.png"}, {100, 2, "frame-progress-50.png"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.progress));
        Send(Ops().B(61).B(c.progress).T("Loading"));
        Pump();
        const ScreenStatusField &f = SCREEN_StatusBar.fields[0];
        QImage image = bar->grab().toImage();
        const int inner = f.right - f.left - 2, y = image.height() - 4, end = f.left + 1 + inner * c.share / 4;
        EXPECT_EQ(image.pixel(end - 3, y), band);
        EXPECT_NE(image.pixel(end + 3, y), band);
        SaveFor(screenqt::frame.window->grab().toImage(), c.name);
    }
}

// A character window with a button row (buttons, a label, the status item)
// and a soft-button row: every labelled button shows.
TEST_F(ReviewPicturesTest, ACharacterWindowsButtonRowAndSoftButtonRow)
{
    Open(0x0008, 60, 8);
    Ops row;
    row.B(39).B(kWindow);
    for (auto [flags, text] : std::vector<std::pair<uint8_t, std::string>>{
             {1, "Delete"}, {1, "Disable"}, {6, "Set"}, {8, "label"}, {5, "state"}})
        row.B(flags).W(0).T(text);
    row.B(0);
    Send(row);
    Send(Ops().B(45).B(kWindow).B(1).T("Go").B(1).T("Step").B(0x81).T("Off").B(0));
    Pump();
    QWidget *buttons = screenqt::ChildButtonRowWidget(kWindow);
    QWidget *soft = screenqt::ChildSoftButtonRowWidget(kWindow);
    ASSERT_NE(buttons, nullptr);
    ASSERT_NE(soft, nullptr);
    EXPECT_TRUE(buttons->isVisible());
    EXPECT_TRUE(soft->isVisible());
    for (uint16_t id : {768, 769, 770, 1023})
        EXPECT_TRUE(buttons->findChild<QPushButton *>(QString("KV7ROW%1").arg(id))->isVisible()) << id;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(soft->findChild<QPushButton *>(QString("KV7SOFT%1").arg(i))->isVisible()) << i;
    SaveFor(screenqt::ChildWidget(kWindow)->grab().toImage(), "button-rows.png");
}

} // namespace
} // namespace screentest

namespace screentest {
namespace {

// The popup text of op 72: a wrapped text and its link below it.
TEST_F(ReviewPicturesTest, ThePopupTextWithItsLink)
{
    Send(Ops().B(72).T("The unit answered with an error while the trace was read; the recorded samples up to "
                       "that point are kept and can be shown.")
             .T("More about trace errors..."));
    Pump();
    QWidget *popup = screenqt::PopupTextWindow();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    const QRect link = popup->property("linkRect").toRect();
    const QRect text = popup->property("textRect").toRect();
    EXPECT_FALSE(link.isEmpty());
    EXPECT_GT(text.height(), QFontMetrics(screenqt::InterfaceFont(0)).height()) << "the text is wrapped";
    EXPECT_GT(link.top(), text.top()) << "the link below the text";
    SaveFor(popup->grab().toImage(), "popup-text.png");
}

} // namespace
} // namespace screentest
