// The character-cell renderer: paints the cells the protocol reader keeps
// for a window. Cells of one attribute along a row are drawn as one run: one
// background fill and one glyph run placed on the cell grid. Control codes of
// plain faces become line glyphs, those of code faces names or stacked hex
// digits; special cells are edges, buttons or vector glyphs; graphic cells
// are composed in an image and copied in one transfer, waveform cells
// written straight into the painter's image where its pixels are plain.
#include "host/screen/qt/qt_internal.h"
#include "host/screen/reader/display_reader.h"
#include "host/screen/waveform_cells.h"

#include <QGlyphRun>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QRawFont>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace screenqt {

namespace {

constexpr int kPendingLimit = 1000;   // characters of one run that are drawn

// Text kinds of the slot faces.
enum TextKind : int { kPlain = 0, kCode = 2, kDoubleByte = 3, kUtf8 = 4 };
constexpr int kUtf8Units = 2000;      // UTF-16 units one UTF-8 run is converted to

// Three-letter names of the control codes in code faces (a blank third
// letter is not drawn).
constexpr const char kControlNames[32][4] = {
    "NU ", "SH ", "SX ", "EX ", "ET ", "EQ ", "AK ", "BL ", "BS ", "HT ", "LF ", "VT ", "FF/", "CR ", "SO ", "SI ",
    "DL ", "C1T", "C2T", "C3T", "C4T", "NK ", "SY ", "EBT", "CN ", "EM ", "SC ", "ECS", "FS ", "GS ", "RS ", "US ",
};

// The sixteen standard colours (0x00BBGGRR).
constexpr uint32_t kStandardColours[16] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

// Glyph indexes of the Latin-1 characters, per cell font (looked up once
// for each set of fonts made).
struct GlyphTable {
    int generation = -1;
    QRawFont raw;
    std::array<quint32, 256> index{};
};

const GlyphTable &GlyphsFor(const CellFont &font)
{
    static std::unordered_map<const CellFont *, GlyphTable> tables;
    GlyphTable &t = tables[&font];
    if (t.generation == fonts.generation)
        return t;
    t.generation = fonts.generation;
    QFont plain = font.font;
    plain.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    t.raw = QRawFont::fromFont(plain);
    QChar chars[256];
    for (int c = 0; c < 256; ++c)
        chars[c] = QChar(c < 32 ? 32 : c);
    int n = 256;
    t.raw.glyphIndexesForChars(chars, 256, t.index.data(), &n);
    return t;
}

// Everything one run needs, set from its descriptor.
struct Run {
    QPainter &p;
    int cw, ch;
    int preset;
    ScreenBoxGeometry box{};
    uint32_t attr = 0;
    QColor fg{}, bg{};
    const CellFont *font = nullptr;
    int kind = kPlain;
    bool bold = false;
    bool hexNames = false;
    const CellFont *fontSet = nullptr;               // one font for every slot (the message line)
    uint8_t planeMask = 0x8F;                        // the layer planes the run's records hold
    const std::vector<uint32_t> *colours = nullptr;  // the window's colour table (op 67)

