// A display host of a chosen protocol version with windows opened and
// announced, for the tests of the display encoder and the screen update.
#pragma once

#include "tests/fakehost/fake_host.h"

#include "core/interp/host.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace displaytest {

using Bytes = std::vector<uint8_t>;

// A capability reply: version, screen size, 8 x 16 cells in every font.
inline Bytes CapabilityReply(int version, int cols = 300, int lines = 200)
{
    Bytes r(128, 0);
    r[0] = ' ';
    r[1] = uint8_t(version);
    r[64] = uint8_t(cols < 255 ? cols : 254);
    r[65] = uint8_t(lines < 255 ? lines : 254);
    HOST_PutU16(r.data() + 70, uint16_t(cols));
    HOST_PutU16(r.data() + 72, uint16_t(lines));
    for (int at : {66, 88, 90}) {
        r[size_t(at)] = 8;
        r[size_t(at) + 1] = 16;
    }
    return r;
}

// How the screen driver reads the window's graphic elements.
inline screen::GraphicCoding CodingOf(const WinRecord *w)
{
    screen::GraphicCoding coding;
    if (w->createFlags & WIN_CF_VECTOR) {
        coding.form = screen::GraphicForm::Vector;
        coding.recordBytes = 12;
    } else {
        coding.form = w->gfxKind == 0 ? screen::GraphicForm::Pixels : screen::GraphicForm::Planes;
        coding.planeMask = uint8_t(w->gfxKind);
        coding.recordBytes = w->gfxBytesPerCell;
    }
    return coding;
}

class DisplayHost {
public:
    explicit DisplayHost(int version)
    {
        host.capabilityReply = CapabilityReply(version);
        WIN_Init();
        Settle();
    }
    ~DisplayHost() { WIN_CloseAll(); }

    // Opens a window of cols x rows data cells without fixed parts and
    // reports it drawn by the host, so that its cells are sent from now on.
    WinRecord *Open(int cols, int rows, uint32_t flags = 0)
    {
        WIN_SetDefaultBufferSize(cols, rows);
        WinRecord *w = WIN_Create(flags | WIN_CF_EXT, 0, 0, 0, 0, 0);
        w->contentWidth = cols;
        w->contentHeight = rows;
        WIN_OpenWindow();
        w->view.visCols = cols;
        w->view.visRows = rows;
        WIN_ApplyLostRect(w->slot, cols - 1, rows - 1, 0, 0);
        host.screenReader.SetGraphicCoding(w->slot, CodingOf(w));
        return w;
    }

    // Sends one screen update; returns the display packets it produced.
    std::vector<Bytes> Update()
    {
        size_t before = host.displayPackets.size();
        DSP_SendScreenUpdate();
        return {host.displayPackets.begin() + ptrdiff_t(before), host.displayPackets.end()};
    }

    // One update whose output is of no interest (the first full one).
    void Settle() { Update(); }

    fakehost::FakeHost host;
};

// A test name from a case's "name" or "what" text: letters and digits kept.
inline std::string TestName(std::string text)
{
    for (char &ch : text)
        if (!isalnum(uint8_t(ch)))
            ch = '_';
    return text;
}

inline uint32_t Cell(int ch, int colour, int ext = 0)
{
    return uint32_t(ch) | uint32_t(colour) << 8 | uint32_t(ext) << 16;
}

} // namespace displaytest
