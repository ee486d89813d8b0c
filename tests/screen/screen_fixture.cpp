/*
 * Brings the offscreen frame up and down around each test and turns both ends of the screen driver
 * into plain data. Ops go in through Send, Pump lets the widgets act on them, and the boxes and
 * posts that result come back through hooks. The hooks are free functions with no fixture object
 * at hand, so what they record is held in static members, which SetUp resets for the next test.
 */
#include "tests/screen/screen_fixture.h"

#include <cstring>

namespace screentest {

std::vector<Box> ScreenTest::boxes;
std::vector<std::vector<uint16_t>> ScreenTest::posted;
int ScreenTest::boxAnswer = 1;

namespace {

int RecordBox(int kind, const char *text, const char *title)
{
    ScreenTest::boxes.push_back(Box{kind, text, title});
    return ScreenTest::boxAnswer;
}

void RecordPost(const uint8_t *record, size_t length)
{
    std::vector<uint16_t> words;
    // Words are read in pairs of bytes, so an odd last byte is dropped: 5 bytes give 2 words.
    for (size_t i = 0; i + 1 < length; i += 2)
        words.push_back(HOST_GetU16(record + i));
    ScreenTest::posted.push_back(words);
}

[[noreturn]] void ThrowExit(int code)
{
    throw Exited{code};
}

} // namespace

QApplication &ScreenTest::App()
{
    // QApplication keeps references to argc and argv, so both must live as long as it does.
    static int argc = 1;
    static char name[] = "test_screen";
    static char *argv[] = {name, nullptr};
    // Kept to the end of the process, as in the program.
    static QApplication *app = [] {
        // Must precede the constructor, which picks the platform.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto *application = new QApplication(argc, argv);
        // One style everywhere, so that rendered images are stable.
        QApplication::setStyle("Fusion");
        return application;
    }();
    return *app;
}

void ScreenTest::SetUp()
{
    App();
    boxes.clear();
    boxAnswer = 1;
    SCREEN_BoxHook = RecordBox;
    HOST_ExitHook = ThrowExit;
    HOST_ResetDriverTable();
    HOST_State = HostState{};
    HOST_InstallServices(&host::HOST_ServiceTable);
    HOST_AllocRequestBuffers();
    SCREEN_ResetSettings();
    SCREEN_ResetDriver();
    SCREEN_InstallQt();
    SCREEN_StartFrame();
    screenqt::frame.window->resize(900, 600);
    Pump();
    // The size report of the first layout is not part of any test.
    SCREEN_Pending = ScreenPendingWork{};
    WIN_ClearEventQueue();
    // The core is not running: what the host posts is only queued, so the
    // tests read it from the queue.
    WIN_DeferEventDispatch();
    HOST_CoreWaiting = 1; // the core waits for input
    // Emptied before the tap is set, so posts from the frame's start are not recorded.
    posted.clear();
    SCREEN_PostTap = RecordPost;
}

void ScreenTest::TearDown()
{
    // Stopped while the hooks are still set, so a box or exit during shutdown still reaches them.
    SCREEN_StopFrame();
    SCREEN_BoxHook = nullptr;
    SCREEN_ChooserHook = nullptr;
    SCREEN_PostTap = nullptr;
    HOST_ExitHook = nullptr;
    HOST_CoreWaiting = 0;
    WIN_ResumeEventDispatch();
}

std::vector<uint8_t> ScreenTest::Send(const std::vector<uint8_t> &ops, bool withReply)
{
    std::vector<uint8_t> message(2 + ops.size());
    HOST_PutU16(message.data(), uint16_t(ops.size()));
    if (!ops.empty())
        std::memcpy(message.data() + 2, ops.data(), ops.size());
    // The 0xEE filling shows which reply bytes the driver left untouched; without a reply the
    // whole buffer keeps it.
    std::vector<uint8_t> reply(HOST_BUFFER_SIZE, 0xEE);
    SCREEN_DriverEntry(message.data(), withReply ? reply.data() : nullptr, nullptr, Drivertable);
    return reply;
}

std::vector<uint16_t> ScreenTest::CoreEvents()
{
    std::vector<uint16_t> words;
    // The queue's first two words are left out: a count of 5 yields words 2, 3 and 4.
    for (int i = 2; i < WIN_EventQueue.count; ++i)
        words.push_back(WIN_EventQueue.words[i]);
    return words;
}

std::vector<std::vector<uint16_t>> ScreenTest::Posted(uint16_t code)
{
    std::vector<std::vector<uint16_t>> out;
    for (const auto &r : posted)
        if (!r.empty() && r[0] == code)
            out.push_back(r);
    return out;
}

void ScreenTest::Pump()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

Ops CreateWindowOps(const WindowSetup &s)
{
    Ops ops;
    ops.B(30).B(uint8_t(s.index)).B(s.state).B(0).W(s.kind);
    ops.B(0).B(0).B(s.scroll).B(s.placement);
    ops.B(uint8_t(SCREEN_Metrics.medium.width)).B(uint8_t(SCREEN_Metrics.medium.height));
    ops.N(s.columns).N(s.lines).B(s.scaleH ? 1 : 0).B(s.scaleV ? 1 : 0);
    // Negative positions travel as two's complement, -1 as 0xFFFF.
    ops.W(uint16_t(s.x)).W(uint16_t(s.y));
    ops.N(s.columns).N(s.lines).B(s.leftCells).B(s.topCells);
    if (s.kind & SCREEN_KIND_HEADER)
        ops.B(0);
    ops.T(s.title).B(0);
    return ops;
}

} // namespace screentest