    bool Selected() const { return attr & SCREEN_ATTR_SELECTED; }
    QPen Pen(int index) const { return QPen(Pal(index), 1); }
    QPen LinePen() const { return QPen(Selected() ? Pal(31) : Pal(0), 1); }
    QPen TextPen() const { return QPen(fg, bold ? 3 : 1); }
    void Fill(int l, int t, int r, int b, const QColor &c) const { p.fillRect(QRect(l, t, r - l, b - t), c); }
    void Line(int x0, int y0, int x1, int y1) const { p.drawLine(x0, y0, x1, y1); }
};

void Polyline(Run &r, std::initializer_list<QPoint> points)
{
    QPolygon poly;
    for (const QPoint &pt : points)
        poly << pt;
    r.p.drawPolyline(poly);
}

void FilledPolygon(Run &r, const QPolygon &poly, const QColor &c)
{
    r.p.setPen(QPen(c, 1));
    r.p.setBrush(c);
    r.p.drawPolygon(poly);
    r.p.setBrush(Qt::NoBrush);
}

void FilledPolygon(Run &r, std::initializer_list<QPoint> points, const QColor &c)
{
    FilledPolygon(r, QPolygon(QList<QPoint>(points)), c);
}

// Raised (or sunken) one-pixel edge around a rectangle.
void Edge(Run &r, QRect rc, bool sunken, bool left = true, bool right = true)
{
    QColor light = Bgr(SCREEN_SystemColours()[SCREEN_SYS_BUTTON_HIGHLIGHT]);
    QColor dark = Bgr(SCREEN_SystemColours()[SCREEN_SYS_BUTTON_SHADOW]);
    QColor tl = sunken ? dark : light, br = sunken ? light : dark;
    r.p.setPen(tl);
    r.p.drawLine(rc.left(), rc.top(), rc.right(), rc.top());
    if (left)
        r.p.drawLine(rc.left(), rc.top(), rc.left(), rc.bottom());
    r.p.setPen(br);
    r.p.drawLine(rc.left(), rc.bottom(), rc.right(), rc.bottom());
    if (right)
        r.p.drawLine(rc.right(), rc.top(), rc.right(), rc.bottom());
}

// Themed bands (descriptor bits 13 to 15): styles 2 to 4 fade from the
// background to palette entry 47 at the bottom, the top or both edges; style
// 1 shades from the window background into the cell background. Plain fills
// when gradients are off.
void ThemedBand(Run &r, QRect rc, int style, int edgeEntry = 47)
{
    uint32_t background = SCREEN_PaletteColour(SCREEN_AttrBackground(r.attr));
    uint32_t edge = SCREEN_PaletteColour(edgeEntry);
    bool on = capabilities.gradients;
    switch (style) {
    case 4:
        SCREEN_FillRaisedBar(r.p, rc.x(), rc.y(), rc.width(), rc.height(), edge, background, on);
        break;
    case 3:
        SCREEN_FillFadeTop(r.p, rc.x(), rc.y(), rc.width(), rc.height(), edge, background, on);
        break;
    case 2:
        SCREEN_FillFadeBottom(r.p, rc.x(), rc.y(), rc.width(), rc.height(), edge, background, on);
        break;
    default:
        SCREEN_FillTwoToneV(r.p, rc.x(), rc.y(), rc.width(), rc.height(), background, SCREEN_PaletteColour(1), on);
        break;
    }
}

int ThemeStyle(uint32_t a)
{
    if ((a & SCREEN_ATTR_BAND_RAISED) == SCREEN_ATTR_BAND_RAISED)
        return 4;
    if (a & SCREEN_ATTR_BAND_TOP)
        return 3;
    if (a & SCREEN_ATTR_BAND_BOTTOM)
        return 2;
    return (a & SCREEN_ATTR_BAND_SHADE) ? 1 : 0;
}

// One glyph run of Latin-1 characters on the cell grid.
void GlyphRun(Run &r, const CellFont &font, const uint8_t *text, int n, int x, int y)
{
    const GlyphTable &t = GlyphsFor(font);
    // The run's glyphs and positions, handed to the painter without a copy.
    static quint32 indexes[kPendingLimit];
    static QPointF positions[kPendingLimit];
    int count = 0;
    double inset = (r.cw - font.advance) / 2;
    for (int i = 0; i < n && i < kPendingLimit; ++i) {
        if (text[i] == ' ')
            continue;
        indexes[count] = t.index[text[i]];
        positions[count] = QPointF(x + i * r.cw + inset, y + font.ascent);
        ++count;
    }
    if (count == 0)
        return;
    QGlyphRun run;
    run.setRawFont(t.raw);
    run.setRawData(indexes, positions, count);
    r.p.setPen(r.fg);
    r.p.drawGlyphRun(QPointF(0, 0), run);
}

// ---- Control glyphs of plain faces ----

int ControlGlyph(Run &r, int x, int y, const uint8_t *codes, int remaining)
{
    int w = r.cw, h = r.ch;
    int cx = x + (w - 1) / 2, cy = y + (h - 1) / 2;
    int right = x + w - 1, bottom = y + h - 1;
    int code = codes[0];
    QPainter &p = r.p;
    p.setPen(r.TextPen());
    auto arrow = [&](QPoint apex, QPoint b0, QPoint b1) { FilledPolygon(r, {apex, b0, b1}, r.fg); };
    int a = w / 2;
    switch (code) {
    case 0: {
        p.setPen(Qt::NoPen);
        p.setBrush(r.fg);
        p.drawEllipse(QPointF(cx + 0.5, cy + 0.5), w / 2.0, w / 2.0);
        p.setBrush(Qt::NoBrush);
        break;
    }
    case 1: r.Line(x, cy, cx, cy); arrow({cx + a, cy}, {cx, cy - a}, {cx, cy + a}); break;
    case 2: r.Line(cx, y, cx, cy); arrow({cx, cy + a}, {cx - a, cy}, {cx + a, cy}); break;
    case 3: Polyline(r, {{right, cy}, {cx, cy}, {cx, bottom}}); break;
    case 4: r.Line(right, cy, cx, cy); arrow({cx - a, cy}, {cx, cy - a}, {cx, cy + a}); break;
    case 5: r.Line(x, cy, right, cy); break;
    case 6: Polyline(r, {{x, cy}, {cx, cy}, {cx, bottom}}); break;
    case 7: r.Line(x, cy, right, cy); r.Line(cx, cy, cx, bottom); break;
    case 8: r.Line(cx, bottom, cx, cy); arrow({cx, cy - a}, {cx - a, cy}, {cx + a, cy}); break;
    case 9: Polyline(r, {{right, cy}, {cx, cy}, {cx, y}}); break;
    case 10: r.Line(cx, y, cx, bottom); break;
    case 11: r.Line(cx, y, cx, bottom); r.Line(cx, cy, right, cy); break;
    case 12: Polyline(r, {{x, cy}, {cx, cy}, {cx, y}}); break;
    case 13: r.Line(x, cy, right, cy); r.Line(cx, y, cx, cy); break;
    case 14: r.Line(cx, y, cx, bottom); r.Line(x, cy, cx, cy); break;
    case 15: r.Line(x, cy, right, cy); r.Line(cx, y, cx, bottom); break;
    case 16: r.Line(x + w - 2, y, x + w - 2, bottom); break;
    case 17: Polyline(r, {{x, cy}, {cx, cy}, {right, y}}); break;
    case 18: Polyline(r, {{right, cy}, {cx, cy}, {x, y}}); break;
    case 19:
        Polyline(r, {{right, cy - 2}, {cx, cy - 2}, {cx, y}});
        Polyline(r, {{right, cy + 2}, {cx, cy + 2}, {cx, bottom}});
        break;
    case 24: r.Fill(x, cy - 1, x + w, cy + 2, r.fg); break;
    case 25: r.Fill(cx - 1, y, cx + 2, y + h, r.fg); break;
    case 26: {
        // A band of hatch over the whole run of 26 codes, on an 8-pixel grid.
        int n = 1;
        while (n < remaining && codes[n] == 26)
            ++n;
        p.save();
        p.setClipRect(QRect(x, y, n * w, h));
        p.setPen(QPen(r.fg, 1));
        for (int x0 = (x & ~7) - h; x0 < x + n * w + h; x0 += 8)
            r.Line(x0 + h, y, x0, y + h);
        p.restore();
        return n;
    }
    case 31: Polyline(r, {{x + 1, cy}, {cx, bottom}, {right, y + 1}}); break;
    case 23: case 27: case 28: case 29: case 30: {
        static const char kChars[] = {'+', 0, 0, 0, '=', '>', '.', '^'};
        uint8_t c = uint8_t(kChars[code - 23]);
        if (code == 27) {
            int d = w < 8 ? 1 : 0;
            GlyphRun(r, *r.font, &c, 1, x, y + d);
            Polyline(r, {{x + d, y + (w - 1) / 2}, {cx + d, y}, {right + d, y + (w - 1) / 2 + 1}});
        } else if (code == 29) {
            int d = ((h - 1) / 2 - h / 5) / 2;
            GlyphRun(r, *r.font, &c, 1, w < 8 ? x - 1 : x - d, y);
            GlyphRun(r, *r.font, &c, 1, w < 8 ? x + 2 : x + d, y);
        } else if (code == 30) {
            for (int k = 0; k < 3; ++k)
                GlyphRun(r, *r.font, &c, 1, x, y + k);
        } else {
            GlyphRun(r, *r.font, &c, 1, x, y);
        }
        break;
    }
    default: // 20 to 22: nothing
        break;
    }
    return 1;
}

// ---- Code faces: names, hex digits, nibble pairs, the visible blank ----

void ControlName(Run &r, int x, int y, uint8_t c)
{
    QPainter &p = r.p;
    if (c == ' ') {
        int base = y + r.font->ascent;
        p.setPen(QPen(r.fg, 1));
        Polyline(r, {{x + 1, base - 3}, {x + 1, base - 1}, {x + r.cw - 2, base - 1}, {x + r.cw - 2, base - 4}});
        if (r.bold)
            Polyline(r, {{x + 2, base - 3}, {x + 2, base - 2}, {x + r.cw - 3, base - 2}, {x + r.cw - 3, base - 3}});
        return;
    }
    char name[4];
    if (c < 32 && !r.hexNames) {
        std::memcpy(name, kControlNames[c], 4);
    } else {
        std::snprintf(name, sizeof name, "%02X ", c);
    }
    const QFont &font = fonts.codeName[std::clamp(r.preset, 0, 2)][r.bold ? 1 : 0];
    QFontMetrics m(font);
    p.save();
    p.setClipRect(QRect(x, y, r.cw, r.ch));
    p.setFont(font);
    p.setPen(r.fg);
    p.drawText(x, y - 1 + m.ascent(), QString(QChar(name[0])));
    p.drawText(x + r.cw / 3, y - 1 + r.ch / 2 + m.ascent(), QString(QChar(name[1])));
    if (name[2] != ' ')
        p.drawText(x + (r.cw + 2) / 6, y - 1 + r.ch / 4 + m.ascent(), QString(QChar(name[2])));
    p.restore();
}

// The two hex digits of a byte stacked in one cell: the high one in the upper
// half, the low one in the lower half.
void NibblePair(Run &r, int x, int y, uint8_t c)
{
    static const char kHex[] = "0123456789ABCDEF";
    const QFont &font = fonts.codeName[std::clamp(r.preset, 0, 2)][r.bold ? 1 : 0];
    QFontMetrics m(font);
    QPainter &p = r.p;
    p.save();
    p.setFont(font);
    p.setPen(r.fg);
    int half = r.ch / 2;
    p.setClipRect(QRect(x, y + r.ch / 8, r.cw, half - r.ch / 8));
    p.drawText(QRect(x, y, r.cw, half), Qt::AlignCenter, QString(QChar(kHex[c >> 4])));
    p.setClipRect(QRect(x, y + half, r.cw, r.ch - half));
    p.drawText(QRect(x, y + half, r.cw, r.ch - half), Qt::AlignCenter, QString(QChar(kHex[c & 15])));
    p.restore();
    (void)m;
}

// ---- Vector glyphs of special cells ----

// A button face of palette colour `face` with its light and dark edges.
void ButtonFrame(Run &r, int x, int y, int face)
{
    r.Fill(x + 1, y + 1, x + r.cw - 1, y + r.ch - 1, Pal(face));
    r.p.setPen(r.Pen(0));
    r.Line(x + r.cw - 1, y, x + r.cw - 1, y + r.ch - 1);
    r.Line(x, y + r.ch - 1, x + r.cw - 1, y + r.ch - 1);
    r.p.setPen(r.Pen(1));
    r.Line(x, y, x + r.cw - 1, y);
    r.Line(x, y, x, y + r.ch - 1);
}

void BarHatch(Run &r, int l, int t, int rr, int b)
{
    r.p.setPen(r.Pen(75));
    int start = (b - t) / 2 - (rr - l) / 2;
    for (int o : {start - 3, start, start + 3})
        r.Line(l, t + o, rr, t + o + (rr - l));
}

void RightRule(Run &r, int x, int y)
{
    r.p.setPen(QPen(r.fg, 1));
    r.Line(x + r.cw - 2, y, x + r.cw - 2, y + r.ch - 1);
}

void RightBar(Run &r, int x, int y, int brush, bool hatch)
{
    int l = x + r.cw - (r.cw + 1) / 3 - 2;
    r.Fill(l, y, x + r.cw - 3, y + r.ch, Pal(brush));
    if (hatch)
        BarHatch(r, l, y, x + r.cw - 3, y + r.ch);
    RightRule(r, x, y);
}

void MarkerBar(Run &r, int x, int y, int brush)
{
    r.Fill(x + r.cw - 4, y + 1, x + r.cw - 1, y + r.ch, Pal(brush));
    if (brush == 65)
        BarHatch(r, x + r.cw - 4, y + 1, x + r.cw - 1, y + r.ch);
}

void ExpanderBox(Run &r, int left, int top, bool plus)
{
    const ScreenBoxGeometry &g = r.box;
    int s = g.size, right = left + s - 1, bottom = top + s - 1;
    uint32_t back = SCREEN_PaletteColour(r.Selected() ? 30 : 1);
    if (s >= 7) {
        r.Fill(left + 1, top + 1, left + s - 1, top + s - 1, Bgr(SCREEN_ScaleColour(back, 30, 32)));
        r.p.setPen(r.Pen(r.Selected() ? 31 : 3));
        r.Line(left + 1, top, right - 1, top);
        r.Line(right, top + 1, right, bottom - 1);
        r.Line(right - 1, bottom, left + 1, bottom);
        r.Line(left, bottom - 1, left, top + 1);
    } else if (s >= 5) {
        r.Fill(left, top, left + s, top + s, Bgr(SCREEN_ScaleColour(back, 29, 32)));
    }
    int m = s >= 7 ? (2 * s) / 7 : 0;
    r.p.setPen(r.Pen(r.Selected() ? 31 : 0));
    int cyb = (top + bottom + 1) / 2, cxb = (left + 1 + right) / 2;
    r.Line(left + m, cyb, right - m, cyb);
    if (plus)
        r.Line(cxb, top + m, cxb, bottom - m);
}

void ExpanderHalf(Run &r, int x, int y, int boxX, bool plus)
{
    r.p.save();
    r.p.setClipRect(QRect(x, y, r.cw, r.ch));
    ExpanderBox(r, boxX + r.box.left, y + r.box.top, plus);
    r.p.restore();
}

// Play buttons: 1 points right with a line at the right, 4 (mirrored)
// points left. Selected buttons show a filled inset.
void PlayButton(Run &r, int x, int y, bool mirrored)
{
    int w = r.cw, h = r.ch, h2 = h / 2, half = w - 5;
    if (r.Selected()) {
        r.Fill(x, y, x + w, y + h, Pal(2));
        if (mirrored)
            r.Fill(x + 3, y + 1, x + w - 2, y + h - 2, Pal(3));
        else
            r.Fill(x + 1, y + 2, x + w - 4, y + h - 2, Pal(3));
    }
    if (mirrored)
        FilledPolygon(r, {{x + 3, y + h2}, {x + w - 2, y + h2 - half}, {x + w - 2, y + h2 + half}}, Pal(0));
    else
        FilledPolygon(r, {{x + w - 5, y + h2}, {x, y + h2 - half}, {x, y + h2 + half}}, Pal(0));
    r.p.setPen(r.LinePen());
    if (!mirrored)
        r.Line(x + w - 2, y, x + w - 2, y + h - 1);
    // A flat one-pixel edge.
    QRect edge = mirrored ? QRect(QPoint(x + 2, y + 1), QPoint(x + w - 2, y + h - 2))
                          : QRect(QPoint(x, y + 1), QPoint(x + w - 4, y + h - 2));
    r.p.drawRect(edge.adjusted(0, 0, -1, -1));
}

// The small corner shapes 2, 3, 6 to 11 in palette entry 3 (31 selected).
bool CornerShape(Run &r, int x, int y, uint8_t code)
{
    int w = r.cw, h2 = r.ch / 2, q = w / 4, p = (4 * w) / 10, right = x + w - 1;
    QPolygon points;
    switch (code) {
    case 2: points << QPoint{right, y + h2 + q} << QPoint{right, y + h2 - q} << QPoint{right - 2 * q, y + h2 - q}; break;
    case 3: points << QPoint{x, y + h2 + q} << QPoint{x, y + h2 - q} << QPoint{x + 2 * q, y + h2 - q}; break;
    case 8: points << QPoint{right, y + h2 - q} << QPoint{right, y + h2 + q} << QPoint{right - 2 * q, y + h2 + q}; break;
    case 9: points << QPoint{x, y + h2 - q} << QPoint{x, y + h2 + q} << QPoint{x + 2 * q, y + h2 + q}; break;
    case 6: points << QPoint{right, y + h2 - 1} << QPoint{right, y + h2 + p} << QPoint{right - p, y + h2 + p} << QPoint{right - p, y + h2 - 1 - p}; break;
    case 10: points << QPoint{right, y + h2 - p} << QPoint{right, y + h2 + 1} << QPoint{right - p, y + h2 + 1 + p} << QPoint{right - p, y + h2 - p}; break;
    case 7: points << QPoint{x, y + h2} << QPoint{x + p, y + h2 + p} << QPoint{x, y + h2 + p}; break;
    case 11: points << QPoint{x, y + h2 - p} << QPoint{x + p, y + h2 - p} << QPoint{x, y + h2}; break;
    default: return false;
    }
    FilledPolygon(r, points, Pal(r.Selected() ? 31 : 3));
    return true;
}

// Shade bars: a left bar in the group's shade, then by the code's place in
// its group a right bar in entry 24, 3, 68 or 65 (hatched), or the right
// rule alone.
struct ShadeGroup {
    int brush;
    uint8_t codes[5];
};
constexpr ShadeGroup kShadeGroups[] = {
    {.brush = 96, .codes = {22, 23, 134, 135, 46}}, {.brush = 97, .codes = {24, 25, 136, 137, 58}},
    {.brush = 98, .codes = {26, 27, 138, 139, 36}}, {.brush = 45, .codes = {28, 29, 140, 141, 35}},
    {.brush = 46, .codes = {30, 31, 142, 143, 62}},
};
constexpr int kRightBarBrushes[] = {24, 3, 68, 65};

// The right part after a left bar or line: place 0 to 3 a right bar, 4 the rule.
void RightPart(Run &r, int x, int y, int place)
{
    if (place >= 4)
        RightRule(r, x, y);
    else
        RightBar(r, x, y, kRightBarBrushes[place], place == 3);
}

bool ShadeBar(Run &r, int x, int y, uint8_t code)
{
    for (const ShadeGroup &g : kShadeGroups)
        for (int place = 0; place < 5; ++place)
            if (g.codes[place] == code) {
                r.Fill(x + 1, y, x + 1 + (r.cw + 1) / 3, y + r.ch, Pal(g.brush));
                RightPart(r, x, y, place);
                return true;
            }
    if (code >= 51 && code <= 55) {
        r.Fill(x + 1, y, x + 2, y + r.ch, Pal(42));
        RightPart(r, x, y, code == 51 ? 4 : code - 52);
        return true;
    }
    return false;
}

// Flow symbols 192 to 198, and 208 to 214 with a connector from the top
// right: a stem down from the cell's top to the symbol, then the symbol.
bool FlowSymbol(Run &r, int x, int y, uint8_t code)
{
    int base = code >= 208 && code <= 214 ? code - 16 : code;
    if (base < 192 || base > 198 || base == 194)
        return false;
    int w = r.cw, h = r.ch, cx = x + (w - 1) / 2;
    int rad = (w - 1) / 2 + (r.bold ? 1 : 0), s = y + (h - 1) / 2;
    if (r.Selected())
        r.Fill(x, y, x + w, y + h, Pal(30));
    QPen pen = r.TextPen();
    r.p.setPen(pen);
    int stemEnd = base == 192 || base == 193 || base == 198 ? s - rad : s;
    if (base != code)
        Polyline(r, {{x + w - 1, y + 1}, {cx, y + 1}, {cx, stemEnd}});
    else
        r.Line(cx, y, cx, stemEnd);
    auto outline = [&](std::initializer_list<QPoint> points) {
        QPolygon poly;
        for (const QPoint &pt : points)
            poly << pt;
        r.p.setPen(pen);
        r.p.setBrush(Qt::NoBrush);
        r.p.drawPolygon(poly);
    };
    switch (base) {
    case 192: FilledPolygon(r, {{cx + rad, s}, {cx, s - rad}, {cx, s + rad}}, r.fg); break;
    case 193: FilledPolygon(r, {{x, s}, {cx, s - rad}, {cx, s + rad}}, r.fg); break;
    case 195:
        r.Line(cx, s, x + 2 * rad + 1, s + rad + 1);
        r.Line(x, s + rad, cx, s);
        break;
    case 196: outline({{cx, s}, {x, s + rad}, {x + 2 * rad, s + rad}}); break;
    case 197: outline({{x, s}, {x + 2 * rad, s}, {cx, s + rad}}); break;
    default: outline({{cx, s - rad}, {x + 2 * rad, s}, {cx, s + rad}, {x, s}}); break;
    }
    return true;
}

int Doubled(const Run &r, int n)
{
    return (r.cw > 8 || r.ch >= 17) ? 2 * n : n;
}

void VectorGlyph(Run &r, int x, int y, uint8_t code)
{
    int w = r.cw, h = r.ch, h2 = h / 2, h5 = h / 5, k = (h2 - h5) / 2, w2 = w / 2;
    if (code == 0 || code >= 254)
        return;
    if (r.attr & SCREEN_ATTR_BUTTON)
        ButtonFrame(r, x, y, 66);
    r.p.setPen(r.LinePen());
    int sel31 = r.Selected() ? 31 : 3;
    switch (code) {
    case 16: case 17: case 18: case 19: {
        static const int kBrushes[] = {68, 2, 24, 65};
        r.Fill(x + 2, y + 1, x + w - 2, y + h - 1, Pal(kBrushes[code - 16]));
        if (code == 19)
            BarHatch(r, x + 2, y + 1, x + w - 2, y + h - 1);
        r.p.setPen(r.Pen(0));
        r.Line(x + w - 2, y + 1, x + w - 2, y + h - 2);
        r.Line(x + 2, y + h - 2, x + w - 2, y + h - 2);
        r.p.setPen(r.Pen(1));
        r.Line(x + 2, y + 1, x + w - 2, y + 1);
        r.Line(x + 2, y + 1, x + 2, y + h - 2);
        break;
    }
    case 20: RightBar(r, x, y, 24, false); break;
    case 21: RightBar(r, x, y, 3, false); break;
    case 132: RightBar(r, x, y, 68, false); break;
    case 133: RightBar(r, x, y, 65, true); break;
    case 33:
        if (!(r.attr & SCREEN_ATTR_BUTTON))
            ButtonFrame(r, x, y, 75);
        break;
    case 43: case 171: case 187: ExpanderHalf(r, x, y, x, true); break;
    case 45: case 173: case 189: ExpanderHalf(r, x, y, x, false); break;
    case 34: ExpanderHalf(r, x, y, x - w, true); break;
    case 39: ExpanderHalf(r, x, y, x - w, false); break;
    case 40: case 168: case 184: r.Fill(x + w - 3, y + h2 - 1, x + w, y + h2 + 2, Pal(sel31)); break;
    case 91: case 219: case 235: r.Fill(x + w - 4, y + h2 - 2, x + w, y + h2 + 3, Pal(sel31)); break;
    case 93: case 205: case 221: case 237: case 253: {
        r.Fill(x, y + h2 - 2, x + 1, y + h2 + 3, Pal(sel31));
        static const std::pair<int, int> kMarkers[] = {{205, 65}, {221, 24}, {237, 3}, {253, 68}};
        for (auto [c, brush] : kMarkers)
            if (code == c)
                MarkerBar(r, x, y, brush);
        break;
    }
    case 1: PlayButton(r, x, y, false); break;
    case 4: PlayButton(r, x, y, true); break;
    case 146: case 162: case 178: case 194: case 151: case 167: case 183: case 199: {
        // A marker bar, then the right half of an expander box.
        static constexpr int kBrushes[] = {65, 24, 3, 68};
        int group = ((code < 151 ? code - 146 : code - 151) / 16);
        MarkerBar(r, x, y, kBrushes[group]);
        ExpanderHalf(r, x, y, x - w, code == 146 || code == 162 || code == 178 || code == 194);
        break;
    }
    case 153: MarkerBar(r, x, y, 65); break;
    case 169: MarkerBar(r, x, y, 24); break;
    case 185: MarkerBar(r, x, y, 3); break;
    case 201: MarkerBar(r, x, y, 68); break;
    case 49: r.Line(x, y + h5, x + w - 1, y + h5); break;
    case 48: r.Line(x, y + h - h5 - 1, x + w - 1, y + h - h5 - 1); break;
    case 47: Polyline(r, {{x, y + h2 + 2 * k}, {x + w - k, y + h2 + 2 * k}, {x + w + k, y + h2 - 2 * k}}); break;
    case 92: Polyline(r, {{x, y + h2 - 2 * k}, {x + w - k, y + h2 - 2 * k}, {x + w + k, y + h2 + 2 * k}}); break;
    case 94: Polyline(r, {{x + w - 1, y + h2 - 2 * k}, {x + k, y + h2 - 2 * k}, {x - k, y + h2 + 2 * k}}); break;
    case 95: Polyline(r, {{x + w - 1, y + h2 + 2 * k}, {x + k, y + h2 + 2 * k}, {x - k, y + h2 - 2 * k}}); break;
    case 120:
        Polyline(r, {{x, y + h2 + 2 * k}, {x + w - k, y + h2 + 2 * k}, {x + w + k, y + h2 - 2 * k}});
        Polyline(r, {{x, y + h2 - 2 * k}, {x + w - k, y + h2 - 2 * k}, {x + w + k, y + h2 + 2 * k}});
        break;
    case 88:
        Polyline(r, {{x + w - 1, y + h2 - 2 * k}, {x + k, y + h2 - 2 * k}, {x - k, y + h2 + 2 * k}});
        Polyline(r, {{x + w - 1, y + h2 + 2 * k}, {x + k, y + h2 + 2 * k}, {x - k, y + h2 - 2 * k}});
        break;
    case 156:
        r.p.setPen(QPen(r.fg, 1));
        r.Line(x + w - 1, y + 1 + (h - 1) / 2, x + w - w2, y + (h - 1) / 2 + w2);
        r.Line(x + w - 1, y - 1 + (h - 1) / 2, x + w - w2, y + (h - 1) / 2 - w2);
        break;
    case 157:
        r.p.setPen(QPen(r.fg, 1));
        r.Line(x, y + (h - 1) / 2, x + w2, y + (h - 1) / 2 + w2);
        r.Line(x, y + (h - 1) / 2, x + w2, y + (h - 1) / 2 - w2);
        break;
    case 158: r.p.setPen(QPen(r.fg, 1)); r.Line(x, y, x, y + h - 1); break;
    case 159: r.p.setPen(QPen(r.fg, 1)); r.Line(x + w - 1, y, x + w - 1, y + h - 1); break;
    default:
        if (CornerShape(r, x, y, code) || ShadeBar(r, x, y, code) || FlowSymbol(r, x, y, code))
            break;
        if (code >= 64 && code <= 71) {
            int n = Doubled(r, code - 64);
            r.Line(x + n, y + h - 2, x + n, y + h - h2 - 2);
        } else if (code >= 96 && code <= 103) {
            int n = Doubled(r, code - 96);
            r.Line(x + n, y + h - 2, x + n, y + h - k - 2);
        } else if (code >= 72 && code <= 87) {
            int n = Doubled(r, code - 72);
            r.Line(x + w - 2, y, x + w - 2, y + h - 1);
            r.Line(x + w - 2, y + n, x + w - w2 - 3, y + n);
        } else if (code >= 104 && code <= 119) {
            int n = Doubled(r, code - 104);
            r.Line(x + w - 2, y, x + w - 2, y + h - 1);
            r.Line(x + w - 2, y + n, x + w - k - 3, y + n);
        } else if (code >= 121 && code <= 128) {
            if (r.Selected())
                r.Fill(x, y, x + w, y + h, Pal(30));
            r.Fill(x, y + h2 - h5, x + Doubled(r, code - 120), y + h2 + h5, Pal(r.Selected() ? 31 : 0));
        } else if ((code >= 224 && code <= 231) || (code >= 240 && code <= 247)) {
            r.p.setPen(r.Pen(1));
            r.Line(x + w - 2, y, x + w - 2, y + h - 1);
            r.p.setPen(r.Pen(0));
            r.Line(x + 2, y, x + 2, y + h - 1);
            r.Fill(x + 3, y, x + w - 2, y + h, Bgr(kStandardColours[((code >> 1) & 8) | (code & 7)]));
        }
        break;
    }
}

// ---- Graphic cells ----

// The overlay characters of a run of graphic cells (0: none), written over
// the picture in palette entry 8 with the normal font of the size preset.
void OverlayChars(Run &r, const uint8_t *overlays, int n, int x, int y)
{
    const CellFont &font = PresetFont(r.preset, false);
    QColor keep = r.fg;
    r.fg = Pal(8);
    for (int i = 0; i < n; ++i)
        if (overlays[i] != 0)
            GlyphRun(r, font, &overlays[i], 1, x + i * r.cw, y);
    r.fg = keep;
}

// True-colour pixel cells: runs of {blue, green, red} as the reader decoded
// them, w x h pixels a cell (half size above 8 x 16 cells, scaled back),
// then the overlay character after 16 x 16 pixels.
void PixelCells(Run &r, const screen::ReadCell *const *cells, int n, int x, int y)
{
    bool halved = r.cw > 8 || r.ch > 16;
    int pw = halved ? r.cw / 2 : r.cw, ph = halved ? r.ch / 2 : r.ch;
    QImage image(pw * n, ph, QImage::Format_RGB32);
    image.fill(Pal(1));
    for (int i = 0; i < n; ++i) {
        const std::vector<uint8_t> &rec = cells[i]->record;
        for (int py = 0; py < ph; ++py) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(py)) + i * pw;
            for (int px = 0; px < pw; ++px) {
                size_t at = size_t(3 * (py * pw + px));
                if (at + 3 <= rec.size())
                    line[px] = qRgb(rec[at + 2], rec[at + 1], rec[at]);
            }
        }
    }
    QRect target(x, y, n * r.cw, r.ch);
    if (halved)
        r.p.drawImage(target, image.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    else
        r.p.drawImage(target.topLeft(), image);
    constexpr size_t kOverlayAt = SCREEN_PIXEL_CELL_BYTES - 1;
    uint8_t overlays[kPendingLimit];
    bool overlay = false;
    for (int i = 0; i < n; ++i) {
        const std::vector<uint8_t> &rec = cells[i]->record;
        overlays[i] = rec.size() > kOverlayAt && rec[kOverlayAt] > ' ' ? rec[kOverlayAt] : 0;
        overlay = overlay || overlays[i] != 0;
    }
    if (overlay)
        OverlayChars(r, overlays, n, x, y);
}

