// Tooltips: texts broken into lines no wider than their place allows, and
// the core's cell tooltip (op 68), shown over a rectangle of cells of a
// window's content and on the dialog controls that lie in it.
#include "host/screen/qt/qt_internal.h"

#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QPointer>
#include <QToolTip>

#include <algorithm>
#include <map>

namespace screenqt {

QString WrappedTip(const QString &text, int width)
{
    if (text.isEmpty() || width <= 0)
        return text;
    const QFontMetrics m(QToolTip::font());
    QStringList lines;
    for (const QString &paragraph : text.split('\n')) {
        QString line;
        for (const QString &word : paragraph.split(' ')) {
            QString tried = line.isEmpty() ? word : line + ' ' + word;
            if (line.isEmpty() || m.horizontalAdvance(tried) <= width) {
                line = tried;
                continue;
            }
            lines << line;
            line = word;
        }
        // A word wider than the place alone is cut where it must be.
        while (line.size() > 1 && m.horizontalAdvance(line) > width) {
            int n = line.size() - 1;
            while (n > 1 && m.horizontalAdvance(line.left(n)) > width)
                --n;
            lines << line.left(n);
            line = line.mid(n);
        }
        lines << line;
    }
    return lines.join('\n');
}

namespace {

struct CellTip {
    QPointer<QWidget> content;
    QRect pixels;                      // in the content's coordinates
    QString text;                      // wrapped
    std::vector<QPointer<QWidget>> controls;  // dialog controls that show it
    uint8_t flags = 0;
};
std::map<int, CellTip> g_tips;

// Shows a window's cell tooltip while the pointer rests in its rectangle.
class CellTipFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() != QEvent::ToolTip)
            return false;
        for (auto &[index, tip] : g_tips) {
            if (tip.content != watched)
                continue;
            auto *help = static_cast<QHelpEvent *>(e);
            if (!tip.text.isEmpty() && tip.pixels.contains(help->pos())) {
                QToolTip::showText(help->globalPos(), tip.text, tip.content, tip.pixels);
                return true;
            }
            QToolTip::hideText();
            e->ignore();
            return true;
        }
        return false;
    }
};

CellTipFilter *Filter()
{
    static QPointer<CellTipFilter> filter;
    if (!filter)
        filter = new CellTipFilter(qApp);
    return filter;
}

void ClearControls(CellTip &tip)
{
    for (auto &c : tip.controls)
        if (c)
            c->setToolTip(QString());
    tip.controls.clear();
}

} // namespace

QRect CellTipRectangle(int c1, int r1, int c2, int r2, int cellWidth, int cellHeight)
{
    const int left = std::min(c1, c2), right = std::max(c1, c2);
    const int top = std::min(r1, r2), bottom = std::max(r1, r2);
    return QRect(QPoint(left * cellWidth, top * cellHeight),
                 QPoint((right + 1) * cellWidth - 1, (bottom + 1) * cellHeight - 1));
}

void ChildCellTooltip(int index, int flags, int c1, int r1, int c2, int r2, const std::string &text)
{
    QWidget *content = ChildContent(index);
    if (content == nullptr || index < 0 || index >= SCREEN_WINDOW_RECORDS)
        return;
    CellTip &tip = g_tips[index];
    ClearControls(tip);
    // No tooltip pops up over a drag that is under way.
    if (text.empty() || TextDragActive()) {
        if (tip.content && QToolTip::isVisible())
            QToolTip::hideText();
        g_tips.erase(index);
        return;
    }
    const ScreenWinRecord &r = SCREEN_Windows[size_t(index)];
    if (tip.content != content) {
        tip.content = content;
        content->installEventFilter(Filter());
        content->setMouseTracking(true);
    }
    tip.flags = uint8_t(flags);
    tip.pixels = CellTipRectangle(c1, r1, c2, r2, int(r.cellWidth), int(r.cellHeight));
    tip.text = WrappedTip(QString::fromLatin1(text.c_str()), TIP_WIDTH_CELLS);
    // The element area lies over the content: its controls in the rectangle
    // show the text themselves.
    if (QWidget *area = DialogArea(index)) {
        for (QWidget *w : area->findChildren<QWidget *>()) {
            if (!w->property("kv7id").isValid())
                continue;
            QRect g(w->mapTo(content, QPoint(0, 0)), w->size());
            if (g.intersects(tip.pixels)) {
                w->setToolTip(tip.text);
                tip.controls.emplace_back(w);
            }
        }
    }
}

QRect ChildCellTooltipRect(int index)
{
    auto it = g_tips.find(index);
    return it == g_tips.end() ? QRect() : it->second.pixels;
}

QString ChildCellTooltipText(int index)
{
    auto it = g_tips.find(index);
    return it == g_tips.end() ? QString() : it->second.text;
}

void ForgetCellTooltip(int index)
{
    auto it = g_tips.find(index);
    if (it == g_tips.end())
        return;
    ClearControls(it->second);
    g_tips.erase(it);
}

void ForgetCellTooltips()
{
    for (auto &[index, tip] : g_tips)
        ClearControls(tip);
    g_tips.clear();
    QToolTip::hideText();
}

} // namespace screenqt
