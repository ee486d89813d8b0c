// The small controls around a character window's content area: page
// buttons that scroll by a page and repeat while held, drag handles that turn
// drags into scroll movements, split handles that move a split by whole
// columns or lines, and scale strips. They only report to the core.
#include "host/screen/qt/qt_internal.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>

namespace screenqt {

namespace {

constexpr int kRepeatMs = 100;             // page-button repeat period
constexpr uint16_t kPickPageButton = 24;   // menu command of a pick on a page button or handle
constexpr uint16_t kPickSplit = 21;
constexpr uint16_t kPickColumnMarker = 23;

// Drag-handle actions.
constexpr uint16_t kDragHorizontal = 129, kDragHorizontalAcross = 145;
constexpr uint16_t kDragVertical = 130, kDragVerticalAcross = 146;
constexpr uint16_t kDragEnd = 144;

// Face, raised (or flat) edge.
void PaintFace(QWidget *w, QPainter &p, bool pressed)
{
    QStyleOptionButton option;
    option.initFrom(w);
    option.state |= pressed ? QStyle::State_Sunken : QStyle::State_Raised;
    w->style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, &p, w);
}

void Triangle(QPainter &p, QPointF tip, QPointF base0, QPointF base1)
{
    QPolygonF poly;
    poly << tip << base0 << base1;
    p.drawPolygon(poly);
}

// The page button being held: its window and action, and the repeat state
// (0 released, 1 just pressed, 2 repeating).
struct HeldButton {
    int window = -1;
    uint16_t action = 0;
    int state = 0;
};
HeldButton held;
QTimer *repeatTimer = nullptr;

// A left press that starts the control's action; in command-selection mode
// the press picks the control instead.
bool StartsAction(QMouseEvent *e, uint16_t pick)
{
    if (e->button() != Qt::LeftButton)
        return false;
    if (SCREEN_SelectionMode) {
        SCREEN_PostMenuCommand(pick);
        return false;
    }
    return true;
}

} // namespace

// ---- Page buttons ----

PageButton::PageButton(int index, uint16_t action, QWidget *parent) : QWidget(parent), index_(index), action_(action)
{
    static constexpr std::pair<uint16_t, const char *> kNames[] = {
        {SCREEN_SCROLL_PAGE_LEFT, "KV7PAGELEFT"}, {SCREEN_SCROLL_PAGE_RIGHT, "KV7PAGERIGHT"},
        {SCREEN_SCROLL_PAGE_UP, "KV7PAGEUP"},     {SCREEN_SCROLL_PAGE_DOWN, "KV7PAGEDOWN"},
    };
    for (auto [a, name] : kNames)
        if (a == action)
            setObjectName(name);
}

void PageButton::mousePressEvent(QMouseEvent *e)
{
    if (!StartsAction(e, kPickPageButton))
        return;
    pressed_ = true;
    update();
    held = HeldButton{index_, action_, 1};
    if (!repeatTimer) {
        repeatTimer = new QTimer(QCoreApplication::instance());
        repeatTimer->setInterval(kRepeatMs);
        QObject::connect(repeatTimer, &QTimer::timeout, [] { PageButtonTick(); });
    }
    if (!repeatTimer->isActive())
        repeatTimer->start();
    SCREEN_PostScroll(index_, action_, 0);
}

void PageButton::mouseReleaseEvent(QMouseEvent *)
{
    pressed_ = false;
    held = HeldButton{};
    if (repeatTimer)
        repeatTimer->stop();
    update();
}

void PageButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    static constexpr std::pair<uint16_t, int> kDirections[] = {
        {SCREEN_SCROLL_PAGE_LEFT, 0}, {SCREEN_SCROLL_PAGE_RIGHT, 2}, {SCREEN_SCROLL_PAGE_UP, 3}, {SCREEN_SCROLL_PAGE_DOWN, 5}};
    int direction = 3;
    for (auto [a, d] : kDirections)
        if (a == action_)
            direction = d;
    if (SCREEN_DrawScrollArrow(this, p, rect(), direction, pressed_ ? 1 : 0) == 0)
        return;
    PaintFace(this, p, pressed_);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Pal(0));
    p.setBrush(Pal(0));
    double s = std::min(width(), height()), a = s / 4, gap = s / 8;
    QPointF c(width() / 2.0 + (pressed_ ? 1 : 0), height() / 2.0 + (pressed_ ? 1 : 0));
    // Two triangles pointing in the scroll direction.
    for (double off : {-gap, gap}) {
        switch (action_) {
        case SCREEN_SCROLL_PAGE_LEFT:
            Triangle(p, {c.x() + off - a / 2, c.y()}, {c.x() + off + a / 2, c.y() - a}, {c.x() + off + a / 2, c.y() + a});
            break;
        case SCREEN_SCROLL_PAGE_RIGHT:
            Triangle(p, {c.x() + off + a / 2, c.y()}, {c.x() + off - a / 2, c.y() - a}, {c.x() + off - a / 2, c.y() + a});
            break;
        case SCREEN_SCROLL_PAGE_UP:
            Triangle(p, {c.x(), c.y() + off - a / 2}, {c.x() - a, c.y() + off + a / 2}, {c.x() + a, c.y() + off + a / 2});
            break;
        default:
            Triangle(p, {c.x(), c.y() + off + a / 2}, {c.x() - a, c.y() + off - a / 2}, {c.x() + a, c.y() + off - a / 2});
            break;
        }
    }
}

void PageButtonTick()
{
    if (held.state == 0)
        return;
    if (held.state == 1) {
        held.state = 2;  // the first repeat waits one more period
        return;
    }
    SCREEN_PostScroll(held.window, held.action, 0);
}

// ---- Drag handles ----

DragHandle::DragHandle(int index, bool horizontal, QWidget *parent)
    : QWidget(parent), index_(index), horizontal_(horizontal)
{
    setObjectName(horizontal ? "KV7HDRAG" : "KV7VDRAG");
}

void DragHandle::mousePressEvent(QMouseEvent *e)
{
    if (!StartsAction(e, kPickPageButton))
        return;
    dragging_ = true;
    start_ = last_ = e->position().toPoint();
    update();
}

void DragHandle::mouseMoveEvent(QMouseEvent *e)
{
    if (!dragging_)
        return;
    QPoint at = e->position().toPoint();
    int dx = at.x() - last_.x(), dy = at.y() - last_.y();
    last_ = at;
    if (horizontal_) {
        if (std::abs(dy) <= std::abs(dx))
            SCREEN_PostScroll(index_, kDragHorizontal, uint16_t(dx));
        else
            SCREEN_PostScroll(index_, kDragHorizontalAcross, uint16_t(at.y() - start_.y()));
    } else {
        if (std::abs(dx) > std::abs(dy))
            SCREEN_PostScroll(index_, kDragVerticalAcross, uint16_t(at.x() - start_.x()));
        else
            SCREEN_PostScroll(index_, kDragVertical, uint16_t(dy));
    }
}

void DragHandle::mouseReleaseEvent(QMouseEvent *)
{
    if (!dragging_)
        return;
    dragging_ = false;
    update();
    SCREEN_PostScroll(index_, kDragEnd, 0);
}

