// Gradient fills of bars, tabs and buttons with their plain fallbacks (used
// when gradients are switched off): vertical and horizontal two-tone fills,
// fades towards the bottom or the top, and the raised bar.
#include "host/screen/qt/qt_internal.h"

#include <QLinearGradient>
#include <QPainter>

namespace screenqt {

namespace {

QColor Bgr(uint32_t c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// Eighty per cent of each channel.
uint32_t Dimmed(uint32_t c)
{
    return SCREEN_ScaleColour(c, 8, 10);
}

// One gradient band from row (or column) a in colour ca to b in cb.
void Band(QPainter &p, QRect area, bool vertical, int a, int b, uint32_t ca, uint32_t cb)
{
    if (b <= a)
        return;
    QRect part = vertical ? QRect(area.left(), a, area.width(), b - a) : QRect(a, area.top(), b - a, area.height());
    // From the centre of the first pixel row (column) to that of the last.
    QLinearGradient g(vertical ? QPointF(area.left(), a + 0.5) : QPointF(a + 0.5, area.top()),
                      vertical ? QPointF(area.left(), b - 0.5) : QPointF(b - 0.5, area.top()));
    g.setColorAt(0, Bgr(ca));
    g.setColorAt(1, Bgr(cb));
    p.fillRect(part, g);
}

void Rows(QPainter &p, int x, int w, int from, int to, uint32_t colour)
{
    if (to > from)
        p.fillRect(QRect(x, from, w, to - from), Bgr(colour));
}

} // namespace

void SCREEN_FillTwoToneV(QPainter &p, int x, int y, int w, int h, uint32_t b, uint32_t a, bool gradient)
{
    QRect area(x, y, w, h);
    if (!gradient) {
        p.fillRect(area, Bgr(b));
        return;
    }
    Band(p, area, true, y, y + h / 2, a, b);
    Band(p, area, true, y + h / 2, y + h, b, Dimmed(b));
}

void SCREEN_FillTwoToneH(QPainter &p, int x, int y, int w, int h, uint32_t b, uint32_t a, const QColor &fallback,
                         bool gradient)
{
    QRect area(x, y, w, h);
    if (!gradient) {
        p.fillRect(area, fallback);
        return;
    }
    Band(p, area, false, x, x + w / 2, a, b);
    Band(p, area, false, x + w / 2, x + w, b, Dimmed(b));
}

void SCREEN_FillFadeBottom(QPainter &p, int x, int y, int w, int h, uint32_t b, uint32_t a, bool gradient)
{
    if (!gradient) {
        Rows(p, x, w, y, y + h - 2, a);
        Rows(p, x, w, y + h - 2, y + h, b);
        return;
    }
    int t = y + h - 1 - (h + 2) / 3;
    Rows(p, x, w, y, t, a);
    Band(p, QRect(x, y, w, h), true, t, y + h, a, b);
}

void SCREEN_FillRaisedBar(QPainter &p, int x, int y, int w, int h, uint32_t b, uint32_t a, bool gradient)
{
    if (!gradient) {
        Rows(p, x, w, y, y + 2, b);
        Rows(p, x, w, y + 2, y + h - 2, a);
        Rows(p, x, w, y + h - 2, y + h, b);
        return;
    }
    int top = y + (h + 2) / 3, t = y + h - 1 - (h + 2) / 3;
    Band(p, QRect(x, y, w, h), true, y, top, b, a);
    Rows(p, x, w, top, t, a);
    Band(p, QRect(x, y, w, h), true, std::max(t, top), y + h, a, b);
}

void SCREEN_FillFadeTop(QPainter &p, int x, int y, int w, int h, uint32_t b, uint32_t a, bool gradient)
{
    if (!gradient) {
        Rows(p, x, w, y, y + 2, b);
        Rows(p, x, w, y + 2, y + h, a);
        return;
    }
    int top = y + (h + 2) / 3;
    Band(p, QRect(x, y, w, h), true, y, top, b, a);
    Rows(p, x, w, top, y + h, a);
}

} // namespace screenqt
