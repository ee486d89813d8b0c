// Arbitrary dialog, row, toolbar, status and tooltip ops into the Qt screen
// driver with real widgets on the offscreen platform, then user actions on
// whatever controls they made: no op may leave a widget that a later op or
// a click reaches after it was let go of.
//
// Input: a list of chunks {selector byte, length byte, payload}. Selector
// values pick an op (49, 50, 39, 45, 52, 21, 61, 68), whose payload follows
// the op byte and a window byte of 1; other selectors are user actions on
// the n-th control of the frame (click, typing, Enter, Escape).
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/interp/host.h"
#include "core/windows/win.h"
#include "host/hostfw.h"
#include "host/screen/qt/qt_internal.h"
#include "host/screen/screen.h"

namespace {

struct Exited {
    int code;
};

[[noreturn]] void ThrowExit(int code)
{
    throw Exited{code};
}

int AnswerBox(int, const char *, const char *)
{
    return 1;
}

constexpr uint8_t kOps[] = {49, 50, 39, 45, 52, 21, 61, 68};
constexpr uint8_t kWindowOps[] = {49, 50, 39, 45, 68};

void Send(const std::vector<uint8_t> &ops)
{
    std::vector<uint8_t> message(2 + ops.size());
    HOST_PutU16(message.data(), uint16_t(ops.size()));
    if (!ops.empty())
        std::memcpy(message.data() + 2, ops.data(), ops.size());
    static std::vector<uint8_t> reply(HOST_BUFFER_SIZE);
    SCREEN_DriverEntry(message.data(), reply.data(), nullptr, Drivertable);
}

void Pump()
{
    QCoreApplication::processEvents();
    screenqt::DeleteRetiredWidgets();
}

void Act(uint8_t selector, const uint8_t *p, size_t n)
{
    QList<QWidget *> all = screenqt::frame.window->findChildren<QWidget *>();
    if (all.isEmpty() || n == 0)
        return;
    QWidget *w = all[p[0] % all.size()];
    if (!w->isVisible() || !w->isEnabled())
        return;
    switch (selector % 4) {
    case 0:
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            b->click();
        else
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(n > 1 ? p[1] % 64 : 1, 2));
        break;
    case 1:
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w))
            QTest::keyClicks(w, QString::fromLatin1(reinterpret_cast<const char *>(p + 1), int(n - 1)));
        break;
    case 2:
        QTest::keyClick(w, Qt::Key_Return);
        break;
    default:
        if (auto *list = qobject_cast<QListWidget *>(w); list && list->count() > 0 && n > 1)
            list->setCurrentRow(p[1] % list->count());
        else
            QTest::keyClick(w, Qt::Key_Escape);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        static int argc = 1;
        static char name[] = "fuzz_screen_qt";
        static char *argv[] = {name, nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        new QApplication(argc, argv);
        QApplication::setStyle("Fusion");
        HOST_AllocRequestBuffers();
        HOST_InstallServices(&HOST_NullServices);
        HOST_ExitHook = ThrowExit;
        SCREEN_BoxHook = AnswerBox;
        return true;
    }();
    (void)ready;
    if (size > 8192)
        return 0;
    SCREEN_ResetSettings();
    SCREEN_ResetDriver();
    SCREEN_InstallQt();
    SCREEN_StartFrame();
    WIN_ClearEventQueue();
    WIN_DeferEventDispatch();
    HOST_CoreWaiting = 1;
    try {
        // Window 1, a dialog window, and window 2, a character window.
        Send({30, 1, 0, 0, 0x00, 0x00, 0, 0, 3, 0, 8, 16, 40, 12, 1, 1, 0, 0, 0, 0, 40, 12, 2, 1, 'D', 0, 0});
        Send({30, 2, 0, 0, 0x08, 0x00, 0, 0, 3, 0, 8, 16, 20, 5, 1, 1, 0, 0, 0, 0, 20, 5, 2, 1, 'W', 0, 0});
        Pump();
        size_t at = 0;
        while (at + 2 <= size) {
            const uint8_t selector = data[at];
            const size_t n = std::min<size_t>(data[at + 1], size - at - 2);
            const uint8_t *payload = data + at + 2;
            at += 2 + n;
            if (selector < 2 * sizeof kOps) {
                const uint8_t op = kOps[selector % sizeof kOps];
                std::vector<uint8_t> ops{op};
                bool onWindow = std::find(std::begin(kWindowOps), std::end(kWindowOps), op) != std::end(kWindowOps);
                if (onWindow)
                    ops.push_back(selector >= sizeof kOps ? 2 : 1);
                ops.insert(ops.end(), payload, payload + n);
                Send(ops);
            } else {
                Act(selector, payload, n);
            }
            Pump();
        }
    } catch (const Exited &) {
    }
    SCREEN_StopFrame();
    Pump();
    WIN_ResumeEventDispatch();
    HOST_CoreWaiting = 0;
    WIN_ClearEventQueue();
    return 0;
}
