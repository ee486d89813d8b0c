// The windows of the host window records: MDI children of the frame's MDI
// area (or top-level windows with SCREEN= MWI, FDI, MTI and for kind flag
// 0x1000), their placement, titles, show states and closing, and the
// character area that paints the cells the protocol reader keeps for them.
#include "host/screen/qt/qt_internal.h"
#include "host/screen/reader/display_reader.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>

#include <array>

namespace screenqt {

namespace {

constexpr int kCascadeStep = 15;
constexpr int kCascadeLimit = 501;
constexpr uint16_t kWindowListBase = 256;

// The cells of one window, painted from the reader's grid.
class CellArea : public QWidget {
public:
    CellArea(int index, QWidget *parent) : QWidget(parent), index_(index)
    {
        setObjectName("KV7DATA");
        setAutoFillBackground(true);
        setFocusPolicy(Qt::ClickFocus);
    }
    QSize sizeHint() const override
    {
        const ScreenWinRecord &r = SCREEN_Windows[size_t(index_)];
        int w = int(std::max<uint32_t>(r.widthCells, 1) * std::max<uint32_t>(r.cellWidth, 1));
        int h = int(std::max<uint32_t>(r.heightCells, 1) * std::max<uint32_t>(r.cellHeight, 1));
        return {w, h};
    }

protected:
    // Characters typed into a window that does not take them go to the
    // command line (or, after op 42, to the core alone).
    void keyPressEvent(QKeyEvent *e) override
    {
        const ScreenWinRecord &r = SCREEN_Windows[size_t(index_)];
        bool character = !e->text().isEmpty() && e->text()[0].isPrint();
        if (!character || (r.kindFlags & SCREEN_KIND_OWN_KEYS)) {
            QWidget::keyPressEvent(e);
            return;
        }
        if (frame.forwardNext) {
            frame.forwardNext = false;
            SCREEN_PostSingleKey(uint16_t(e->text()[0].unicode()));
            return;
        }
        frame.edit->setFocus();
        QCoreApplication::sendEvent(frame.edit, e);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        const ScreenWinRecord &r = SCREEN_Windows[size_t(index_)];
        const screen::ReadGrid *grid = SCREEN_Reader().FindGrid(index_);
        if (!grid || r.cellWidth == 0 || r.cellHeight == 0)
            return;
        painter.setFont(frame.cellFonts[r.fontPreset >= 0 ? r.fontPreset : 0]);
        painter.setPen(Qt::black);
        int ascent = painter.fontMetrics().ascent();
        for (int row = 0; row < grid->rows; ++row) {
            QString line;
            for (int col = 0; col < grid->cols; ++col) {
                const screen::ReadCell *cell = grid->Find(col, row);
                line.append(QChar(cell && cell->written && cell->ch >= 32 ? cell->ch : ' '));
            }
            for (int col = 0; col < line.size(); ++col)
                if (line[col] != ' ')
                    painter.drawText(col * int(r.cellWidth), row * int(r.cellHeight) + ascent, QString(line[col]));
        }
    }

private:
    int index_;
};

// The window of a record: closing asks the core; moves are reported.
class ChildFrame : public QMdiSubWindow {
public:
    ChildFrame(int index, QWidget *parent, Qt::WindowFlags flags) : QMdiSubWindow(parent, flags), index_(index) {}
    bool placing = false;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (closing) {
            QMdiSubWindow::closeEvent(event);
            return;
        }
        event->ignore();
        SCREEN_PostWindowClose(index_);
    }
    void moveEvent(QMoveEvent *event) override
    {
        QMdiSubWindow::moveEvent(event);
        if (!placing)
            SCREEN_PostWindowMoved(index_, x(), y(), 0);
    }

public:
    bool closing = false;

private:
    int index_;
};

struct ChildEntry {
    ChildFrame *sub = nullptr;     // MDI child
    QWidget *topLevel = nullptr;   // top-level window
    CellArea *cells = nullptr;
    QAction *listEntry = nullptr;
};
std::array<ChildEntry, SCREEN_WINDOW_RECORDS> children;
QPoint cascade{0, 0};

QWidget *Outer(int index)
{
    ChildEntry &e = children[size_t(index)];
    return e.sub ? static_cast<QWidget *>(e.sub) : e.topLevel;
}

QMenu *WindowMenu()
{
    return frame.window ? frame.window->menuBar()->findChild<QMenu *>("windowMenu") : nullptr;
}

// Cascaded or centred placement of the coordinates the create op left open.
QPoint Place(const ScreenWinRecord &r, QSize size, QSize area)
{
    QPoint at(r.x, r.y);
    bool centred = r.windowClass == ScreenWindowClass::Dialog || (r.kindFlags & SCREEN_KIND_CENTRED);
    if (!(r.placement & 1)) {
        if (centred) {
            at.setX(std::max(0, (area.width() - size.width()) / 2));
        } else {
            if (cascade.x() + size.width() > area.width() || cascade.x() >= kCascadeLimit)
                cascade.setX(0);
            at.setX(cascade.x());
            cascade.setX(cascade.x() + kCascadeStep);
        }
    }
    if (!(r.placement & 2)) {
        if (centred) {
            at.setY(std::max(0, (area.height() - size.height()) / 2));
        } else {
            if (cascade.y() + size.height() > area.height())
                cascade.setY(0);
            at.setY(cascade.y());
            cascade.setY(cascade.y() + kCascadeStep);
        }
    }
    return at;
}

} // namespace