// Layer cells: SCREEN_BuildLayerCell gives each built pixel its layer
// bits, coloured here by the mode.
constexpr uint32_t kLayerAlternatives[16] = {
    0x000000, 0x000040, 0x004000, 0x004040, 0x400000, 0x400040, 0x404000, 0x808080,
    0x404040, 0x0000C0, 0x00C000, 0x00C0C0, 0xC00000, 0xC000C0, 0xC0C000, 0x202020,
};

QRgb LayerColour(const Run &r, int mode, uint32_t v, const std::vector<uint32_t> *table)
{
    bool alt = (v & screen::SCREEN_LAYER_ALT) ? true : r.Selected();
    auto rgb = [](uint32_t bgr) { return Bgr(bgr).rgb(); };
    if (mode == 5)
        return rgb(table && (v & 0xFF) < table->size() ? (*table)[v & 0xFF] : 0);
    if (v & screen::SCREEN_LAYER_LINE)
        return rgb(0xFF0000);
    if (v & screen::SCREEN_LAYER_BAND3)
        return rgb(0x008080);
    if (v & screen::SCREEN_LAYER_BAND2)
        return rgb(0x008000);
    if (v & screen::SCREEN_LAYER_BAND1)
        return rgb(0x000080);
    if ((v & screen::SCREEN_LAYER_BAND) || (v & 0x1FF) == screen::SCREEN_LAYER_MARKER)
        return Pal(3).rgb();
    uint32_t c = v & 0xFF;
    if (mode == 2)
        return c == 0 ? Pal(alt ? 27 : 1).rgb() : (alt ? rgb(0x202020) : Pal(0).rgb());
    if (c == 0)
        return mode == 4 ? rgb(alt ? 0x202020 : 0) : Pal(alt ? 27 : 1).rgb();
    if (c == 7) {
        if (mode == 3)
            return alt ? rgb(0x202020) : Pal(0).rgb();
        return rgb(alt ? 0x808080 : 0xC0C0C0);
    }
    if (c >= 15)
        return mode == 4 ? (alt ? Pal(27).rgb() : rgb(0xFFFFFF)) : (alt ? rgb(0x202020) : Pal(0).rgb());
    return rgb(alt ? kLayerAlternatives[c] : kStandardColours[c]);
}

