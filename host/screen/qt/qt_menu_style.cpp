// Owner drawing of the core's menu items: a proxy style that measures and
// paints every item of the menus the core builds from its record (the
// action's "kv7item" property): a 20-pixel icon column with a two-tone
// fill, the text from 23 pixels in, etched separators, title items over
// shaded triangles, the accelerator text right-aligned.
#include "host/screen/menu_build.h"
#include "host/screen/qt/qt_internal.h"

#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include <algorithm>
#include <cmath>

namespace screenqt {

// Null until another part of the program sets it, so it is tested before the call in drawControl.
// While it is null, an item that has an icon name is painted without a picture, and a checked one
// gets the ordinary check mark instead. The call comes between the painter's save and restore.
void (*MenuItemIconHook)(QPainter &painter, QRect box, const QString &icon, bool greyed) = nullptr;

namespace {

// Red goes into the low byte and blue into the third, the reverse of QRgb's order: red 255, green
// 128, blue 0 gives 0x0080FF. Alpha is dropped.
uint32_t ToBgr(const QColor &c)
{
    return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}

// The integer division rounds down: at 80 percent a channel of 255 becomes 204 and one of 192
// becomes 153. A percentage above 100 could push a channel beyond 255, which QColor does not
// accept.
QColor Scaled(uint32_t bgr, int percent)
{
    QColor c = Bgr(bgr);
    return QColor(c.red() * percent / 100, c.green() * percent / 100, c.blue() * percent / 100);
}

struct Vertex {
    QPointF at;
    QColor colour;
};

// One triangle with its vertex colours blended across it, pixel by pixel
// (pixel centres inside the triangle or on its edges).
void ShadedTriangle(QPainter &p, const Vertex &a, const Vertex &b, const Vertex &c)
{
    // Twice the signed area; its sign follows the order of the corners. Dividing the weights below
    // by it makes them positive inside the triangle for either order, so callers need not keep to
    // one winding.
    const double area = (b.at.x() - a.at.x()) * (c.at.y() - a.at.y()) - (c.at.x() - a.at.x()) * (b.at.y() - a.at.y());
    // Corners on one line have no inside, and the weights would divide by zero. It happens with
    // small rectangles: at a height of 1 the middle row equals the top row, and the triangle
    // between them collapses.
    if (std::fabs(area) < 1e-9)
        return;
    // The bounding box in whole pixels, with x1 and y1 exclusive. It is also the size of the
    // temporary image, whose pixel 0,0 stands for x0,y0.
    const int x0 = int(std::floor(std::min({a.at.x(), b.at.x(), c.at.x()})));
    const int x1 = int(std::ceil(std::max({a.at.x(), b.at.x(), c.at.x()})));
    const int y0 = int(std::floor(std::min({a.at.y(), b.at.y(), c.at.y()})));
    const int y1 = int(std::ceil(std::max({a.at.y(), b.at.y(), c.at.y()})));
    if (x1 <= x0 || y1 <= y0)
        return;
    QImage img(x1 - x0, y1 - y0, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Those outside the triangle must stay transparent, or
    // drawing the image would wipe out the neighbouring triangles already painted.
    img.fill(Qt::transparent);
    const double eps = 1e-9;
    for (int y = y0; y < y1; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y - y0));
        for (int x = x0; x < x1; ++x) {
            // The pixel's corner point, so that a rectangle split into
            // triangles covers every pixel of it once.
            const double px = x, py = y;
            // Each weight is the share of the area facing one corner, and the three add up to 1.
            // With a at 0,0, b at 20,0 and c at 0,10 the divisor is 200; the point 5,5 gives wa =
            // (75 - 25) / 200 = 0.25, wb = 0.25 and wc = 0.5.
            const double wa = ((b.at.x() - px) * (c.at.y() - py) - (c.at.x() - px) * (b.at.y() - py)) / area;
            const double wb = ((c.at.x() - px) * (a.at.y() - py) - (a.at.x() - px) * (c.at.y() - py)) / area;
            const double wc = 1.0 - wa - wb;
            // The tolerance keeps points that lie on an edge but come out a hair below zero
            // through rounding; without it a shared edge could show gaps. Such points pass in both
            // neighbouring triangles, and the one drawn later wins.
            if (wa < -eps || wb < -eps || wc < -eps)
                continue;
            auto mix = [&](int va, int vb, int vc) { return std::clamp(int(std::lround(wa * va + wb * vb + wc * vc)), 0, 255); };
            line[x - x0] = qRgb(mix(a.colour.red(), b.colour.red(), c.colour.red()),
                                mix(a.colour.green(), b.colour.green(), c.colour.green()),
                                mix(a.colour.blue(), b.colour.blue(), c.colour.blue()));
        }
    }
    p.drawImage(x0, y0, img);
}

} // namespace