void DragHandle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // With visual styles the themed gripper, and in mode 0 nothing more.
    // Otherwise the face: mode 0 with a diamond; 1 two triangles pointing
    // outwards; 2 and up the triangles with a bar between them.
    uint32_t mode = SCREEN_Windows[size_t(index_)].dragMode;
    bool themed = SCREEN_DrawScrollThumb(this, p, rect(), horizontal_ ? 1 : 0, dragging_ ? 1 : 0) == 0;
    if (themed && mode < 1)
        return;
    if (!themed)
        PaintFace(this, p, dragging_);
    p.setPen(Pal(0));
    p.setBrush(Pal(0));
    QPointF c(width() / 2.0, height() / 2.0);
    double r = std::min(width(), height()) / 4.0;
    if (mode == 0) {
        QPolygonF diamond;
        diamond << QPointF(c.x(), c.y() - r) << QPointF(c.x() + r, c.y()) << QPointF(c.x(), c.y() + r)
                << QPointF(c.x() - r, c.y());
        p.drawPolygon(diamond);
        return;
    }
    // Along the handle: x for the horizontal one, y for the vertical one.
    auto at = [&](double along, double across) {
        return horizontal_ ? QPointF(c.x() + along, c.y() + across) : QPointF(c.x() + across, c.y() + along);
    };
    double gap = r / 2;
    Triangle(p, at(-gap - r, 0), at(-gap, -r), at(-gap, r));
    Triangle(p, at(gap + r, 0), at(gap, -r), at(gap, r));
    if (mode >= 2) {
        QPointF a = at(-gap / 2, -r), b = at(gap / 2, r);
        p.drawRect(QRectF(a, b).normalized());
    }
}

// ---- Split handles ----

SplitHandle::SplitHandle(int index, uint16_t which, QWidget *parent, QWidget *reference)
    : QWidget(parent), index_(index), which_(which), reference_(reference)
{
    setObjectName(which == 1 ? "KV7SPLITCOLUMN" : "KV7SPLITLINE");
    setCursor(which == 1 ? Qt::SizeHorCursor : Qt::SizeVerCursor);
}

void SplitHandle::mousePressEvent(QMouseEvent *e)
{
    if (!StartsAction(e, kPickSplit))
        return;
    pressed_ = true;
    last_ = -1;
    update();
}

void SplitHandle::mouseMoveEvent(QMouseEvent *e)
{
    if (!pressed_)
        return;
    const ScreenWinRecord &r = SCREEN_Windows[size_t(index_)];
    // Whole cells from the content's corner: the header and the button row
    // above the content do not count.
    QWidget *reference = reference_ ? reference_ : parentWidget() ? parentWidget() : this;
    QPoint at = e->position().toPoint() + mapTo(window(), QPoint(0, 0)) - reference->mapTo(window(), QPoint(0, 0));
    int cell = int(which_ == 1 ? r.cellWidth : r.cellHeight);
    int v = which_ == 1 ? at.x() : at.y();
    int position = v > 0 && cell > 0 ? v / cell + 1 : 0;
    if (position == last_)
        return;
    last_ = position;
    SCREEN_PostSplit(index_, which_, uint16_t(position));
}

void SplitHandle::mouseReleaseEvent(QMouseEvent *)
{
    pressed_ = false;
    update();
}

void SplitHandle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    PaintFace(this, p, pressed_);
}

// ---- Scale strips ----

ScaleStrip::ScaleStrip(int index, int kind, QWidget *parent) : QWidget(parent), index_(index), kind_(kind)
{
    setObjectName(QString("KV7SCALE%1").arg(kind));
}

void ScaleStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QRect rc = rect();
    const QColor face = Pal(2), shadow = Bgr(SCREEN_SystemColours()[SCREEN_SYS_BUTTON_SHADOW]);
    const QColor light = Bgr(SCREEN_SystemColours()[SCREEN_SYS_BUTTON_HIGHLIGHT]);
    if (kind_ == kVertical) {
        // The face from 2 pixels in, an etched line along the left side.
        p.fillRect(rc, face);
        p.setPen(shadow);
        p.drawLine(0, 0, 0, rc.height() - 1);
        p.setPen(light);
        p.drawLine(1, 0, 1, rc.height() - 1);
        return;
    }
    p.fillRect(rc, face);
    if (kind_ != kHorizontal)
        return;
    const ScreenWinRecord &r = SCREEN_Windows[size_t(index_)];
    QString text = QString::fromLatin1(r.markerText.substr(0, SCREEN_MARKER_TEXT_LIMIT).c_str());
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine;
    if (r.marker == -2) {
        p.fillRect(rc, Pal(24));
        p.setPen(Pal(15));
        p.drawText(rc, flags, text);
    } else if (r.marker >= 0 && r.marker <= 200) {
        // The strip 2 pixels below its top, split at the marker's share of
        // the width: shadow left of it, face right of it.
        QRect band = rc.adjusted(0, 2, 0, 0);
        QRect filled(0, 2, rc.width() * r.marker / 200, band.height());
        p.fillRect(filled, shadow);
        p.setPen(Pal(0));
        p.drawText(band, flags, text);
        p.save();
        p.setClipRect(filled);
        p.setPen(Pal(31));
        p.drawText(band, flags, text);
        p.restore();
    }
    // Etched line along the top.
    p.setPen(shadow);
    p.drawLine(0, 0, rc.width() - 1, 0);
    p.setPen(light);
    p.drawLine(0, 1, rc.width() - 1, 1);
}

// ---- Column markers ----

ColumnMarker::ColumnMarker(int index, int marker, QWidget *content) : QWidget(content), index_(index), marker_(marker)
{
    setObjectName(QString("KV7TABS%1").arg(marker));
    setCursor(Qt::SizeHorCursor);
}

void ColumnMarker::Place(uint32_t position)
{
    const ScreenWinRecord &r = SCREEN_Windows[size_t(index_)];
    int cw = int(r.cellWidth), ch = int(r.cellHeight);
    setGeometry((int(position) - 1) * cw + int(r.leftOffset), int(r.topOffset) - ch, cw, ch - 1);
}

int ColumnMarker::ColumnAt(QPoint inMarker) const
{
    const ScreenWinRecord &r = SCREEN_Windows[size_t(index_)];
    int x = mapToParent(inMarker).x() - int(r.leftOffset);
    return x > 0 && r.cellWidth > 0 ? x / int(r.cellWidth) + 1 : 0;
}

void ColumnMarker::CancelDrag()
{
    if (!dragging_)
        return;
    dragging_ = false;
    // The core moved the marker along with the drag: put it back.
    SCREEN_PostColumnMarker(index_, uint16_t(marker_), uint16_t(start_));
    update();
}

bool ColumnMarker::event(QEvent *e)
{
    if (e->type() == QEvent::WindowDeactivate || e->type() == QEvent::UngrabMouse)
        CancelDrag();
    return QWidget::event(e);
}

void ColumnMarker::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    if (SCREEN_SelectionMode) {
        SCREEN_PostMenuCommand(kPickColumnMarker);
        return;
    }
    dragging_ = true;
    start_ = current_ = ColumnAt(e->position().toPoint());
    update();
}

void ColumnMarker::mouseMoveEvent(QMouseEvent *e)
{
    if (!dragging_)
        return;
    int column = ColumnAt(e->position().toPoint());
    if (column == current_)
        return;
    current_ = column;
    SCREEN_PostColumnMarker(index_, uint16_t(marker_), uint16_t(column));
}

void ColumnMarker::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !dragging_)
        return;
    dragging_ = false;
    update();
}

void ColumnMarker::paintEvent(QPaintEvent *)
{
    // An etched line along the right side; the cells show through elsewhere.
    QPainter p(this);
    int x = width() - 2;
    p.setPen(Bgr(SCREEN_SystemColours()[SCREEN_SYS_BUTTON_SHADOW]));
    p.drawLine(x, 0, x, height() - 1);
    p.setPen(Bgr(SCREEN_SystemColours()[SCREEN_SYS_BUTTON_HIGHLIGHT]));
    p.drawLine(x + 1, 0, x + 1, height() - 1);
}

} // namespace screenqt