// Layer cells of modes 2 to 6, built in one image and copied at once; cells
// above 8 x 16 pixels are built at half size and every pixel covers 2 x 2.
void LayerCells(Run &r, int mode, const screen::ReadCell *const *cells, int n, int x, int y)
{
    bool halved = r.cw > 8 || r.ch > 16;
    int scale = halved ? 2 : 1;
    int bw = r.cw / scale, bh = std::min(r.ch / scale, 16);
    QImage image(r.cw * n, r.ch, QImage::Format_RGB32);
    image.fill(LayerColour(r, mode, 0, r.colours));
    uint32_t grid[screen::SCREEN_LAYER_GRID_CELLS];
    uint8_t overlays[kPendingLimit];
    bool overlay = false;
    for (int i = 0; i < n; ++i) {
        const std::vector<uint8_t> &rec = cells[i]->record;
        // Repeated cells are built once.
        if (i == 0 || rec != cells[i - 1]->record)
            overlays[i] = screen::SCREEN_BuildLayerCell(rec, r.planeMask, bw, bh, grid);
        else
            overlays[i] = overlays[i - 1];
        for (int py = 0; py < bh * scale; ++py) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(py)) + i * r.cw;
            const uint32_t *values = grid + screen::SCREEN_LAYER_GRID_COLUMNS * (py / scale);
            for (int px = 0; px < std::min(bw, 8) * scale; ++px)
                line[px] = LayerColour(r, mode, values[px / scale], r.colours);
        }
        overlay = overlay || overlays[i] != 0;
    }
    r.p.drawImage(QPoint(x, y), image);
    if (overlay)
        OverlayChars(r, overlays, n, x, y);
}

