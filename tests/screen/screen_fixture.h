// The screen driver's tests run the real frame on Qt's offscreen platform,
// with the real host dispatch and the core's event queue behind it: a packet
// sent through the core's encoder travels the operating-system driver into
// the interpreter, and what the widgets post lands in WIN_EventQueue.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/interp/host.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "host/hostfw.h"
#include "host/screen/qt/qt_internal.h"
#include "host/screen/reader/display_reader.h"
#include "host/screen/screen.h"

namespace screentest {

// One message box as the driver asked for it.
struct Box {
    int kind;
    std::string text, title;
};

// Thrown by the exit hook instead of ending the process.
struct Exited {
    int code;
};

class ScreenTest : public ::testing::Test {
protected:
    static QApplication &App();
    void SetUp() override;
    void TearDown() override;

    // Sends {u16 length, ops} to the driver entry; returns the reply.
    std::vector<uint8_t> Send(const std::vector<uint8_t> &ops, bool withReply = true);
    // The words pending in the core's event queue, oldest first.
    static std::vector<uint16_t> CoreEvents();
    // Lets the widgets handle what is queued.
    static void Pump();
    // The records posted since SetUp (or the last clear) with this event code.
    static std::vector<std::vector<uint16_t>> Posted(uint16_t code);


public:
    static std::vector<Box> boxes; // every box asked for since SetUp
    static int boxAnswer;          // what the boxes answer
    // The records handed to the core since SetUp, as words.
    static std::vector<std::vector<uint16_t>> posted;
};

// Builds the ops of a packet.
struct Ops {
    std::vector<uint8_t> bytes;
    Ops &B(uint8_t b)
    {
        bytes.push_back(b);
        return *this;
    }
    Ops &W(uint16_t w)
    {
        bytes.push_back(uint8_t(w));
        bytes.push_back(uint8_t(w >> 8));
        return *this;
    }
    Ops &T(const std::string &text)
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return *this;
    }
    // A short count: one byte, or 255 and a u16.
    Ops &N(uint32_t n)
    {
        if (n < 255)
            return B(uint8_t(n));
        return B(255).W(uint16_t(n));
    }
    operator std::vector<uint8_t>() const { return bytes; }
};

// Op 30 for a character window at the medium cell size.
struct WindowSetup {
    int index = 1;
    uint8_t state = 0;
    uint16_t kind = 0x0008;
    uint8_t placement = 0;
    uint8_t scroll = 0;      // bit 0 horizontal bar, bit 1 vertical bar
    int16_t x = 0, y = 0;
    uint32_t columns = 20, lines = 5;
    bool scaleH = false, scaleV = false;   // scale strips with split handles
    uint8_t leftCells = 0, topCells = 0;   // the content's fixed parts
    std::string title = "Window";
};
Ops CreateWindowOps(const WindowSetup &setup);

// Op 20 for a popup menu at (10, 20) whose plain items (kind 2) carry the
// ids 0, 1, ... in the order of their labels.
inline Ops PopupMenuOps(const std::vector<std::string> &labels)
{
    Ops p;
    p.B(20).B(3).W(10).W(20);
    for (size_t i = 0; i < labels.size(); ++i)
        p.B(2).W(uint16_t(i)).T(labels[i]);
    p.B(8).B(0).B(0).B(0); // the end of the item list
    p.B(0);
    return p;
}

} // namespace screentest