// Splits the rectangle at its middle row into an upper and a lower half of two triangles each. The
// left edge runs from c1 at the top through c0 in the middle to c0 at 80 percent at the bottom,
// and the whole right edge is c2. The brush is used only without gradients, when it fills the
// rectangle flat.
void SCREEN_FillCornerTriangles(QPainter &p, int x, int y, int w, int h, uint32_t c0, uint32_t c1, uint32_t c2,
                                const QBrush &brush, bool gradient)
{
    if (!gradient) {
        p.fillRect(QRect(x, y, w, h), brush);
        return;
    }
    p.save();
    // Intersecting keeps whatever clip the caller has already set, and the restore at the end
    // brings that clip back.
    p.setClipRect(QRect(x, y, w, h), Qt::IntersectClip);
    const int mid = y + h / 2;
    const Vertex topLeft{QPointF(x, y), Bgr(c1)}, midLeft{QPointF(x, mid), Bgr(c0)},
        bottomLeft{QPointF(x, y + h), Scaled(c0, 80)};
    const Vertex topRight{QPointF(x + w, y), Bgr(c2)}, midRight{QPointF(x + w, mid), Bgr(c2)},
        bottomRight{QPointF(x + w, y + h), Bgr(c2)};
    ShadedTriangle(p, topLeft, midLeft, topRight);
    ShadedTriangle(p, midLeft, bottomLeft, bottomRight);
    ShadedTriangle(p, midLeft, midRight, topRight);
    ShadedTriangle(p, midLeft, midRight, bottomRight);
    p.restore();
}

// Six triangles meet at the centre. The top left, top right and bottom left corners are c1; the
// centre and the middles of the right and bottom edges are c0; the bottom right corner is c0 at 80
// percent. The result looks lit from the top left. As above, the brush serves only the flat case.
void SCREEN_FillPyramid(QPainter &p, int x, int y, int w, int h, uint32_t c0, uint32_t c1, const QBrush &brush,
                        bool gradient)
{
    if (!gradient) {
        p.fillRect(QRect(x, y, w, h), brush);
        return;
    }
    p.save();
    p.setClipRect(QRect(x, y, w, h), Qt::IntersectClip);
    const int cx = x + w / 2, cy = y + h / 2;
    const Vertex centre{QPointF(cx, cy), Bgr(c0)};
    const Vertex tl{QPointF(x, y), Bgr(c1)}, tr{QPointF(x + w, y), Bgr(c1)}, bl{QPointF(x, y + h), Bgr(c1)};
    const Vertex bottomMid{QPointF(cx, y + h), Bgr(c0)}, rightMid{QPointF(x + w, cy), Bgr(c0)};
    const Vertex br{QPointF(x + w, y + h), Scaled(c0, 80)};
    ShadedTriangle(p, bl, centre, bottomMid);
    ShadedTriangle(p, centre, rightMid, tr);
    ShadedTriangle(p, bottomMid, centre, br);
    ShadedTriangle(p, bl, tl, centre);
    ShadedTriangle(p, tl, centre, tr);
    ShadedTriangle(p, centre, rightMid, br);
    p.restore();
}