// ---- Waveform cells (modes 22 to 25) ----

// Colours 0x00BBGGRR of the shapes.
constexpr uint32_t kWaveGrey = 0x808080;

// The signal pen (lines, and the mode-22 edge bar): palette 31 when
// selected, else grey (descriptor bit 1), palette 36 (bit 0) or palette 0.
QColor WavePen(const Run &r, bool dim)
{
    if (dim)
        return Bgr(0x202020);
    if (r.Selected())
        return Pal(31);
    if (r.attr & 2)
        return Bgr(kWaveGrey);
    if (r.attr & 1)
        return Pal(36);
    return Pal(0);
}

// The colour of the first marker layer set, in the order blue, dark yellow,
// green, red, grey; the mode-22 bus bar uses the darker set.
QColor MarkerColour(uint16_t word, bool dark)
{
    if (word & SCREEN_WAVE_MARK_BLUE)
        return Bgr(0xFF0000);
    if (word & SCREEN_WAVE_MARK_YELLOW)
        return Bgr(dark ? 0x004040 : 0x00C0C0);
    if (word & SCREEN_WAVE_MARK_GREEN)
        return Bgr(dark ? 0x008000 : 0x00FF00);
    if (word & SCREEN_WAVE_MARK_RED)
        return Bgr(dark ? 0x000080 : 0x0000FF);
    return Bgr(dark ? 0x404040 : kWaveGrey);
}

// n pixels of one colour, two at a store.
inline void FillPixels(QRgb *p, int n, QRgb colour)
{
    const uint64_t two = uint64_t(colour) << 32 | colour;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        std::memcpy(p + i, &two, sizeof two);
        std::memcpy(p + i + 2, &two, sizeof two);
    }
    for (; i < n; ++i)
        p[i] = colour;
}

// Where the composed pixels of a waveform run go: 32-bit opaque pixels
// (RGB32 or ARGB32, premultiplied or not: an opaque pixel is the same
// word in each), a line stride, the run's top left in them and the
// rectangles that may be written.
struct PixelTarget {
    QRgb *bits = nullptr;
    qsizetype stride = 0; // pixels per line
    int x0 = 0, y0 = 0;
    std::vector<QRect> clip;

    // Pixels l to r - 1 of the run's line y in one colour.
    void Span(int y, int l, int r, QRgb colour) const
    {
        const int dy = y0 + y;
        for (const QRect &c : clip) {
            if (dy < c.top() || dy > c.bottom())
                continue;
            int from = std::max(x0 + l, c.left()), to = std::min(x0 + r, c.right() + 1);
            if (from < to)
                FillPixels(bits + dy * stride + from, to - from, colour);
        }
    }
    // The run's line y from n composed pixels.
    void Line(int y, const QRgb *pixels, int n) const
    {
        const int dy = y0 + y;
        for (const QRect &c : clip) {
            if (dy < c.top() || dy > c.bottom())
                continue;
            int from = std::max(x0, c.left()), to = std::min(x0 + n, c.right() + 1);
            if (from < to)
                std::memcpy(bits + dy * stride + from, pixels + (from - x0), size_t(to - from) * sizeof(QRgb));
        }
    }
};

// The painter's own image when its pixels may be written directly: the
// raster engine on a 32-bit image (a QImage, a raster pixmap, a widget's
// backing store), an integer translation, plain source-over at full
// opacity. The clip is the engine's system clip (a widget's paint region)
// and the painter's, in the image's coordinates.
bool DirectTarget(QPainter &p, PixelTarget &t)
{
    QPaintEngine *engine = p.paintEngine();
    if (!p.isActive() || !engine || engine->type() != QPaintEngine::Raster)
        return false;
    QPaintDevice *device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    auto *image = static_cast<QImage *>(device);
    const QImage::Format f = image->format();
    if ((f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied) ||
        image->devicePixelRatio() != 1.0 || !image->isDetached())
        return false;
    if (p.compositionMode() != QPainter::CompositionMode_SourceOver || p.opacity() != 1.0)
        return false;
    const QTransform m = p.deviceTransform();
    if (m.type() > QTransform::TxTranslate || m.dx() != std::floor(m.dx()) || m.dy() != std::floor(m.dy()))
        return false;
    QRegion clip(image->rect());
    const QRegion system = engine->systemClip();
    if (!system.isEmpty())
        clip &= system;
    if (p.hasClipping())
        clip &= m.map(p.clipRegion());
    t.bits = reinterpret_cast<QRgb *>(image->bits());
    t.stride = image->bytesPerLine() / 4;
    t.x0 = int(m.dx());
    t.y0 = int(m.dy());
    t.clip.assign(clip.begin(), clip.end());
    return true;
}

