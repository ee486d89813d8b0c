// Gradient fills of bars, tabs and buttons with their plain fallbacks (used
// when gradients are switched off): vertical and horizontal two-tone fills,
// fades towards the bottom or the top, and the raised bar. Then the themed
// parts (scroll arrows, thumbs, tabs) drawn by the style when visual styles
// are on; without them the callers draw their classic looks.
#include "host/screen/qt/qt_internal.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>

namespace screenqt {

namespace {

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

// ---- Themed parts ----

namespace screenqt {

namespace {

QStyle *StyleOf(QWidget *w)
{
    return w ? w->style() : QApplication::style();
}

// One part of a whole scroll bar as the style draws it (states 1 pressed,
// 2 hot), scaled into the rectangle: the style draws arrows and thumbs only
// as parts of their bar.
void ScrollBarPart(QWidget *w, QPainter &p, QRect rect, Qt::Orientation o, QStyle::SubControl part, int state)
{
    QStyleOptionSlider option;
    if (w)
        option.initFrom(w);
    const int side = std::max(1, o == Qt::Horizontal ? rect.height() : rect.width());
    option.rect = o == Qt::Horizontal ? QRect(0, 0, 8 * side, side) : QRect(0, 0, side, 8 * side);
    option.orientation = o;
    option.state = QStyle::State_Enabled;
    if (o == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    option.minimum = 0;
    option.maximum = 100;
    option.pageStep = 50;
    option.sliderPosition = option.sliderValue = 50;
    option.subControls = QStyle::SC_All;
    if (state == 1 || state == 2) {
        option.activeSubControls = part;
        option.state |= state == 1 ? QStyle::State_Sunken : QStyle::State_MouseOver;
    }
    QImage bar(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    bar.fill(Qt::transparent);
    {
        QPainter painter(&bar);
        StyleOf(w)->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, w);
    }
    QRect at = StyleOf(w)->subControlRect(QStyle::CC_ScrollBar, &option, part, w);
    p.drawImage(rect, bar.copy(at));
}

} // namespace

int SCREEN_DrawScrollArrow(QWidget *w, QPainter &p, QRect rect, int direction, int state)
{
    if (!capabilities.visualStyles)
        return 1;
    bool horizontal = direction == 0 || direction == 2;
    bool forwards = direction == 2 || direction == 5;
    ScrollBarPart(w, p, rect, horizontal ? Qt::Horizontal : Qt::Vertical,
                  forwards ? QStyle::SC_ScrollBarAddLine : QStyle::SC_ScrollBarSubLine, state);
    return 0;
}

int SCREEN_DrawScrollThumb(QWidget *w, QPainter &p, QRect rect, int orientation, int state)
{
    if (!capabilities.visualStyles)
        return 1;
    ScrollBarPart(w, p, rect, orientation == 1 ? Qt::Horizontal : Qt::Vertical, QStyle::SC_ScrollBarSlider, state);
    return 0;
}

int SCREEN_DrawTabItem(QPainter &p, QRect rect, int stateId)
{
    if (!capabilities.visualStyles)
        return 1;
    // State ids: 1 normal, 2 hot, 3 selected, 4 disabled, 5 focused.
    QStyleOptionTab option;
    option.rect = rect;
    option.shape = QTabBar::RoundedNorth;
    option.position = QStyleOptionTab::OnlyOneTab;
    option.state = stateId == 4 ? QStyle::State_None : QStyle::State_Enabled;
    if (stateId == 2)
        option.state |= QStyle::State_MouseOver;
    if (stateId == 3)
        option.state |= QStyle::State_Selected;
    if (stateId == 5)
        option.state |= QStyle::State_HasFocus;
    option.palette = QApplication::palette();
    QApplication::style()->drawControl(QStyle::CE_TabBarTabShape, &option, &p);
    return 0;
}

int SCREEN_DrawButtonFace(QWidget *, QPainter &, QRect, int)
{
    // No theme of its own: the caller draws its classic face.
    return 1;
}

} // namespace screenqt
