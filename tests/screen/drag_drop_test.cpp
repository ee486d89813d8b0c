// Drag and drop with other programs: the data a drag out of the program
// offers, and what drops on a window or the command line post to the core.
// The toolkit's drag loop needs a real pointer and cannot run offscreen: the
// drags here hand their data to a hook instead.
#include "tests/screen/screen_fixture.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace screentest {
namespace {

constexpr int kWindow = 1;

// The text of a record from word `from` on, `length` bytes.
std::string TextOf(const std::vector<uint16_t> &record, size_t from, size_t length)
{
    std::string text;
    for (size_t i = from; i < record.size() && text.size() < length; ++i) {
        text.push_back(char(record[i] & 0xFF));
        if (text.size() < length)
            text.push_back(char(record[i] >> 8));
    }
    return text;
}

class DragDropTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        WindowSetup setup;
        setup.index = kWindow;
        Send(CreateWindowOps(setup));
        Pump();
        cells = screenqt::ChildContent(kWindow);
        ASSERT_NE(cells, nullptr);
        posted.clear();
    }
    void TearDown() override
    {
        screenqt::DragLoopHook = nullptr;
        ScreenTest::TearDown();
    }
    // A drop as the display server delivers it: to the top-level window at
    // the place of `at` in the target, after the drag entered there and
    // only when the target took it.
    static void Drop(QWidget *target, const QMimeData &mime, QPoint at = {7, 9})
    {
        QWidget *top = target->window();
        ASSERT_NE(top->windowHandle(), nullptr);
        QPointF place(target->mapTo(top, at));
        QDragEnterEvent enter(place.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(top->windowHandle(), &enter);
        if (!enter.isAccepted())
            return; // no drop where the drag was refused
        QDropEvent drop(place, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(top->windowHandle(), &drop);
    }
    static std::unique_ptr<QMimeData> Files(const QStringList &uris, const QString &text = {})
    {
        auto mime = std::make_unique<QMimeData>();
        QByteArray list;
        for (const QString &u : uris)
            list += u.toUtf8() + "\r\n";
        mime->setData("text/uri-list", list);
        if (!text.isNull())
            mime->setText(text);
        return mime;
    }
    static std::unique_ptr<QMimeData> Text(const std::string &text)
    {
        auto mime = std::make_unique<QMimeData>();
        mime->setText(QString::fromLatin1(text.c_str(), qsizetype(text.size())));
        return mime;
    }
    QWidget *cells = nullptr;
};

TEST_F(DragDropTest, ADragOffersPlainTextAndAFileDragAlsoAUriList)
{
    std::unique_ptr<QMimeData> text = screenqt::DragMimeData(0, "a\nb");
    EXPECT_EQ(text->data("text/plain"), QByteArray("a\nb")) << "line feeds stay, no CR added";
    EXPECT_FALSE(text->hasFormat("text/uri-list"));

    std::unique_ptr<QMimeData> file = screenqt::DragMimeData(SCREEN_DRAG_FILE, "/tmp/my dir/x.cmm");
    EXPECT_EQ(file->data("text/uri-list").trimmed(), QByteArray("file:///tmp/my%20dir/x.cmm"));
    EXPECT_EQ(file->text(), "/tmp/my dir/x.cmm") << "a file drag asked for text gives the name";
}

TEST_F(DragDropTest, Op51StartsTheDragAfterThePacketUpToTheLongestText)
{
    struct Seen {
        int drags = 0;
        QStringList formats;
        std::string text;
        bool fileDrag = false;
    };
    static Seen seen;
    screenqt::DragLoopHook = [](QMimeData *data) {
        ++seen.drags;
        seen.formats = data->formats();
        seen.text = data->text().toStdString();
        seen.fileDrag = screenqt::FileDragActive();
    };
    struct Case {
        int kind;
        size_t length;
        bool starts;
    } cases[] = {
        {0, 1, true}, {1, 4199, true}, {1, 4200, false}, {255, 4199, true}, {255, 4200, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.length);
        seen = Seen{};
        std::string text = "/" + std::string(c.length - 1, 'd');
        Send(Ops().B(51).B(uint8_t(c.kind)).T(text));
        EXPECT_EQ(seen.drags, 0) << "no drag inside the packet";
        EXPECT_EQ(SCREEN_WorkPending(), c.starts);
        SCREEN_RunPendingWork();
        ASSERT_EQ(seen.drags, c.starts ? 1 : 0);
        if (!c.starts)
            continue;
        EXPECT_EQ(seen.text, text);
        EXPECT_EQ(seen.formats.contains("text/uri-list"), c.kind == 255);
        EXPECT_EQ(seen.fileDrag, c.kind == 255);
        EXPECT_FALSE(screenqt::FileDragActive()) << "cleared when the drag is over";
    }
}

// What a drop on a window's content posts: {0x6218, window | file flag,
// x, y, length, text}.
TEST_F(DragDropTest, DropsOnAWindowPostTheFirstLocalFileOrTheText)
{
    const std::string longName = "/" + std::string(4094, 'n');
    struct Case {
        const char *what;
        std::unique_ptr<QMimeData> mime;
        bool posts;
        uint16_t windowWord;
        std::string text;
    };
    Case cases[] = {
        {"several files: the first", Files({"file:///tmp/a.cmm", "file:///tmp/b.cmm"}), true, 0x8000 | kWindow,
         "/tmp/a.cmm"},
        {"the first local one", Files({"https://example.org/x", "file:///tmp/b%20c.txt"}), true, 0x8000 | kWindow,
         "/tmp/b c.txt"},
        {"a file before its text", Files({"file:///tmp/a.cmm"}, "other"), true, 0x8000 | kWindow, "/tmp/a.cmm"},
        {"no local file: the text", Files({"https://example.org/x"}, "plain"), true, kWindow, "plain"},
        {"4095 characters: a name", Files({QUrl::fromLocalFile(QString::fromStdString(longName)).toString()}),
         true, 0x8000 | kWindow, longName},
        {"4096 characters: no name", Files({QUrl::fromLocalFile(QString::fromStdString(longName + "n")).toString()}),
         false, 0, ""},
        {"carriage returns go", Text("a\r\nb\r"), true, kWindow, "a\nb"},
        {"5000 characters: 4095", Text(std::string(5000, 'x')), true, kWindow, std::string(4095, 'x')},
        {"4095 characters whole", Text(std::string(4095, 'y')), true, kWindow, std::string(4095, 'y')},
        {"4096 characters: 4095", Text(std::string(4096, 'z')), true, kWindow, std::string(4095, 'z')},
        {"nothing usable", std::make_unique<QMimeData>(), false, 0, ""},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        posted.clear();
        Drop(cells, *c.mime, {7, 9});
        std::vector<std::vector<uint16_t>> drops = Posted(SCREEN_EV_TEXT_DROPPED);
        EXPECT_TRUE(Posted(SCREEN_EV_COMMAND_LINE).empty());
        ASSERT_EQ(drops.size(), c.posts ? 1u : 0u);
        if (!c.posts)
            continue;
        const std::vector<uint16_t> &r = drops[0];
        ASSERT_GE(r.size(), 5u);
        EXPECT_EQ(r[1], c.windowWord);
        EXPECT_EQ(r[2], 7);
        EXPECT_EQ(r[3], 9);
        EXPECT_EQ(r[4], c.text.size());
        EXPECT_EQ(r.size(), 5 + (c.text.size() + 1) / 2) << "the length the core counts";
        EXPECT_EQ(TextOf(r, 5, c.text.size()), c.text);
    }
}

TEST_F(DragDropTest, DropsOnTheCommandLineGoAsKeyCodes5And6)
{
    // A file: key code 5 with the name.
    Drop(screenqt::frame.edit, *Files({"file:///tmp/run%20me.cmm", "file:///tmp/b.cmm"}));
    std::vector<std::vector<uint16_t>> lines = Posted(SCREEN_EV_COMMAND_LINE);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][1], 15);
    EXPECT_EQ(lines[0][3], SCREEN_KEY_DROP);
    EXPECT_EQ(lines[0][3], 5);
    EXPECT_EQ(TextOf(lines[0], 4, 15), "/tmp/run me.cmm");
    EXPECT_TRUE(Posted(SCREEN_EV_TEXT_DROPPED).empty());

    // A text goes to the submission with key code 6, 5000 characters whole:
    // 50 lines of 99 characters reach the core as one set of lines.
    posted.clear();
    std::string text;
    for (int i = 0; i < 50; ++i)
        text += std::string(99, char('a' + i % 26)) + "\r\n";
    Drop(screenqt::frame.edit, *Text(text));
    std::vector<std::vector<uint16_t>> sets = Posted(SCREEN_EV_COMMAND_LINES);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0][1], 5000) << "every line and its end";
    EXPECT_EQ(sets[0][2], 50);
    lines = Posted(SCREEN_EV_COMMAND_LINE);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][3], 6);

    posted.clear();
    Drop(screenqt::frame.edit, *Text("PRINT 1"));
    lines = Posted(SCREEN_EV_COMMAND_LINE);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][3], 6);
    EXPECT_EQ(TextOf(lines[0], 4, 7), "PRINT 1");
}

// A file name dragged out of a window and dropped back on the command line
// arrives as text: while the program's own file drag runs it is a name
// (key code 5, at most 4095 characters).
TEST_F(DragDropTest, TextOfTheProgramsOwnFileDragIsANameOnTheCommandLine)
{
    static std::unique_ptr<QMimeData> dropped;
    dropped = Text(std::string(5000, 'z'));
    screenqt::DragLoopHook = [](QMimeData *) { Drop(screenqt::frame.edit, *dropped); };
    Send(Ops().B(51).B(255).T("/tmp/f.cmm"));
    SCREEN_RunPendingWork();
    std::vector<std::vector<uint16_t>> lines = Posted(SCREEN_EV_COMMAND_LINE);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][1], 4095);
    EXPECT_EQ(lines[0][3], SCREEN_KEY_DROP);
    EXPECT_TRUE(Posted(SCREEN_EV_COMMAND_LINES).empty());
    dropped.reset();
}

} // namespace
} // namespace screentest
