// Pieces the child windows and the frame share: the start-up banner on the
// empty MDI area, the hatch marks in the caption of marked child windows, and
// the frame's Window menu built from the built-in item table.
#include "host/screen/qt/qt_internal.h"

#include <QMdiArea>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionTitleBar>

namespace screenqt {

namespace {

// The MDI area shows the banner behind its (not yet existing) windows.
class BannerArea : public QMdiArea {
public:
    using QMdiArea::QMdiArea;
    bool bannerShown = true;

protected:
    void paintEvent(QPaintEvent *e) override
    {
        QMdiArea::paintEvent(e);
        if (!bannerShown)
            return;
        QPainter p(viewport());
        DrawStartupBanner(p, viewport()->rect());
    }
};

// The program's logo: a chip with its pins, 64 x 64 pixels.
void DrawLogo(QPainter &p, QPoint at)
{
    const QColor ink(0, 0, 128);
    p.fillRect(QRect(at.x() + 12, at.y() + 12, 40, 40), ink);
    p.fillRect(QRect(at.x() + 20, at.y() + 20, 24, 24), Qt::white);
    for (int i = 0; i < 5; ++i) {
        int along = 14 + 8 * i;
        p.fillRect(QRect(at.x() + along, at.y() + 4, 4, 8), ink);
        p.fillRect(QRect(at.x() + along, at.y() + 52, 4, 8), ink);
        p.fillRect(QRect(at.x() + 4, at.y() + along, 8, 4), ink);
        p.fillRect(QRect(at.x() + 52, at.y() + along, 8, 4), ink);
    }
}

} // namespace

QMdiArea *CreateMdiArea(QWidget *parent)
{
    return new BannerArea(parent);
}

void EndStartupBanner()
{
    auto *area = dynamic_cast<BannerArea *>(frame.mdi);
    if (!area || !area->bannerShown)
        return;
    area->bannerShown = false;
    area->viewport()->update();
}

bool StartupBannerShown()
{
    auto *area = dynamic_cast<BannerArea *>(frame.mdi);
    return area && area->bannerShown;
}

void DrawStartupBanner(QPainter &p, QRect r)
{
    // Attribute 0's colours and font on white, placed by the cell metrics.
    const CellFont &font = PresetFont(0, false);
    const int w = font.size.width, h = font.size.height;
    p.fillRect(r, Qt::white);
    p.setPen(Pal(SCREEN_AttrForeground(SCREEN_SelectAttribute(0))));
    p.setFont(font.font);
    const int y0 = r.bottom() + 1 - 3 * h, y1 = y0 - 4;
    p.drawLine(r.left() + 5, y1, r.right() + 1 - 100, y1);
    p.drawLine(r.right() + 1 - 30, y1, r.right() + 1 - 5, y1);
    // Texts by their top edge, as cells are placed.
    auto text = [&](int x, int y, const char *s) { p.drawText(QPoint(x, y + font.ascent), QString::fromLatin1(s)); };
    const int x = r.left() + 5;
    text(x, y1 - h, "KAVRIX7");
    text(x, y0, "MICROPROCESSOR");
    text(x, y1 + h + 4, "DEVELOPMENT");
    text(x, y1 + 2 * (h + 2), "SYSTEM");
    text(r.right() + 1 - 5 * (w + 13), y0 + 14, "WENDELMARK");
    DrawLogo(p, QPoint(r.right() + 1 - 96, y0 - 55));
}

QRect CaptionTextBand(QWidget *child)
{
    QStyleOptionTitleBar option;
    option.initFrom(child);
    option.rect = QRect(0, 0, child->width(), child->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, child));
    option.titleBarFlags = child->windowFlags();
    option.subControls = QStyle::SC_All;
    QRect label = child->style()->subControlRect(QStyle::CC_TitleBar, &option, QStyle::SC_TitleBarLabel, child);
    return label.adjusted(2, 2, -2, -2);
}

void PaintCaptionHatch(QPainter &p, QRect band, uint32_t bits, const QColor &pen)
{
    if (!(bits & 3) || band.isEmpty())
        return;
    p.save();
    p.setClipRect(band);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(pen, 1));
    const int left = band.left(), right = band.right() + 1, top = band.top(), bottom = band.bottom() + 1;
    const int height = bottom - top;
    // Bit 0: diagonals rising to the right, 8 pixels apart.
    if (bits & 1)
        for (int x0 = left - height; x0 < right; x0 += 8)
            p.drawLine(x0 + height, top, x0, bottom);
    // Bit 1: vertical lines 8 pixels apart.
    if (bits & 2)
        for (int x = left; x < right; x += 8)
            p.drawLine(x, top, x, bottom - 1);
    p.restore();
}

void FillWindowMenu(QMenu *menu)
{
    std::vector<ScreenMenuItem> items;
    SCREEN_AppendStaticMenuItems(items, SCREEN_WindowMenuItems, nullptr, 0, 0);
    for (const ScreenMenuItem &item : items) {
        QString label = QString::fromLatin1(item.label.c_str());
        QAction *action = nullptr;
        switch (item.id) {
        case 97:
            action = menu->addAction(label, [] { frame.mdi->cascadeSubWindows(); });
            break;
        case 98:
            action = menu->addAction(label, [] { TileChildren(Qt::Horizontal); });
            break;
        case 99:
            action = menu->addAction(label, [] { TileChildren(Qt::Vertical); });
            break;
        case 100:
            action = menu->addAction(label, [] { ArrangeMinimisedChildren(); });
            break;
        default:
            break;
        }
        if (action)
            action->setData(int(item.id));
    }
    menu->addSeparator();
}

// Rows of full width (horizontal) or columns of full height (vertical).
void TileChildren(Qt::Orientation o)
{
    QList<QMdiSubWindow *> shown;
    for (QMdiSubWindow *sub : frame.mdi->subWindowList(QMdiArea::CreationOrder))
        if (sub->isVisible() && !sub->isMinimized())
            shown.push_back(sub);
    if (shown.isEmpty())
        return;
    QSize area = frame.mdi->viewport()->size();
    const int n = int(shown.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow *sub = shown[i];
        if (sub->isMaximized())
            sub->showNormal();
        if (o == Qt::Horizontal)
            sub->setGeometry(0, area.height() * i / n, area.width(), area.height() * (i + 1) / n - area.height() * i / n);
        else
            sub->setGeometry(area.width() * i / n, 0, area.width() * (i + 1) / n - area.width() * i / n, area.height());
    }
}

// Minimised windows in a row along the bottom of the area.
void ArrangeMinimisedChildren()
{
    int x = 0;
    QSize area = frame.mdi->viewport()->size();
    for (QMdiSubWindow *sub : frame.mdi->subWindowList(QMdiArea::CreationOrder)) {
        if (!sub->isMinimized())
            continue;
        sub->move(x, area.height() - sub->height());
        x += sub->width();
    }
}

} // namespace screenqt
