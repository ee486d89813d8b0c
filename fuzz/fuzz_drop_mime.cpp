// Arbitrary mime bytes dropped on a character window or the command line of
// the Qt screen driver, on the offscreen platform, also during a file drag
// of the program's own: the drop handler must post only records the core
// can read (a drop text of at most 4095 bytes, lengths that match).
//
// Input: {flags byte, u16 length of the URI list, the URI list, the text}.
// Flags bit 0: the command line, else the window; bit 1: the drop comes
// while a file drag of the program runs; bit 2: no text/plain at all.
#include <QApplication>
#include <QMimeData>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// Every drop record must be one the core reads back as it was written.
void CheckRecord(const uint8_t *record, size_t length)
{
    if (length < 2 || HOST_GetU16(record) != SCREEN_EV_TEXT_DROPPED)
        return;
    if (length < 10)
        abort();
    size_t n = HOST_GetU16(record + 8);
    if (n >= SCREEN_DROP_WINDOW_LIMIT || length != 10 + 2 * ((n + 1) / 2))
        abort();
}

const QMimeData *dropping = nullptr;
int target = 0;

void DropInsideTheDrag(QMimeData *)
{
    screenqt::DropMimeData(*dropping, target, QPoint(3, 4));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        static int argc = 1;
        static char name[] = "fuzz_drop_mime";
        static char *argv[] = {name, nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        new QApplication(argc, argv);
        HOST_AllocRequestBuffers();
        HOST_InstallServices(&HOST_NullServices);
        HOST_ExitHook = ThrowExit;
        SCREEN_BoxHook = AnswerBox;
        SCREEN_ResetSettings();
        SCREEN_ResetDriver();
        SCREEN_InstallQt();
        SCREEN_StartFrame();
        SCREEN_PostTap = CheckRecord;
        return true;
    }();
    (void)ready;
    if (size < 3 || size > 65536)
        return 0;
    WIN_ClearEventQueue();
    WIN_DeferEventDispatch();
    HOST_CoreWaiting = 1;
    const uint8_t flags = data[0];
    const size_t listLength = std::min<size_t>(size_t(data[1] | data[2] << 8), size - 3);
    QMimeData mime;
    mime.setData("text/uri-list", QByteArray(reinterpret_cast<const char *>(data + 3), qsizetype(listLength)));
    if ((flags & 4) == 0)
        mime.setData("text/plain", QByteArray(reinterpret_cast<const char *>(data + 3 + listLength),
                                              qsizetype(size - 3 - listLength)));
    target = (flags & 1) ? screenqt::DROP_COMMAND_LINE : 1;
    try {
        if (flags & 2) {
            dropping = &mime;
            screenqt::DragLoopHook = DropInsideTheDrag;
            screenqt::StartTextDrag(SCREEN_DRAG_FILE, "/tmp/f");
            screenqt::DragLoopHook = nullptr;
        } else {
            screenqt::DropMimeData(mime, target, QPoint(3, 4));
        }
    } catch (const Exited &) {
    }
    WIN_ClearEventQueue();
    return 0;
}