QWidget *ChildWidget(int index)
{
    if (index < 0 || index >= SCREEN_WINDOW_RECORDS)
        return nullptr;
    return Outer(index);
}

void ChildCreate(int index)
{
    ScreenWinRecord &r = SCREEN_Windows[size_t(index)];
    ChildEntry &e = children[size_t(index)];
    if (Outer(index))
        ChildClose(index);
    if (SCREEN_Settings.frameHidden && r.mdiChild && frame.window) {
        SCREEN_Settings.frameHidden = false;
        frame.window->show();
    }
    QString title = QString::fromLatin1(r.title.c_str());
    if (r.mdiChild) {
        e.sub = new ChildFrame(index, nullptr, Qt::SubWindow);
        e.sub->setObjectName(QString("KV7CHILD%1").arg(index));
        e.sub->setAttribute(Qt::WA_DeleteOnClose, false);
        e.cells = new CellArea(index, e.sub);
        e.sub->setWidget(e.cells);
        e.sub->setWindowTitle(title);
        frame.mdi->addSubWindow(e.sub);
        e.sub->adjustSize();
        e.sub->placing = true;
        e.sub->move(Place(r, e.sub->size(), frame.mdi->viewport()->size()));
        e.sub->placing = false;
    } else {
        QWidget *owner = SCREEN_Settings.taskbarWindows ? nullptr : frame.window;
        e.topLevel = new QWidget(owner, Qt::Window);
        e.topLevel->setObjectName(QString("KV7CHILD%1").arg(index));
        e.cells = new CellArea(index, e.topLevel);
        e.topLevel->setWindowTitle(title);
        e.topLevel->resize(e.cells->sizeHint());
        if (r.placement & 3)
            e.topLevel->move(r.x, r.y);
    }
    if (QMenu *menu = WindowMenu()) {
        e.listEntry = menu->addAction(title, [index] { ChildShow(index, 2); });
        e.listEntry->setData(kWindowListBase + index);
        e.listEntry->setEnabled(!r.hidden);
    }
    QWidget *outer = Outer(index);
    if (r.hidden)
        outer->hide();
    else if (r.showState == 2)
        outer->showMaximized();
    else if (r.showState == 1)
        outer->showMinimized();
    else
        outer->show();
}