// The shapes of one column word as spans of lines [t, b) in a colour, in
// three layers painted in order: the mode-23 halves, the bars, the lines.
struct ColumnShapes {
    struct Shape {
        int t, b;
        QRgb colour;
    };
    Shape under[2], bars[2], lines[2];
    int nUnder = 0, nBars = 0, nLines = 0;
};

void WaveShapes(const Run &r, int mode, uint16_t word, ColumnShapes &s)
{
    const int top = 0, bottom = r.ch, mid = r.ch / 2;
    const bool dim = (word & SCREEN_WAVE_BAND) != 0;
    const QRgb pen = WavePen(r, dim).rgb();
    auto line = [&](int y) { s.lines[s.nLines++] = {y, y + 1, pen}; };
    auto bar = [&](int t, int b, QRgb c) { s.bars[s.nBars++] = {t, b, c}; };
    auto under = [&](int t, int b, QRgb c) { s.under[s.nUnder++] = {t, b, c}; };
    const QRgb grey = Bgr(dim ? 0x404040 : kWaveGrey).rgb();
    const QRgb ink = dim ? Bgr(0x202020).rgb() : Pal(0).rgb();
    const QRgb red = Bgr(dim ? 0x000040 : 0x000080).rgb();
    if (mode == 22) {
        switch (word & SCREEN_WAVE_LEVEL) {
        case 1: line(bottom - 3); line(bottom - 4); break;
        case 2: line(top + 2); break;
        case 3: bar(top + 2, bottom - 2, pen); break;
        case 4:
            line(bottom - 3);
            line(top + 2);
            bar(top + 3, bottom - 3, (word & SCREEN_WAVE_MARKERS) ? MarkerColour(word, true).rgb() : grey);
            break;
        case 5: line(bottom - 3); bar(bottom - 6, bottom - 3, red); break;
        case 6: line(top + 2); bar(top + 3, top + 6, red); break;
        case 7: line(bottom - 3); line(top + 2); break;
        default: break;
        }
        return;
    }
    if (word & SCREEN_WAVE_MARKERS)
        return;
    if (mode == 23) {
        const QRgb half = dim ? Bgr(0xA0A0A0).rgb() : Pal(48).rgb();
        if (word & SCREEN_WAVE_LOWER)
            under(mid, bottom, half);
        if (word & SCREEN_WAVE_UPPER)
            under(top, mid, half);
        switch (word & 3) {
        case 1: line(mid); break;
        case 2: bar(top + 2, bottom - 2, grey); break;
        case 3: bar(top + 2, bottom - 2, ink); break;
        default: break;
        }
        return;
    }
    switch (word & SCREEN_WAVE_LEVEL) { // modes 24 and 25
    case 1: bar(mid, mid + 1, grey); break;
    case 2: bar(mid + 1, mid + 2, red); bar(mid - 1, mid, red); break;
    case 3: bar(top + 2, bottom - 2, ink); break;
    case 4: bar(top + 3, bottom - 3, grey); break;
    case 5: bar(mid - 1, mid + 2, Bgr(dim ? 0x400000 : 0x800000).rgb()); break;
    default: break;
    }
}

// One pixel column of a word from top to bottom, every pass applied in
// its order: the base (the background, or 0 where a themed band already
// lies), the highlight band, the marker, the mode's shapes and, when no
// text goes between, the underline. 0 leaves the pixel as it is.
void WaveColumn(const Run &r, int mode, uint16_t word, QRgb base, bool underline, QRgb *column)
{
    const int h = r.ch;
    std::fill_n(column, h, base);
    auto fill = [&](int t, int b, QRgb c) {
        t = std::max(t, 0);
        b = std::min(b, h);
        if (t < b)
            std::fill(column + t, column + b, c);
    };
    if (word & SCREEN_WAVE_BAND)
        fill(0, h, Pal(27).rgb());
    if (word & SCREEN_WAVE_MARKERS)
        fill(0, h, MarkerColour(word, false).rgb());
    ColumnShapes s;
    WaveShapes(r, mode, word, s);
    for (int i = 0; i < s.nUnder; ++i)
        fill(s.under[i].t, s.under[i].b, s.under[i].colour);
    for (int i = 0; i < s.nBars; ++i)
        fill(s.bars[i].t, s.bars[i].b, s.bars[i].colour);
    for (int i = 0; i < s.nLines; ++i)
        fill(s.lines[i].t, s.lines[i].b, s.lines[i].colour);
    if (underline && (word & SCREEN_WAVE_UNDERLINE))
        fill(h - 1, h, Pal(3).rgb());
}

// Two cell records alike (most are the same 12 bytes as the cell before).
bool SameRecord(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    if (a.size() != b.size())
        return false;
    if (a.size() != 12)
        return a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0;
    uint64_t a0, b0;
    uint32_t a1, b1;
    std::memcpy(&a0, a.data(), 8);
    std::memcpy(&b0, b.data(), 8);
    std::memcpy(&a1, a.data() + 8, 4);
    std::memcpy(&b1, b.data() + 8, 4);
    return a0 == b0 && a1 == b1;
}

