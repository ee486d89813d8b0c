// Pieces the screen benches share: a display packet builder and the start
// of the Qt frame on the offscreen platform with one dialog window of 100
// by 60 cells.
#pragma once

#include "host/hostfw.h"
#include "host/screen/qt/qt_internal.h"
#include "host/screen/screen.h"

#include <QApplication>

#include <cstdint>
#include <cstdlib>
#include <vector>

// {u16 length, ops}: bytes, words, numbers (one byte below 255, else 255
// and a word) and texts with their zero byte.
struct BenchPacket {
    std::vector<uint8_t> bytes{0, 0};
    BenchPacket &B(uint8_t b)
    {
        bytes.push_back(b);
        return *this;
    }
    BenchPacket &W(uint16_t w) { return B(uint8_t(w)).B(uint8_t(w >> 8)); }
    BenchPacket &N(uint32_t n) { return n < 255 ? B(uint8_t(n)) : B(255).W(uint16_t(n)); }
    BenchPacket &T(const char *t)
    {
        while (*t)
            B(uint8_t(*t++));
        return B(0);
    }
    const uint8_t *Done()
    {
        HOST_PutU16(bytes.data(), uint16_t(bytes.size() - 2));
        return bytes.data();
    }
};

// Once per process: the application (Fusion style), the driver and the
// frame, and window `window` as a dialog window of 100 by 60 cells.
inline void BenchStartScreen(const char *program, int window)
{
    static bool started = [program, window] {
        static int argc = 1;
        static char *argv[] = {const_cast<char *>(program), nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        new QApplication(argc, argv);
        QApplication::setStyle("Fusion");
        HOST_AllocRequestBuffers();
        SCREEN_ResetSettings();
        SCREEN_ResetDriver();
        SCREEN_InstallQt();
        SCREEN_StartFrame();
        BenchPacket create;
        create.B(30).B(uint8_t(window)).B(0).B(0).W(0).B(0).B(0).B(0).B(0).B(8).B(16).N(100).N(60).B(0).B(0);
        create.W(0).W(0).N(100).N(60).B(0).B(0).T("bench").B(0);
        SCREEN_InterpretDisplay(create.Done(), nullptr);
        return true;
    }();
    (void)started;
}