void ChildClose(int index)
{
    ChildEntry &e = children[size_t(index)];
    if (e.listEntry) {
        if (QMenu *menu = WindowMenu())
            menu->removeAction(e.listEntry);
        delete e.listEntry;
    }
    if (e.sub) {
        e.sub->closing = true;
        frame.mdi->removeSubWindow(e.sub);
        delete e.sub;
    }
    delete e.topLevel;
    e = ChildEntry{};
}

void CloseAllChildren()
{
    for (int i = 0; i < SCREEN_WINDOW_RECORDS; ++i)
        if (Outer(i))
            ChildClose(i);
    cascade = QPoint(0, 0);
}

void ChildTitle(int index)
{
    QWidget *outer = Outer(index);
    if (!outer)
        return;
    const ScreenWinRecord &r = SCREEN_Windows[size_t(index)];
    QString title = QString::fromLatin1(r.title.c_str());
    outer->setWindowTitle(title);
    if (children[size_t(index)].listEntry)
        children[size_t(index)].listEntry->setText(title);
    if (!r.mdiChild)
        outer->setWindowOpacity((r.titleState & 8) ? 178.0 / 255.0 : 1.0);
}

void ChildShow(int index, int state)
{
    ChildEntry &e = children[size_t(index)];
    QWidget *outer = Outer(index);
    if (!outer)
        return;
    if (e.listEntry)
        e.listEntry->setEnabled(state != 0);
    if (state == 0) {
        outer->hide();
        return;
    }
    if (state == 3 && e.cells) {
        e.cells->resize(e.cells->sizeHint());
        if (e.sub)
            e.sub->adjustSize();
        else
            outer->resize(e.cells->sizeHint());
    }
    if (outer->isMinimized())
        outer->showNormal();
    else
        outer->show();
    if (state == 2 || state == 4) {
        if (e.sub)
            frame.mdi->setActiveSubWindow(e.sub);
        outer->raise();
        if (state == 4 && e.cells)
            e.cells->setFocus();
    }
}

void ChildCellsChanged(int index)
{
    if (index < 0) {
        frame.messageStale = false;
        UpdateMessageLine();
        return;
    }
    if (index < SCREEN_WINDOW_RECORDS && children[size_t(index)].cells)
        children[size_t(index)].cells->update();
}

void ReportPlacement()
{
    // 0x6210: the windows from the top of the stacking order down.
    ScreenEventRecord order;
    std::vector<int> indices;
    for (QMdiSubWindow *sub : frame.mdi->subWindowList(QMdiArea::StackingOrder))
        for (int i = 0; i < SCREEN_WINDOW_RECORDS; ++i)
            if (children[size_t(i)].sub == sub)
                indices.insert(indices.begin(), i);
    for (int i = 0; i < SCREEN_WINDOW_RECORDS; ++i)
        if (children[size_t(i)].topLevel)
            indices.push_back(i);
    order.Word(SCREEN_EV_WINDOW_ORDER).Word(uint16_t(indices.size()));
    for (int i : indices) {
        QWidget *outer = Outer(i);
        bool maximised = outer->isMaximized();
        order.Word(uint16_t(i)).Word(0);
        order.Word(uint16_t(maximised && children[size_t(i)].sub ? 0 : outer->x()));
        order.Word(uint16_t(maximised && children[size_t(i)].sub ? 0 : outer->y()));
        for (int k = 0; k < 4; ++k)
            order.Word(0);
    }
    order.Post();
    // 0x621A: the frame's state, position and the MDI area's size.
    QMainWindow *w = frame.window;
    uint16_t state = w->isMinimized() ? 1 : w->isMaximized() ? 2 : 0;
    QSize client = frame.mdi->viewport()->size();
    ScreenEventRecord{}
        .Word(SCREEN_EV_FRAME_PLACEMENT)
        .Word(state)
        .Word(uint16_t(w->x()))
        .Word(uint16_t(w->y()))
        .Word(uint16_t(client.width()))
        .Word(uint16_t(client.height()))
        .Post();
}

} // namespace screenqt