// A run of waveform cells. Columns of one layer word are one range; each
// word's pixel column is worked out once, and the run is written line by
// line as spans of equal colour, every pixel once: the background or band,
// the highlight band, the markers, the mode's shapes, then the cells'
// characters and the underline. The pixels go straight into the painter's
// image where that is plain (see DirectTarget), else into a run image
// copied in one transfer.
void WaveCells(Run &r, int mode, const screen::ReadCell *const *cells, int n, int x, int y)
{
    const int w = r.cw, h = r.ch, width = w * n;
    uint8_t chars[kPendingLimit];
    bool text = false;
    uint16_t occurred = 0;
    // Ranges of equal words, each with the slot of its word's column.
    struct Range {
        int l, r;
        int slot;
        uint16_t word;
    };
    static std::vector<Range> ranges;
    static std::vector<uint16_t> slotWord;
    static std::vector<int> slotOf(65536, -1);
    ranges.clear();
    slotWord.clear();
    auto add = [&](int l, int e, uint16_t v) {
        if (!ranges.empty() && ranges.back().word == v) {
            ranges.back().r = e;
            return;
        }
        occurred = uint16_t(occurred | v);
        int &slot = slotOf[v];
        if (slot < 0) {
            slot = int(slotWord.size());
            slotWord.push_back(v);
        }
        ranges.push_back({l, e, slot, v});
    };
    // One cell's words; a repeated cell is decoded once, and a cell of one
    // word is one range.
    static std::vector<uint16_t> cell;
    cell.resize(size_t(w));
    bool uniform = false;
    for (int i = 0; i < n; ++i) {
        if (i > 0 && SameRecord(cells[i]->record, cells[i - 1]->record)) {
            chars[i] = chars[i - 1];
        } else {
            WaveCell c = SCREEN_DecodeWaveCell(cells[i]->record, mode, w, h, cell.data());
            chars[i] = c.ch;
            text = text || c.text;
            uniform = std::all_of(cell.begin(), cell.end(), [&](uint16_t v) { return v == cell[0]; });
        }
        const int x0 = i * w;
        if (uniform) {
            add(x0, x0 + w, cell[0]);
            continue;
        }
        for (int l = 0; l < w;) {
            int e = l + 1;
            while (e < w && cell[size_t(e)] == cell[size_t(l)])
                ++e;
            add(x0 + l, x0 + e, cell[size_t(l)]);
            l = e;
        }
    }
    for (uint16_t v : slotWord)
        slotOf[v] = -1;

    PixelTarget target;
    static QImage image;
    std::optional<QPainter> imagePainter;
    const bool direct = DirectTarget(r.p, target);
    if (direct) {
        target.x0 += x;
        target.y0 += y;
    } else {
        // One image per run height and width, kept for the next run: most
        // runs of a trace have the same size.
        if (image.width() != width || image.height() != h)
            image = QImage(width, h, QImage::Format_RGB32);
        target.bits = reinterpret_cast<QRgb *>(image.bits());
        target.stride = image.bytesPerLine() / 4;
        target.clip = {image.rect()};
    }
    // Painter work (a themed band, the characters) on the same pixels.
    auto paint = [&](auto f) {
        if (direct) {
            f(r, x, y);
            return;
        }
        if (!imagePainter)
            imagePainter.emplace();
        if (!imagePainter->isActive()) {
            imagePainter->begin(&image);
            imagePainter->setRenderHint(QPainter::Antialiasing, false);
        }
        Run ir{.p = *imagePainter, .cw = r.cw, .ch = r.ch, .preset = r.preset};
        ir.attr = r.attr;
        ir.fg = r.fg;
        ir.bg = r.bg;
        ir.font = r.font;
        f(ir, 0, 0);
    };
    const int bandStyle = (r.attr & SCREEN_ATTR_BAND_RAISED) == SCREEN_ATTR_BAND_RAISED ? 4
                          : (r.attr & SCREEN_ATTR_BAND_RAISED) == SCREEN_ATTR_BAND_TOP  ? 3
                          : (r.attr & SCREEN_ATTR_BAND_RAISED) == SCREEN_ATTR_BAND_BOTTOM ? 2
                                                                                          : 0;
    if (bandStyle != 0)
        paint([&](Run &pr, int px, int py) { ThemedBand(pr, QRect(px, py, width, h), bandStyle, 53); });
    if (imagePainter && imagePainter->isActive()) // its pixels are written below
        imagePainter->end();
    const QRgb base = bandStyle != 0 ? 0 : (0xFF000000u | r.bg.rgb());
    const bool underlineLater = text && (occurred & SCREEN_WAVE_UNDERLINE);
    // Each word's column, line by line: columns[line * nSlots + slot].
    const size_t nSlots = slotWord.size();
    static std::vector<QRgb> columns, one;
    columns.resize(nSlots * size_t(h));
    one.resize(size_t(h));
    for (size_t s = 0; s < nSlots; ++s) {
        WaveColumn(r, mode, slotWord[s], base, !underlineLater, one.data());
        for (int line = 0; line < h; ++line)
            columns[size_t(line) * nSlots + s] = one[size_t(line)];
    }
    // Calls f(l, r, colour) for the spans of one colour along a line.
    auto spans = [&](const QRgb *at, auto f) {
        for (size_t i = 0; i < ranges.size();) {
            const QRgb c = at[ranges[i].slot];
            size_t e = i + 1;
            while (e < ranges.size() && at[ranges[e].slot] == c)
                ++e;
            f(ranges[i].l, ranges[e - 1].r, c);
            i = e;
        }
    };
    static std::vector<QRgb> composed;
    composed.resize(size_t(width));
    for (int line = 0; line < h; ++line) {
        const QRgb *at = columns.data() + size_t(line) * nSlots;
        if (base == 0) {
            // Over a themed band: only the pixels the passes cover.
            spans(at, [&](int l, int rr, QRgb c) {
                if (c != 0)
                    target.Span(line, l, rr, c);
            });
            continue;
        }
        // A line like the one before is copied again as it was composed.
        if (line == 0 || !std::equal(at, at + nSlots, at - nSlots))
            spans(at, [&](int l, int rr, QRgb c) { FillPixels(composed.data() + l, rr - l, c); });
        target.Line(line, composed.data(), width);
    }
    if (text)
        paint([&](Run &pr, int px, int py) {
            pr.fg = r.Selected() ? Pal(23) : Pal(8);
            GlyphRun(pr, *r.font, chars, n, px, py);
            pr.fg = r.fg;
        });
    if (imagePainter && imagePainter->isActive())
        imagePainter->end();
    if (underlineLater) {
        const QRgb underline = Pal(3).rgb();
        for (const Range &g : ranges)
            if (g.word & SCREEN_WAVE_UNDERLINE)
                target.Span(h - 1, g.l, g.r, underline);
    }
    if (!direct)
        r.p.drawImage(QPoint(x, y), image);
}

// ---- Text runs ----

// The filled part of a range bar (the core's element drawer puts this code
// in the cells of a button-face field): a band in the highlight colour,
// two pixels inside the field's top and bottom and its run's ends, joined
// across neighbouring cells. Other codes of such a field draw nothing.
constexpr uint8_t kRangeBarCell = 5;

void RangeBarCells(Run &r, const uint8_t *text, int n, int x, int y)
{
    for (int i = 0; i < n; ++i) {
        if (text[i] != kRangeBarCell)
            continue;
        int left = x + i * r.cw + (i == 0 ? 2 : 0);
        int right = x + (i + 1) * r.cw - (i == n - 1 ? 2 : 0);
        r.Fill(left, y + 2, right, y + r.ch - 2, Pal(30));
    }
}

struct Overlay {
    int at;
    uint8_t kind;   // 1 glyph, 2 nibble pair, 3 name
    uint8_t code;
};

void SingleByteRun(Run &r, uint8_t *text, int n, int x, int y)
{
    uint32_t a = r.attr;
    QRect rc(x, y, n * r.cw, r.ch);
    Overlay overlays[kPendingLimit];
    int overlayCount = 0;
    if (!(a & SCREEN_ATTR_SPECIAL)) {
        bool privateGlyphs = !fonts.userFace;
        for (int i = 0; i < n; ++i) {
            uint8_t c = text[i];
            if (r.kind == kCode) {
                if (!privateGlyphs ? (c < 33 || c > 126) : (c < 32)) {
                    overlays[overlayCount++] = {i, 3, c};
                    text[i] = ' ';
                } else if (c >= 127 && c <= 159) {
                    overlays[overlayCount++] = {i, 2, c};
                    text[i] = ' ';
                }
            } else if (c < 32) {
                overlays[overlayCount++] = {i, 1, c};
                text[i] = ' ';
            }
        }
        int style = ThemeStyle(a);
        if ((a & SCREEN_ATTR_BANDS) && !(a & SCREEN_ATTR_INSET) && style) {
            ThemedBand(r, rc, style);
            GlyphRun(r, *r.font, text, n, x, y);
        } else if ((a & SCREEN_ATTR_INSET) && r.preset == 0) {
            r.p.fillRect(rc, r.bg);
            const CellFont &inset = fonts.inset;
            GlyphRun(r, inset, text, n, x + (r.cw - inset.size.width), y + (r.ch - inset.size.height + 1) / 2);
        } else {
            r.p.fillRect(rc, r.bg);
            GlyphRun(r, *r.font, text, n, x, y);
        }
        if (a & SCREEN_ATTR_UNDERLINE) {
            r.p.setPen(r.Pen(0));
            r.Line(x, y + r.ch - 1, x + n * r.cw - 1, y + r.ch - 1);
        }
        for (int i = 0; i < overlayCount; ++i) {
            const Overlay &o = overlays[i];
            int ox = x + o.at * r.cw;
            if (o.kind == 1) {
                uint8_t codes[kPendingLimit];
                int rest = 0;
                for (int j = i; j < overlayCount && overlays[j].kind == 1 && overlays[j].at == o.at + (j - i); ++j)
                    codes[rest++] = overlays[j].code;
                int used = ControlGlyph(r, ox, y, codes, rest);
                i += used - 1;
            } else if (o.kind == 2) {
                NibblePair(r, ox, y, o.code);
            } else {
                ControlName(r, ox, y, o.code);
            }
        }
        return;
    }
    bool b0 = a & SCREEN_ATTR_EDGE, b2 = a & SCREEN_ATTR_LINE, b3 = a & SCREEN_ATTR_BUTTON,
         sunken = a & SCREEN_ATTR_SELECTED;
    if (!b2 && !b3) {
        r.p.fillRect(rc, r.bg);
        if (b0)
            Edge(r, rc, sunken);
        GlyphRun(r, *r.font, text, n, x, y);
    } else if (b3 && !b2) {
        r.p.fillRect(rc, r.bg);
        Edge(r, rc, sunken, text[0] == 8, text[n - 1] == 14);
        RangeBarCells(r, text, n, x, y);
    } else {
        int style = ThemeStyle(a & SCREEN_ATTR_BANDS);
        if (style)
            ThemedBand(r, rc, style);
        else
            r.p.fillRect(rc, r.bg);
        if (b0) {
            r.p.setPen(r.Pen(0));
            r.Line(x, y + r.ch - 1, x + n * r.cw - 1, y + r.ch - 1);
        }
        for (int i = 0; i < n; ++i)
            VectorGlyph(r, x + i * r.cw, y, text[i]);
    }
}

// ---- UTF-8 and double-byte text ----