// Gives null for a null action, for a property that is missing or of another type, for a wrong
// marker and for a record whose flags are zero. The style leaves all such items to the base style.
const MenuItemRecord *RecordOf(const QAction *action)
{
    if (action == nullptr)
        return nullptr;
    const QVariant v = action->property(kMenuRecordProperty);
    if (!v.canConvert<MenuItemRecord>())
        return nullptr;
    // The result points into one slot per thread that the next lookup on that thread overwrites. A
    // caller that does anything more than read it at once must take a copy.
    static thread_local MenuItemRecord record;
    record = v.value<MenuItemRecord>();
    return record.marker == SCREEN_MENU_MARKER && record.flags != 0 ? &record : nullptr;
}

namespace {

// The blank between a label and its accelerator text, at the least.
constexpr int kAcceleratorGap = 12;
// The width of a menu's raised edge.
constexpr int kMenuEdge = 2;

// Each override first decides whether the call concerns it and otherwise passes it to the base
// style unchanged. What sizeFromContents reserves must match what drawControl paints, so both
// split the text at the tab, set the bold font and ask for the indicator width in the same way.
class MenuStyle : public QProxyStyle {
public:
    MenuStyle() : QProxyStyle() {}

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        const MenuItemRecord *r = type == CT_MenuItem && item ? RecordAt(widget, item->rect, item) : nullptr;
        if (r == nullptr)
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        const int barButton = BarButtonHeight(widget);
        // A separator needs no width, but the menu drops items of no width.
        if (r->flags & SCREEN_MI_SEPARATOR)
            return QSize(1, SCREEN_MenuItemHeight(r->flags, 0, barButton, 0));
        // The text before the first tab is the label and the rest is the accelerator:
        // "Open\tCtrl+O" is measured as "Open". Without a tab the whole text is the label.
        const QString label = item->text.section('\t', 0, 0);
        QFont font = item->font;
        // Bold has to be set before the metrics are taken, since bold text is usually wider and
        // would otherwise be cut off when painted.
        font.setBold((r->flags & SCREEN_MI_BOLD) != 0);
        const QFontMetrics fm(font);
        // With the mnemonic flag the ampersand marker takes no width, so "&Open" measures the same
        // as "Open".
        const int textWidth = fm.size(Qt::TextSingleLine | Qt::TextShowMnemonic, label).width();
        int width = SCREEN_MenuItemWidth(textWidth, (r->flags & SCREEN_MI_BOLD) != 0,
                                         (r->flags & SCREEN_MI_SUBMENU) != 0);
        // The menu adds its widest accelerator text to every item; an item
        // with one also keeps the check width the text ends before and a
        // gap after its label, or the two run together.
        if (item->text.contains('\t'))
            width += proxy()->pixelMetric(PM_IndicatorWidth, item, widget) + kAcceleratorGap;
        return QSize(width, SCREEN_MenuItemHeight(r->flags, fm.height(), barButton, fm.height() + 4));
    }

