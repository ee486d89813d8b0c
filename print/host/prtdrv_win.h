// The system printer driver ("WINDOWS" rows): print packets drawn on a
// printer of the desktop. The driver lays text out on a fixed grid of
// character cells whatever the font, draws the display font's box and arrow
// glyphs as strokes and graphic cells as dots. It draws through a surface
// that the screen's print dialog provides (host/screen/qt/qt_print.cpp);
// without one (no screen, or no dialog yet) a job cannot start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DriverEntry;

// Device coordinates in the printer's units.
struct WinPoint {
    int x, y;
};

enum class WinBrush { White, Black, Grey, Silver };

// What the driver draws with.
class WinPrintSurface {
public:
    virtual ~WinPrintSurface() = default;
    // The job's start and end, a new page; false when the printer fails.
    virtual bool BeginDocument(const char *name) = 0;
    virtual bool NewPage() = 0;
    virtual bool EndDocument() = 0;
    // Makes the eight variants of the font (index bits 4 bold, 2 italic, 1
    // underline): family, fixed pitch, points (0: the device's default).
    virtual void CreateFonts(const char *family, bool fixedPitch, int points) = 0;
    virtual void SelectFont(int variant) = 0;
    // The current font's width and height of a text.
    virtual int TextWidth(const std::string &text) = 0;
    virtual int TextHeight() = 0;
    // The printable page in device units.
    virtual int PageWidth() = 0;
    virtual int PageHeight() = 0;
    // Text with its top-left corner at x, y (Latin-1 bytes).
    virtual void DrawText(int x, int y, const std::string &text) = 0;
    virtual void FillRect(int x0, int y0, int x1, int y1, WinBrush brush) = 0;
    // A black polyline with the pen of the given width.
    virtual void Polyline(const std::vector<WinPoint> &points, int penWidth) = 0;
    virtual void FillEllipse(int cx, int cy, int radius) = 0;
};

// The surface the next job draws on (null: none). The driver does not own it.
void PRTDRV_WinSetSurface(WinPrintSurface *surface);
WinPrintSurface *PRTDRV_WinSurface();

// The page in cells for a type code after the print dialog: columns, lines
// (each at most 255), then the graphic parameters 0x18, 0x18, 0x18, 0x01,
// 0x18, 0x18; false without a surface.
bool WINPRT_QueryPageSize(uint8_t type, uint8_t answer[8]);

// The identify reply (897 bytes).
std::vector<uint8_t> PRTDRV_WinIdentify();

void PRTDRV_WinEntry(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table);