// The bytes a UTF-8 sequence starting at text must have by its lead byte
// (0 when it is no lead byte).
int Utf8SequenceLength(uint8_t lead)
{
    static constexpr struct {
        uint8_t mask, value;
        int length;
    } kLeads[] = {{0xE0, 0xC0, 2}, {0xF0, 0xE0, 3}, {0xF8, 0xF0, 4}, {0xFC, 0xF8, 5}, {0xFE, 0xFC, 6}};
    for (const auto &l : kLeads)
        if ((lead & l.mask) == l.value)
            return l.length;
    return 0;
}

// The code page of the alternate character set, for double-byte runs.
QString DecodeDoubleByte(const uint8_t *bytes, int n)
{
    static uint32_t charset = ~0u;
    static QStringDecoder decoder;
    if (charset != SCREEN_Settings.charset) {
        charset = SCREEN_Settings.charset;
        const char *name = charset == 128 ? "Shift_JIS" : charset == 204 ? "windows-1251" : "ISO-8859-1";
        decoder = QStringDecoder(name);
        if (!decoder.isValid())
            decoder = QStringDecoder(QStringConverter::Latin1);
    }
    decoder.resetState();
    return decoder.decode(QByteArrayView(reinterpret_cast<const char *>(bytes), n));
}

// Text that is not one glyph a cell, written in the wide-text font over
// `cells` cells, clipped to them.
void WideRun(Run &r, const QString &text, int cells, int x, int y)
{
    QRect rc(x, y, cells * r.cw, r.ch);
    int style = ThemeStyle(r.attr & SCREEN_ATTR_BANDS);
    if (style)
        ThemedBand(r, rc, style);
    else
        r.p.fillRect(rc, r.bg);
    const CellFont &wide = SlotFont(2, r.preset);
    QFont font = wide.font;
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    r.p.save();
    r.p.setClipRect(rc);
    r.p.setFont(font);
    r.p.setPen(r.fg);
    r.p.drawText(QPoint(x, y + wide.ascent), text);
    r.p.restore();
    if (r.attr & SCREEN_ATTR_UNDERLINE) {
        r.p.setPen(r.Pen(0));
        r.Line(x, y + r.ch - 1, x + rc.width() - 1, y + r.ch - 1);
    }
}

// A run of a code face that carries UTF-8 or double-byte text, taken apart
// into multi-byte characters (one cell a byte), runs of plain characters in
// the wide-text font, and single bytes drawn as code-face bytes.
void MultiByteRun(Run &r, uint8_t *text, int n, int x, int y)
{
    const int kind = r.kind;
    const CellFont *codeFont = r.font;
    const CellFont &wide = SlotFont(2, r.preset);
    auto single = [&](int i) {
        r.kind = kCode;
        r.font = codeFont;
        SingleByteRun(r, text + i, 1, x + i * r.cw, y);
    };
    auto plain = [&](int i, int count) {
        r.kind = kPlain;
        r.font = &wide;
        SingleByteRun(r, text + i, count, x + i * r.cw, y);
    };
    int i = 0;
    while (i < n) {
        uint8_t c = text[i];
        if (kind == kUtf8) {
            int length = Utf8SequenceLength(c);
            bool whole = length > 0 && i + length <= n;
            for (int k = 1; whole && k < length; ++k)
                whole = (text[i + k] & 0xC0) == 0x80;
            if (whole) {
                QString units = QString::fromUtf8(reinterpret_cast<const char *>(text + i), length).left(kUtf8Units);
                WideRun(r, units, length, x + i * r.cw, y);
                i += length;
            } else if (c < 33 || c > 127) {
                single(i++);
            } else {
                int start = i;
                while (i < n && text[i] >= 33 && text[i] <= 127)
                    ++i;
                plain(start, i - start);
            }
        } else if (bool lead = SCREEN_IsLeadByte(SCREEN_Settings.charset, c); lead && i + 1 < n && text[i + 1] != 0) {
            WideRun(r, DecodeDoubleByte(text + i, 2), 2, x + i * r.cw, y);
            i += 2;
        } else if (lead) {
            single(i++);
        } else if (c >= 0x80) {
            WideRun(r, DecodeDoubleByte(text + i, 1), 1, x + i * r.cw, y);
            ++i;
        } else if (c >= 33) {
            plain(i++, 1);
        } else {
            single(i++);
        }
    }
    r.kind = kind;
    r.font = codeFont;
}

void TextRun(Run &r, uint8_t *text, int n, int x, int y)
{
    if (!(r.attr & SCREEN_ATTR_SPECIAL) && (r.kind == kUtf8 || r.kind == kDoubleByte))
        MultiByteRun(r, text, n, x, y);
    else
        SingleByteRun(r, text, n, x, y);
}

void SetAttribute(Run &r, uint32_t raw)
{
    r.attr = SCREEN_SelectAttribute(raw);
    r.fg = Pal(SCREEN_AttrForeground(r.attr));
    r.bg = Pal(SCREEN_AttrBackground(r.attr));
    int slot = SCREEN_AttrFontSlot(r.attr);
    if (slot < FONT_CREATED_SLOTS) {
        r.font = r.fontSet ? r.fontSet : &SlotFont(slot, r.preset);
        const FontSlot &s = fonts.slotTable[size_t(slot)];
        // Code faces carry UTF-8 or double-byte text as op 69 says.
        r.kind = s.kind != 2                          ? kPlain
                 : (SCREEN_DisplayCharOptions & 2) ? kUtf8
                 : (SCREEN_DisplayCharOptions & 1) ? kDoubleByte
                                                   : kCode;
        r.bold = s.bold;
    }
}

} // namespace

void DrawVectorGlyphs(QPainter &painter, int x, int y, CellSize cell, const uint8_t *codes, int n)
{
    if (cell.width <= 0 || cell.height <= 0)
        return;
    Run r{.p = painter, .cw = cell.width, .ch = cell.height, .preset = 0};
    r.box = SCREEN_BoxGeometry(cell.width, cell.height);
    r.fg = Pal(0);
    r.bg = Qt::transparent;
    r.font = &SlotFont(0, 0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < n; ++i)
        VectorGlyph(r, x + i * cell.width, y, codes[i]);
    painter.restore();
}

void RenderCells(QPainter &painter, const screen::ReadGrid &grid, CellSize cell, int preset, QRect cells, int window,
                 const CellFont *fontSet)
{
    if (cell.width <= 0 || cell.height <= 0)
        return;
    Run r{.p = painter, .cw = cell.width, .ch = cell.height, .preset = std::clamp(preset, 0, 2)};
    if (window >= 0 && window < SCREEN_WINDOW_RECORDS) {
        r.colours = &SCREEN_Windows[size_t(window)].colourTable;
    }
    r.box = SCREEN_BoxGeometry(cell.width, cell.height);
    r.hexNames = (SCREEN_DisplayCharOptions & 4) != 0;
    r.fontSet = fontSet;
    r.font = fontSet ? fontSet : &SlotFont(0, r.preset);
    painter.setRenderHint(QPainter::Antialiasing, false);
    uint8_t text[kPendingLimit];
    const screen::ReadCell *graphic[kPendingLimit];
    int c0 = std::max(cells.left(), 0), r0 = std::max(cells.top(), 0);
    int c1 = cells.right() + 1, r1 = cells.bottom() + 1;
    QColor blank = Pal(SCREEN_AttrBackground(SCREEN_SelectAttribute(0)));
    for (int row = r0; row < r1; ++row) {
        int y = row * cell.height;
        int col = c0;
        while (col < c1) {
            const screen::ReadCell *first = grid.Find(col, row);
            if (!first || !first->written) {
                int start = col;
                while (col < c1 && !(grid.Find(col, row) && grid.Find(col, row)->written))
                    ++col;
                painter.fillRect(QRect(start * cell.width, y, (col - start) * cell.width, cell.height), blank);
                continue;
            }
            uint32_t raw = first->attr;
            int start = col, n = 0;
            while (col < c1 && n < kPendingLimit) {
                const screen::ReadCell *c = grid.Find(col, row);
                if (!c || !c->written || c->attr != raw)
                    break;
                text[n] = c->ch;
                graphic[n] = c;
                ++n;
                ++col;
            }
            SetAttribute(r, raw);
            int mode = SCREEN_GraphicMode(r.attr);
            int x = start * cell.width;
            if (mode == 1)
                PixelCells(r, graphic, n, x, y);
            else if (mode >= 2 && mode <= 6) {
                // The reader stored the records in the coding of this attribute.
                r.planeMask = SCREEN_GraphicCoding(raw).planeMask;
                LayerCells(r, mode, graphic, n, x, y);
            }
            else if (mode >= 22 && mode <= 25)
                WaveCells(r, mode, graphic, n, x, y);
            else if (mode == 0)
                TextRun(r, text, n, x, y);
            else
                painter.fillRect(QRect(x, y, n * cell.width, cell.height), r.bg);
        }
    }
}

} // namespace screenqt