    // A menu stands out from what lies below it by a raised edge: without
    // one, the icon column's white left half runs into a white window.
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        // The width reserved here is the number of rings drawPrimitive paints; both come from
        // kMenuEdge, so items do not cover the edge.
        if (metric == PM_MenuPanelWidth)
            return kMenuEdge;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *p,
                       const QWidget *widget) const override
    {
        if (element != PE_FrameMenu) {
            QProxyStyle::drawPrimitive(element, option, p, widget);
            return;
        }
        const QPalette &pal = option->palette;
        const QRect r = option->rect;
        p->save();
        p->setPen(Qt::NoPen);
        // Outer ring: light top and left, shadow bottom and right; inner
        // ring: midlight and dark.
        const QColor outer[2] = {pal.color(QPalette::Light), pal.color(QPalette::Shadow)};
        const QColor inner[2] = {pal.color(QPalette::Midlight), pal.color(QPalette::Dark)};
        // Ring 0 lies on the rectangle's border and ring 1 one pixel further in. The dark sides
        // are filled after the light ones and so take the top right and bottom left corner pixels.
        for (int ring = 0; ring < kMenuEdge; ++ring) {
            const QRect e = r.adjusted(ring, ring, -ring, -ring);
            const QColor *c = ring == 0 ? outer : inner;
            p->fillRect(QRect(e.left(), e.top(), e.width(), 1), c[0]);
            p->fillRect(QRect(e.left(), e.top(), 1, e.height()), c[0]);
            p->fillRect(QRect(e.left(), e.bottom(), e.width(), 1), c[1]);
            p->fillRect(QRect(e.right(), e.top(), 1, e.height()), c[1]);
        }
        p->restore();
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *p,
                     const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        const MenuItemRecord *found = element == CE_MenuItem && item ? RecordAt(widget, item->rect, item) : nullptr;
        if (found == nullptr) {
            QProxyStyle::drawControl(element, option, p, widget);
            return;
        }
        // A copy, because the found record lives in the slot RecordOf reuses, and code called
        // while painting, such as the icon hook, may look up another item.
        const MenuItemRecord r = *found;
        const QPalette &pal = item->palette;
        const QRect rect = item->rect;
        const bool gradient = capabilities.gradients;
        const QColor menu = pal.color(QPalette::Window), face = pal.color(QPalette::Button);
        const int iconLeft = rect.left();
        const QRect iconColumn(iconLeft, rect.top(), SCREEN_MENU_ICON_COLUMN, rect.height());
        p->save();
        if (r.flags & SCREEN_MI_SEPARATOR) {
            p->fillRect(rect, menu);
            const int start = face != menu ? SCREEN_MENU_ICON_COLUMN : 3;
            // Two touching one-pixel lines, dark above light, look like a groove: an item at top
            // 100 with height 8 gets them at rows 104 and 105.
            const int y = rect.top() + rect.height() / 2;
            p->setPen(pal.color(QPalette::Dark));
            p->drawLine(rect.left() + start, y, rect.right() - 3, y);
            p->setPen(pal.color(QPalette::Light));
            p->drawLine(rect.left() + start, y + 1, rect.right() - 3, y + 1);
            SCREEN_FillTwoToneH(*p, iconColumn.x(), iconColumn.y(), iconColumn.width(), iconColumn.height(),
                                ToBgr(face), 0xFFFFFF, face, gradient);
            p->restore();
            return;
        }
        // A disabled item or a title is not highlighted even when the menu reports it as selected.
        const bool selected = (item->state & State_Selected) && (item->state & State_Enabled) &&
                              !(r.flags & SCREEN_MI_TITLE);
        const bool greyed = !(item->state & State_Enabled);
        // Label and accelerator share this rectangle; the first is aligned to its left side, the
        // second towards its right.
        const QRect textRect(rect.left() + SCREEN_MENU_TEXT_LEFT, rect.top(),
                             rect.width() - SCREEN_MENU_TEXT_LEFT - SCREEN_MENU_TEXT_RIGHT_GAP, rect.height());
        const QString label = item->text.section('\t', 0, 0);
        const QString accel = item->text.section('\t', 1);
        QFont font = item->font;
        font.setBold((r.flags & SCREEN_MI_BOLD) != 0);
        p->setFont(font);
        if (r.flags & SCREEN_MI_TITLE) {
            // The shading covers the whole item first, then the pyramid goes over its icon column,
            // so the order matters. A title returns before the icon, check mark and accelerator
            // are reached.
            SCREEN_FillCornerTriangles(*p, rect.x(), rect.y(), rect.width(), rect.height(), ToBgr(face), 0xFFFFFF,
                                       ToBgr(menu), QBrush(menu), gradient);
            SCREEN_FillPyramid(*p, iconColumn.x(), iconColumn.y(), iconColumn.width(), iconColumn.height(),
                               ToBgr(face), 0xFFFFFF, QBrush(face), gradient);
            p->setPen(Pal(8));
            p->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, label);
            p->restore();
            return;
        }
        const QColor fill = selected ? pal.color(QPalette::Highlight) : menu;
        p->fillRect(rect, fill);
        // Painted after the plain fill because it lies on top of it. For a selected item the
        // highlight colour replaces the face colour in the column too.
        SCREEN_FillTwoToneH(*p, iconColumn.x(), iconColumn.y(), iconColumn.width(), iconColumn.height(),
                            ToBgr(selected ? pal.color(QPalette::Highlight) : face), 0xFFFFFF,
                            selected ? pal.color(QPalette::Highlight) : face, gradient);
        const QRect box(iconColumn.x() + (SCREEN_MENU_ICON_COLUMN - SCREEN_MENU_ICON_BOX) / 2,
                        rect.top() + (rect.height() - SCREEN_MENU_ICON_BOX) / 2, SCREEN_MENU_ICON_BOX,
                        SCREEN_MENU_ICON_BOX);
        const bool checked = item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked;
        if (checked) {
            p->setPen(pal.color(QPalette::Midlight));
            // A one-pixel pen draws a rectangle's right and bottom lines one pixel beyond its
            // width and height, so moving only the top left corner puts the frame just outside the
            // box on all four sides. For a box over columns 2 to 17 the frame is in columns 1 and
            // 18.
            p->drawRect(box.adjusted(-1, -1, 0, 0));
        }
        // The item's picture goes into the box: the icon set draws it.
        const bool drewIcon = !r.icon.isEmpty() && MenuItemIconHook != nullptr;
        if (drewIcon)
            MenuItemIconHook(*p, box, r.icon, greyed);
        // A checked item with a picture shows its state by the frame alone; the mark would cover
        // the picture.
        if (checked && !drewIcon) {
            p->fillRect(box, pal.color(QPalette::Midlight));
            QStyleOption mark;
            mark.rect = box;
            mark.palette = pal;
            mark.state = State_On | (greyed ? State_None : State_Enabled);
            QProxyStyle::drawPrimitive(PE_IndicatorMenuCheckMark, &mark, p, widget);
        }
        QColor text = selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::WindowText);
        if (greyed && !selected)
            text = pal.color(QPalette::Disabled, QPalette::WindowText);
        p->setPen(text);
        int flags = Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine;
        // The mnemonic's underline is hidden while keyboard cues are.
        flags |= proxy()->styleHint(SH_UnderlineShortcut, item, widget) ? Qt::TextShowMnemonic : Qt::TextHideMnemonic;
        p->drawText(textRect, flags, label);
        if (!accel.isEmpty()) {
            // The accelerator ends one indicator width before the text's right side, the same
            // width sizeFromContents adds for items with a tab.
            const int checkWidth = proxy()->pixelMetric(PM_IndicatorWidth, item, widget);
            p->drawText(textRect.adjusted(0, 0, -checkWidth, 0), Qt::AlignVCenter | Qt::AlignRight, accel);
        }
        p->restore();
    }

private:
    static int BarButtonHeight(const QWidget *)
    {
        // At least 20 pixels, also when there is no main window yet to ask.
        return frame.window ? std::max(frame.window->menuBar()->sizeHint().height(), 20) : 20;
    }
    // The record of the item painted or measured: its menu hands the
    // action over as the option's style object.
    static const MenuItemRecord *RecordAt(const QWidget *, QRect, const QStyleOptionMenuItem *item)
    {
        // The cast gives null when the style object is missing or is not an action, and RecordOf
        // turns that into no record.
        return RecordOf(qobject_cast<const QAction *>(item->styleObject));
    }
};

} // namespace

QStyle *MenuStyle()
{
    // One style for every menu, kept for the program's life.
    static auto *style = new class MenuStyle;
    return style;
}

} // namespace screenqt
