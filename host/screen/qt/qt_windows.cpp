// The windows of the host window records: MDI children of the frame's MDI
// area (or top-level windows with SCREEN= MWI, FDI, MTI and for kind flag
// 0x1000), their placement, titles, show states and closing, and the
// character area that paints the cells the protocol reader keeps for them.
#include "host/screen/menu_build.h"
#include "host/screen/qt/qt_icons.h"
#include "host/screen/qt/qt_internal.h"
#include "host/screen/reader/display_reader.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollBar>
#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QGuiApplication>
#include <QStyleOptionTitleBar>
#include <QVBoxLayout>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QMouseEvent>

#include <array>

namespace screenqt {

namespace {

constexpr int kCascadeStep = 15;
constexpr int kCascadeLimit = 501;
constexpr uint16_t kWindowListBase = 256;
// Characters of a window title its Window-menu entry shows.
constexpr size_t kListTitleLimit = 4199;

// Keys of a character window that become scroll actions: plain, Ctrl,
// Shift, Ctrl+Shift (0: the key has no such action).
struct ScrollKey {
    int key;
    uint16_t plain, ctrl, shift, ctrlShift;
};
constexpr ScrollKey kScrollKeys[] = {
    {Qt::Key_PageUp, 104, 120, 104, 120}, {Qt::Key_PageDown, 98, 114, 98, 114},
    {Qt::Key_End, 113, 114, 122, 123},    {Qt::Key_Home, 116, 120, 124, 125},
    {Qt::Key_Left, 84, 100, 92, 108},     {Qt::Key_Up, 88, 104, 93, 109},
    {Qt::Key_Right, 81, 97, 90, 106},     {Qt::Key_Down, 82, 98, 91, 107},
};

// Scroll-bar actions by slider action, vertical and horizontal.
struct BarAction {
    int action;
    uint16_t vertical, horizontal;
};
constexpr BarAction kBarActions[] = {
    {QAbstractSlider::SliderSingleStepSub, 8, 4}, {QAbstractSlider::SliderSingleStepAdd, 2, 1},
    {QAbstractSlider::SliderPageStepSub, 24, 20}, {QAbstractSlider::SliderPageStepAdd, 18, 17},
    {QAbstractSlider::SliderToMinimum, 40, 36},   {QAbstractSlider::SliderToMaximum, 34, 33},
    {QAbstractSlider::SliderMove, 50, 49},
};
constexpr uint16_t kThumbReleasedVertical = 66, kThumbReleasedHorizontal = 65;
constexpr uint16_t kWheelAction = 52;
constexpr uint16_t kEnterCharacter = 13;
constexpr int kScrollRange = 1000;

// The in-window edit field of op 41 (child id 261 of the content area): one
// cell row in the cell font. Enter hands its line to the core and empties it;
// the core hides the field when the line is taken. Every key stays in the
// field, as in an edit control: none of them reaches the window (no scroll
// actions, Escape closes nothing).
class InlineEdit : public QLineEdit {
public:
    InlineEdit(int index, QWidget *parent) : QLineEdit(parent), index_(index)
    {
        setObjectName("KV7INLINEEDIT");
        setFrame(false);
        setTextMargins(0, 0, 0, 0);
        setContentsMargins(0, 0, 0, 0);
        setMaxLength(int(SCREEN_INLINE_LINE_LIMIT));
    }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            SCREEN_PostInlineLine(index_, text().toLatin1().toStdString());
            clear();
        } else if (e->key() != Qt::Key_Escape) {
            QLineEdit::keyPressEvent(e);
        }
        e->accept();
    }

private:
    int index_;
};

// The cells of one window, painted from the reader's grid by the cell
// renderer; mouse actions go to the core as window events with the pointer's
// pixel position in the content area.
class CellArea : public QWidget {
public:
    CellArea(int index, QWidget *parent) : QWidget(parent), index_(index)
    {
        setObjectName("KV7DATA");
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::ClickFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    QSize sizeHint() const override
    {
        const ScreenWinRecord &r = SCREEN_Windows[size_t(index_)];
        int w = int(std::max<uint32_t>(r.widthCells, 1) * std::max<uint32_t>(r.cellWidth, 1));
        int h = int(std::max<uint32_t>(r.heightCells, 1) * std::max<uint32_t>(r.cellHeight, 1));
        return {w, h};
    }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    // Tab and Shift+Tab are keys of the window, not moves of the focus.
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(e);
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                keyPressEvent(key);
                return true;
            }
        }
        return QWidget::event(e);
    }

    void keyPressEvent(QKeyEvent *e) override
    {
        const ScreenWinRecord &r = SCREEN_Windows[size_t(index_)];
        bool ctrl = e->modifiers() & Qt::ControlModifier, shift = e->modifiers() & Qt::ShiftModifier;
        bool alt = e->modifiers() & Qt::AltModifier;
        if (e->key() == Qt::Key_Backtab)
            shift = true;
        // The frame's shortcuts take these first; a window of its own (no
        // frame around it) hands them on here.
        if (uint16_t command = AcceleratorEditCommand(e->key(), e->modifiers())) {
            EditCommand(command, true);
            return;
        }
        for (const ScrollKey &k : kScrollKeys) {
            if (e->key() != k.key)
                continue;
            SCREEN_PostScroll(index_, ctrl && shift ? k.ctrlShift : ctrl ? k.ctrl : shift ? k.shift : k.plain, 0);
            return;
        }
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The key, then its character for a window that takes them.
            SCREEN_PostWindowEvent(index_, 23, 0, 0);
            if (r.kindFlags & SCREEN_KIND_OWN_KEYS)
                SCREEN_PostWindowEvent(index_, uint16_t(256 + kEnterCharacter), 0, 0);
            return;
        case Qt::Key_Insert:
            SCREEN_PostWindowEvent(index_, ctrl ? 12 : shift ? 17 : 22, 0, 0);
            return;
        case Qt::Key_Delete:
            SCREEN_PostWindowEvent(index_, 18, 0, 0);
            return;
        case Qt::Key_Escape:
            if (SCREEN_SelectionMode)
                SCREEN_SelectionMode = false;
            else if (!(r.kindFlags & SCREEN_KIND_NO_ESCAPE) && !SCREEN_Settings.noEscape)
                SCREEN_PostWindowClose(index_);
            return;
        default:
            break;
        }
        char32_t c = KeyCharacter(e);
        if (c == 0) {
            QWidget::keyPressEvent(e);
            return;
        }
        // Beyond Latin-1: the core's own keys get the low byte, the command
        // line the character.
        ScreenCharAction action;
        if (c > 0xFF) {
            if (r.kindFlags & SCREEN_KIND_OWN_KEYS)
                action = {ScreenCharAction::WindowEvent, uint16_t(256 + (c & 0xFF))};
            else if (!alt)
                action.kind = ScreenCharAction::CommandLine;
        } else {
            action = SCREEN_WindowCharacter(uint8_t(c), r.kindFlags, ctrl, shift, alt);
        }
        switch (action.kind) {
        case ScreenCharAction::WindowEvent:
            SCREEN_PostWindowEvent(index_, action.code, 0, 0);
            return;
        case ScreenCharAction::Ignore:
            QWidget::keyPressEvent(e);
            return;
        case ScreenCharAction::CommandLine:
            break;
        }
        // Characters typed into a window that does not take them go to the
        // command line (or, after op 42, to the core alone).
        if (frame.forwardNext) {
            frame.forwardNext = false;
            SCREEN_PostSingleKey(uint16_t(c));
            return;
        }
        frame.edit->setFocus();
        QCoreApplication::sendEvent(frame.edit, e);
    }

    // The character a key types: Ctrl with a letter (or one of [ \ ] ^ _)
    // the control character, Backspace 8, Tab 9, else the key's text; 0
    // when it types none.
    static char32_t KeyCharacter(const QKeyEvent *e)
    {
        const bool ctrl = e->modifiers() & Qt::ControlModifier, alt = e->modifiers() & Qt::AltModifier;
        const int key = e->key();
        if (ctrl && !alt) {
            if (key >= Qt::Key_A && key <= Qt::Key_Z)
                return char32_t(key - Qt::Key_A + 1);
            if (key >= Qt::Key_BracketLeft && key <= Qt::Key_Underscore)
                return char32_t(key - Qt::Key_At);
        }
        if (key == Qt::Key_Backspace)
            return 8;
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            return 9;
        const QString text = e->text();
        if (text.isEmpty() || text[0].unicode() == 0)
            return 0;
        return text[0].unicode();
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        QPoint at = e->position().toPoint();
        bool ctrl = e->modifiers() & Qt::ControlModifier, shift = e->modifiers() & Qt::ShiftModifier;
        if (e->button() == Qt::LeftButton) {
            doubleClick_ = false;
            uint16_t sub = ctrl && shift ? 26 : ctrl ? 24 : shift ? 25 : 2;
            if (SCREEN_SelectionMode && sub == 2) {
                SCREEN_SelectionMode = false;
                sub = 21;
            }
            SCREEN_PostWindowEvent(index_, sub, at.x(), at.y());
        } else if (e->button() == Qt::RightButton) {
            if (QWidget *outer = ChildWidget(index_))
                outer->raise();
            SCREEN_PostWindowEvent(index_, 5, at.x(), at.y());
        } else if (e->button() == Qt::MiddleButton) {
            doubleClick_ = false;
            SCREEN_PostWindowEvent(index_, 13, at.x(), at.y());
        }
    }
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        QPoint at = e->position().toPoint();
        if (e->button() == Qt::LeftButton || e->button() == Qt::MiddleButton) {
            doubleClick_ = true;
            SCREEN_PostWindowEvent(index_, e->button() == Qt::LeftButton ? 4 : 15, at.x(), at.y());
        } else {
            mousePressEvent(e);
        }
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        QPoint at = e->position().toPoint();
        bool after = doubleClick_;
        doubleClick_ = false;
        if (after)
            return;
        if (e->button() == Qt::LeftButton)
            SCREEN_PostWindowEvent(index_, 3, at.x(), at.y());
        else if (e->button() == Qt::MiddleButton)
            SCREEN_PostWindowEvent(index_, 14, at.x(), at.y());
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (e->buttons() == Qt::NoButton)
            return;
        QPoint at = e->position().toPoint();
        SCREEN_PostWindowEvent(index_, 8, at.x(), at.y());
    }
    void contextMenuEvent(QContextMenuEvent *e) override
    {
        SCREEN_PostWindowEvent(index_, 1, e->pos().x(), e->pos().y());
    }
    void wheelEvent(QWheelEvent *e) override
    {
        SCREEN_PostScroll(index_, kWheelAction, uint16_t(-e->angleDelta().y()));
    }
    void focusInEvent(QFocusEvent *) override
    {
        if (!ButtonClickFocus::Marks(index_))
            SCREEN_PostWindowEvent(index_, 6, 0, 0);
    }
    void focusOutEvent(QFocusEvent *) override
    {
        if (!ButtonClickFocus::Marks(index_))
            SCREEN_PostWindowEvent(index_, 7, 0, 0);
    }

    // The core hears the content's size in cells, rounded up. A size that
    // grew makes the core hold the window's cells back until it hears which
    // part to send again; the whole area is reported at once. A paint would
    // not always do it: when the layout grows the area and shrinks it back
    // before the next paint (scroll bars coming in), the paint finds nothing
    // it has not shown already, and the window would wait for good.
    void resizeEvent(QResizeEvent *) override
    {
        const ScreenWinRecord &r = SCREEN_Windows[size_t(index_)];
        if (r.cellWidth == 0 || r.cellHeight == 0)
            return;
        uint16_t columns = uint16_t((width() - 1 + int(r.cellWidth)) / int(r.cellWidth));
        uint16_t lines = uint16_t((height() - 1 + int(r.cellHeight)) / int(r.cellHeight));
        ScreenEventRecord{}.Word(SCREEN_EV_CONTENT_SIZE).Word(uint16_t(index_)).Word(columns).Word(lines).Post();
        const bool grew = columns > reportedColumns_ || lines > reportedLines_;
        reportedColumns_ = columns;
        reportedLines_ = lines;
        QWidget *outer = ChildWidget(index_);
        if (grew && isVisible() && !frame.capturing && !(outer && outer->isMinimized()))
            SCREEN_PostRepaintRequest(index_, 0, columns, 0, lines);
    }

    // Paints from the reader's grid. Whatever part of the area is painted
    // for another reason than cells the core just sent (the window shown for
    // the first time, grown, uncovered) is asked of the core again: the core
    // sends a new window no cells until the host reports such a lost
    // rectangle.
    void paintEvent(QPaintEvent *e) override
    {
        QRegion lost = e->region() - sent_;
        sent_ = QRegion();
        const ScreenWinRecord &r = SCREEN_Windows[size_t(index_)];
        int cw = int(r.cellWidth), ch = int(r.cellHeight);
        QWidget *outer = ChildWidget(index_);
        if (!lost.isEmpty() && cw > 0 && ch > 0 && !frame.capturing && !(outer && outer->isMinimized())) {
            QRect b = lost.boundingRect();
            int right = b.x() + b.width(), bottom = b.y() + b.height();
            SCREEN_PostRepaintRequest(index_, uint16_t(b.x() / cw), uint16_t((right - 1 + cw) / cw),
                                      uint16_t(b.y() / ch), uint16_t((bottom - 1 + ch) / ch));
        }
        QPainter painter(this);
        const screen::ReadGrid *grid = SCREEN_Reader().FindGrid(index_);
        QColor blank = Pal(1);
        if (!grid || cw <= 0 || ch <= 0) {
            painter.fillRect(e->rect(), blank);
            return;
        }
        QRect dirty = e->rect();
        QRect cells(dirty.left() / cw, dirty.top() / ch, (dirty.right() - 1 + cw) / cw - dirty.left() / cw + 1,
                    (dirty.bottom() - 1 + ch) / ch - dirty.top() / ch + 1);
        RenderCells(painter, *grid, CellSize{ch, cw}, r.fontPreset, cells, index_);
        PaintTextCursor(painter, *grid, cw, ch, dirty);
    }

    // The text cursor over its cell, in inverted colours: the whole cell
    // (a block, the window is active) or its bottom rows (an underline).
    void PaintTextCursor(QPainter &painter, const screen::ReadGrid &grid, int cw, int ch, const QRect &dirty)
    {
        cursorShown_ = CursorRect(grid, cw, ch);
        if (cursorShown_.isEmpty() || !cursorShown_.intersects(dirty))
            return;
        QRect mark = cursorShown_;
        if ((grid.cursorShape & kBlockBit) == 0)
            mark.setTop(mark.bottom() - std::max(1, ch / 8));
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.fillRect(mark, Qt::white);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    static QRect CursorRect(const screen::ReadGrid &grid, int cw, int ch)
    {
        if (grid.cursorShape == 0 || cw <= 0 || ch <= 0)
            return {};
        return {grid.cursorCol * cw, grid.cursorRow * ch, cw, ch};
    }

public:
    // Paints again the part that cells from the core changed; that part is
    // not reported back as lost.
    void ShowSentCells(const QRect &area)
    {
        if (!isVisible())
            return;
        sent_ += area;
        update(area);
    }

    // Op 41: shown at the cell with the text and the focus, or hidden and
    // emptied (the focus comes back to the content when the field had it).
    void PlaceInlineEdit(bool show, int column, int row, int width, const std::string &text)
    {
        if (!show) {
            if (!edit_)
                return;
            bool focused = edit_->hasFocus();
            edit_->hide();
            edit_->clear();
            if (focused)
                setFocus();
            return;
        }
        const ScreenWinRecord &r = SCREEN_Windows[size_t(index_)];
        int cw = int(r.cellWidth), ch = int(r.cellHeight);
        if (!edit_)
            edit_ = new InlineEdit(index_, this);
        edit_->setFont(PresetFont(std::clamp(r.fontPreset, 0, 2), false).font);
        int x = column * cw;
        int w = width > 0 ? width * cw : std::max(0, this->width() - x);
        edit_->setGeometry(x, row * ch, w, ch);
        edit_->setText(QString::fromLatin1(text.c_str()));
        edit_->show();
        edit_->setFocus();
    }
    QLineEdit *InlineField() const { return edit_; }

    // The text cursor moved, changed its shape or went: its old and its new
    // cell are painted again.
    void TextCursorChanged()
    {
        const ScreenWinRecord &r = SCREEN_Windows[size_t(index_)];
        const screen::ReadGrid *grid = SCREEN_Reader().FindGrid(index_);
        QRect now = grid ? CursorRect(*grid, int(r.cellWidth), int(r.cellHeight)) : QRect();
        if (!cursorShown_.isEmpty())
            ShowSentCells(cursorShown_);
        if (!now.isEmpty())
            ShowSentCells(now);
    }

private:
    // The shape bit of a block cursor (282); without it an underline (26).
    static constexpr int kBlockBit = 0x100;
    QRect cursorShown_; // where the last paint put the text cursor
    int index_;
    bool doubleClick_ = false;
    uint16_t reportedColumns_ = 0, reportedLines_ = 0; // the size last told the core
    InlineEdit *edit_ = nullptr;
    QRegion sent_; // painted again for cells the core sent, since the last paint
};

// The client of a character window: the content area and, as the window
// asks, beside each scroll bar a scale strip with its split handle and three
// page controls (scroll option bit 0 the horizontal bar, bit 2 its buttons;
// bit 1 the vertical bar, bit 3 its buttons; the scale flags the strips).
class CharWindow : public QWidget {
public:
    CharWindow(int index, QWidget *parent) : QWidget(parent), index_(index)
    {
        setObjectName("KV7CLIENT");
        // The button row above the content, the soft-button row below it.
        rows_ = new QVBoxLayout(this);
        rows_->setContentsMargins(0, 0, 0, 0);
        rows_->setSpacing(0);
        grid_ = new QGridLayout;
        grid_->setContentsMargins(0, 0, 0, 0);
        grid_->setSpacing(0);
        rows_->addLayout(grid_, 1);
        cells = new CellArea(index, this);
        grid_->addWidget(cells, 0, 0);
        if (SCREEN_Windows[size_t(index)].windowClass == ScreenWindowClass::Editor) {
            // An editor window's text is in its edit control, not in cells.
            cells->hide();
            QWidget *edit = MakeEditControl(index, this);
            grid_->addWidget(edit, 0, 0);
            setFocusProxy(edit);
        }
        BuildParts();
    }
    CellArea *cells = nullptr;
    QScrollBar *vertical = nullptr, *horizontal = nullptr;

    // Makes the parts around the content area anew from the record.
    void BuildParts()
    {
        // The old parts go when control is back in the event loop: this can
        // run while Qt paints the window's children (a paint that reaches
        // the core makes it send a packet), and a part deleted then is one
        // the paint still walks over.
        for (QWidget *w : parts_)
            RetireWidget(w);
        parts_.clear();
        for (QLayout *l : {row_, column_})
            delete l;
        row_ = column_ = nullptr;
        vertical = horizontal = nullptr;
        scaleH_ = scaleV_ = nullptr;
        splitH_ = splitV_ = nullptr;
        const ScreenWinRecord &r = SCREEN_Windows[size_t(index_)];
        // The edit control of an editor window has its own scroll bars.
        if (r.windowClass == ScreenWindowClass::Editor)
            return;
        if ((r.scrollOptions & 2) || r.scaleV) {
            column_ = new QVBoxLayout;
            column_->setSpacing(0);
            if (r.scaleV) {
                column_->addWidget(scaleV_ = Part(new ScaleStrip(index_, ScaleStrip::kVertical, this)));
                column_->addWidget(splitV_ = Part(new SplitHandle(index_, 2, this, cells)));
            }
            if (r.scrollOptions & 8) {
                column_->addWidget(Square(new PageButton(index_, SCREEN_SCROLL_PAGE_UP, this)));
                column_->addWidget(Square(new DragHandle(index_, false, this)));
                column_->addWidget(Square(new PageButton(index_, SCREEN_SCROLL_PAGE_DOWN, this)));
            }
            if (r.scrollOptions & 2)
                column_->addWidget(vertical = Part(MakeBar(Qt::Vertical)));
            else
                column_->addStretch();
            grid_->addLayout(column_, 0, 1);
        }
        if ((r.scrollOptions & 1) || r.scaleH) {
            row_ = new QHBoxLayout;
            row_->setSpacing(0);
            if (r.scaleH) {
                row_->addWidget(scaleH_ = Part(new ScaleStrip(index_, ScaleStrip::kHorizontal, this)));
                row_->addWidget(splitH_ = Part(new SplitHandle(index_, 1, this, cells)));
            }
            if (r.scrollOptions & 4) {
                row_->addWidget(Square(new PageButton(index_, SCREEN_SCROLL_PAGE_LEFT, this)));
                row_->addWidget(Square(new DragHandle(index_, true, this)));
                row_->addWidget(Square(new PageButton(index_, SCREEN_SCROLL_PAGE_RIGHT, this)));
            }
            if (r.scrollOptions & 1)
                row_->addWidget(horizontal = Part(MakeBar(Qt::Horizontal)));
            else
                row_->addStretch();
            grid_->addLayout(row_, 1, 0);
        }
        PlaceScales();
        ApplyBars();
    }

    // The strips are as long as the content's fixed part (at least the
    // handle), less the handle that follows them.
    void PlaceScales()
    {
        const ScreenWinRecord &r = SCREEN_Windows[size_t(index_)];
        const int m = SCREEN_SPLIT_HANDLE_SIZE, side = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        if (scaleH_) {
            int length = std::max(int(r.leftOffset), m);
            scaleH_->setFixedSize(length - m, side);
            splitH_->setFixedSize(m, side);
        }
        if (scaleV_) {
            int length = std::max(int(r.topOffset), m);
            scaleV_->setFixedSize(side, length - m);
            splitV_->setFixedSize(side, m);
        }
        for (QWidget *w : {static_cast<QWidget *>(scaleH_), static_cast<QWidget *>(scaleV_),
                           static_cast<QWidget *>(splitH_), static_cast<QWidget *>(splitV_)})
            if (w)
                w->update();
        PlaceMarkers();
    }

    // Op 62's markers: made or moved, those beyond the count destroyed.
    void PlaceMarkers()
    {
        const ScreenWinRecord &r = SCREEN_Windows[size_t(index_)];
        while (markers_.size() > r.columnMarkers.size()) {
            RetireWidget(markers_.back());
            markers_.pop_back();
        }
        for (size_t i = 0; i < r.columnMarkers.size(); ++i) {
            if (i == markers_.size()) {
                markers_.push_back(new ColumnMarker(index_, int(i), cells));
                markers_.back()->show();
            }
            markers_[i]->Place(r.columnMarkers[i]);
        }
    }

    // Op 33's ranges, positions and pages; setting them posts nothing. The
    // record keeps the range as its last unit (0 .. maximum) with a page
    // inside it, so the thumb's top runs from 0 to maximum + 1 - page; a
    // slider's maximum is that last top position, its length the page.
    void ApplyBars()
    {
        const ScreenWinRecord &r = SCREEN_Windows[size_t(index_)];
        for (auto [bar, state] : {std::pair{horizontal, r.bars[0]}, std::pair{vertical, r.bars[1]}}) {
            if (!bar)
                continue;
            QSignalBlocker quiet(bar);
            const int64_t page = std::max<uint32_t>(state.page, 1);
            bar->setRange(0, int(std::max<int64_t>(0, int64_t(state.maximum) + 1 - page)));
            bar->setPageStep(int(page));
            bar->setValue(int(state.position));
        }
    }

    void RepaintParts()
    {
        for (QWidget *w : parts_)
            w->update();
    }

    // Puts a row above (top) or below the content.
    void AttachRow(QWidget *row, bool top)
    {
        if (top)
            rows_->insertWidget(0, row);
        else
            rows_->addWidget(row);
    }

private:
    template <class W>
    W *Part(W *w)
    {
        parts_.push_back(w);
        return w;
    }
    QWidget *Square(QWidget *w)
    {
        int side = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        w->setFixedSize(side, side);
        return Part(w);
    }
    QScrollBar *MakeBar(Qt::Orientation o)
    {
        auto *bar = new QScrollBar(o, this);
        bar->setObjectName(o == Qt::Vertical ? "KV7VSCROLL" : "KV7HSCROLL");
        bar->setRange(0, 0);
        bar->setPageStep(kScrollRange);
        bar->setFocusPolicy(Qt::NoFocus);
        bool v = o == Qt::Vertical;
        int index = index_;
        QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [bar, v, index](int action) {
            for (const BarAction &a : kBarActions)
                if (a.action == action)
                    SCREEN_PostScroll(index, v ? a.vertical : a.horizontal,
                               uint16_t(action == QAbstractSlider::SliderMove ? bar->sliderPosition() : 0));
        });
        QObject::connect(bar, &QAbstractSlider::sliderReleased, bar, [bar, v, index] {
            SCREEN_PostScroll(index, v ? kThumbReleasedVertical : kThumbReleasedHorizontal, uint16_t(bar->sliderPosition()));
        });
        return bar;
    }
    int index_;
    QVBoxLayout *rows_ = nullptr;
    QGridLayout *grid_ = nullptr;
    QBoxLayout *row_ = nullptr, *column_ = nullptr;
    std::vector<QWidget *> parts_;
    ScaleStrip *scaleH_ = nullptr, *scaleV_ = nullptr;
    SplitHandle *splitH_ = nullptr, *splitV_ = nullptr;
    std::vector<ColumnMarker *> markers_;
};

// Window sub-codes of the size state: minimised, maximised, restored.
constexpr uint16_t kStateMinimised = 9, kStateMaximised = 10, kStateRestored = 11;
constexpr uint32_t kKindNotRemembered = 0x80;

void ReportSizeState(int index, QWidget *outer);

// The window of a record: closing asks the core; moves, size states and the
// caption's right button are reported; marked windows show a caption hatch.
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
    // A border dragged by the user leaves the content whole cells wide and
    // high; a left or top edge moves, the opposite edge stays.
    void resizeEvent(QResizeEvent *event) override
    {
        QMdiSubWindow::resizeEvent(event);
        QRect now = geometry();
        const ScreenWinRecord &r = SCREEN_Windows[size_t(index_)];
        QWidget *content = ChildContent(index_);
        bool dragged = borderHeld_ && !isMaximized() && !isMinimized();
        if (dragged && !snapping_ && content && last_.isValid() && r.cellWidth && r.cellHeight) {
            // The layouts have placed the content already: the rest are the extras.
            int w = SCREEN_SnapLength(now.width(), now.width() - content->width(), int(r.cellWidth));
            int h = SCREEN_SnapLength(now.height(), now.height() - content->height(), int(r.cellHeight));
            if (w != now.width() || h != now.height()) {
                QRect snapped = now;
                if (now.left() != last_.left() && now.right() == last_.right())
                    snapped.setLeft(now.right() + 1 - w);
                else
                    snapped.setWidth(w);
                if (now.top() != last_.top() && now.bottom() == last_.bottom())
                    snapped.setTop(now.bottom() + 1 - h);
                else
                    snapped.setHeight(h);
                snapping_ = true;
                setGeometry(snapped);
                snapping_ = false;
                now = geometry();
            }
        }
        last_ = now;
    }
    void changeEvent(QEvent *event) override
    {
        QMdiSubWindow::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange)
            ReportSizeState(index_, this);
    }
    bool InCaption(QMouseEvent *e) const
    {
        return !isMaximized() && e->position().y() < style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    }
    // The right button in the caption: down is swallowed, up asks the core
    // for the window's menu.
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::RightButton && InCaption(e))
            return;
        // The left button on the frame itself: a move or a border drag.
        borderHeld_ = e->button() == Qt::LeftButton;
        QMdiSubWindow::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::RightButton && InCaption(e)) {
            SCREEN_PostWindowPlacement(index_);
            return;
        }
        if (e->button() == Qt::LeftButton)
            borderHeld_ = false;
        QMdiSubWindow::mouseReleaseEvent(e);
    }
    void contextMenuEvent(QContextMenuEvent *e) override { e->accept(); }
    void paintEvent(QPaintEvent *event) override
    {
        QMdiSubWindow::paintEvent(event);
        const ScreenWinRecord &r = SCREEN_Windows[size_t(index_)];
        if (isMinimized() || !(r.titleState & 3))
            return;
        QPainter p(this);
        bool active = frame.mdi && frame.mdi->activeSubWindow() == this;
        PaintCaptionHatch(p, CaptionTextBand(this), r.titleState & 3,
                          palette().color(active ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText));
    }

public:
    bool closing = false;
    // Wide enough for the whole title: Qt cuts a title with an ellipsis to
    // the room its caption leaves, and a window only as wide as its content
    // (the clock's twelve columns) would show "::D…".
    QSize sizeHint() const override
    {
        QSize hint = QMdiSubWindow::sizeHint();
        int wanted = WidthForTitle(hint.width());
        if (wanted <= hint.width())
            return hint;
        // Grown by whole cells, so that the content stays a whole number of
        // columns (the core hears of them), and never wider than the area.
        const int cell = std::max(1, int(SCREEN_Windows[size_t(index_)].cellWidth));
        wanted = hint.width() + (wanted - hint.width() + cell - 1) / cell * cell;
        if (parentWidget())
            wanted = std::min(wanted, parentWidget()->width());
        return QSize(std::max(hint.width(), wanted), hint.height());
    }
    // The width at which the caption's label holds the whole title.
    int WidthForTitle(int width) const
    {
        QStyleOptionTitleBar option;
        option.initFrom(this);
        option.text = windowTitle();
        option.icon = windowIcon();
        option.titleBarFlags = windowFlags();
        option.titleBarState = windowState();
        option.subControls = QStyle::SC_All;
        option.rect = QRect(0, 0, width, style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, this));
        const int label = style()->subControlRect(QStyle::CC_TitleBar, &option, QStyle::SC_TitleBarLabel, this).width();
        // Styles draw the caption in bold and keep a margin inside the label
        // (Fusion: 14 pixels) before they cut.
        constexpr int kLabelMargin = 16;
        QFont font = QApplication::font("QMdiSubWindowTitleBar");
        font.setBold(true);
        return width - label + QFontMetrics(font).horizontalAdvance(windowTitle()) + kLabelMargin;
    }
    // What a border drag does to the window's geometry (tests).
    void DragBorderTo(QRect geometry)
    {
        borderHeld_ = true;
        setGeometry(geometry);
        borderHeld_ = false;
    }

private:
    int index_;
    bool snapping_ = false;
    bool borderHeld_ = false;
    QRect last_;
};

// Size states of top-level windows.
class StateWatcher : public QObject {
public:
    StateWatcher(int index, QObject *parent) : QObject(parent), index_(index) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowStateChange)
            ReportSizeState(index_, static_cast<QWidget *>(watched));
        return false;
    }

private:
    int index_;
};

struct ChildEntry {
    ChildFrame *sub = nullptr;     // MDI child
    QWidget *topLevel = nullptr;   // top-level window
    CharWindow *client = nullptr;
    CellArea *cells = nullptr;
    QPointer<QAction> listEntry;   // in the Window menu; goes with a replaced bar
    int reportedState = 0;         // 0 normal, 1 minimised, 2 maximised
};
std::array<ChildEntry, SCREEN_WINDOW_RECORDS> children;
QPoint cascade{0, 0};      // of the MDI children, in the MDI area
QPoint ownCascade{0, 0};   // of the top-level windows, from their owner's corner
int activeChild = -1;
QMetaObject::Connection activation;

// Reports a change of the size state once; a minimised window hands the
// focus to the command line.
void ReportSizeState(int index, QWidget *outer)
{
    ChildEntry &e = children[size_t(index)];
    int state = outer->isMinimized() ? 1 : outer->isMaximized() ? 2 : 0;
    if (state == 1 && frame.edit)
        frame.edit->setFocus();
    if (state == e.reportedState)
        return;
    e.reportedState = state;
    static constexpr uint16_t kSubs[] = {kStateRestored, kStateMinimised, kStateMaximised};
    SCREEN_PostWindowEvent(index, kSubs[state], 0, 0);
}

void Activated(QMdiSubWindow *sub)
{
    for (int i = 0; i < SCREEN_WINDOW_RECORDS; ++i)
        if (sub && children[size_t(i)].sub == sub && !(SCREEN_Windows[size_t(i)].kindFlags & kKindNotRemembered))
            activeChild = i;
}

QWidget *Outer(int index)
{
    ChildEntry &e = children[size_t(index)];
    return e.sub ? static_cast<QWidget *>(e.sub) : e.topLevel;
}

// The Window menu the bar shows now: a core's bar replaces the host's own
// (whose widget lingers until the bar is rebuilt), so it is found by name
// among the bar's menus.
QMenu *WindowMenu()
{
    return FindWindowMenu();
}

// The entry shows the title without the subtitle that every title ends with.
QString ListEntryText(const ScreenWinRecord &r)
{
    std::string title = r.title.substr(0, kListTitleLimit);
    const std::string &suffix = SCREEN_Settings.subtitle;
    if (!suffix.empty() && title.size() >= suffix.size() &&
        title.compare(title.size() - suffix.size(), suffix.size(), suffix) == 0)
        title.resize(title.size() - suffix.size());
    return QString::fromLatin1(title.c_str()).replace("&", "&&");
}

// A window's entry in the Window menu: command 256 + index, greyed while
// the window is hidden.
void AddListEntry(QMenu *menu, int index)
{
    const ScreenWinRecord &r = SCREEN_Windows[size_t(index)];
    ChildEntry &e = children[size_t(index)];
    delete e.listEntry.data();
    e.listEntry = menu->addAction(ListEntryText(r), [index] { FrameMenuCommand(kWindowListBase + index, false); });
    e.listEntry->setData(kWindowListBase + index);
    e.listEntry->setProperty(kMenuRecordProperty,
                             QVariant::fromValue(MenuItemRecord{.marker = SCREEN_MENU_MARKER,
                                                                .flags = SCREEN_MI_TEXT | SCREEN_MI_PLAIN,
                                                                .icon = QString()}));
    e.listEntry->setEnabled(!r.hidden);
}

// Cascaded or centred placement of the coordinates the create op left open.
QPoint Place(const ScreenWinRecord &r, QSize size, QSize area, QPoint &next)
{
    QPoint at(r.x, r.y);
    bool centred = r.windowClass == ScreenWindowClass::Dialog || (r.kindFlags & SCREEN_KIND_CENTRED);
    if (!(r.placement & 1)) {
        if (centred) {
            at.setX(std::max(0, (area.width() - size.width()) / 2));
        } else {
            if (next.x() + size.width() > area.width() || next.x() >= kCascadeLimit)
                next.setX(0);
            at.setX(next.x());
            next.setX(next.x() + kCascadeStep);
        }
    }
    if (!(r.placement & 2)) {
        if (centred) {
            at.setY(std::max(0, (area.height() - size.height()) / 2));
        } else {
            if (next.y() + size.height() > area.height())
                next.setY(0);
            at.setY(next.y());
            next.setY(next.y() + kCascadeStep);
        }
    }
    return at;
}

// A top-level window: given coordinates are the screen's; the others are
// centred over the owner (a dialog) or cascaded from the owner's corner,
// and the window is kept on the owner's screen.
QPoint PlaceTopLevel(const ScreenWinRecord &r, QSize size, const QWidget *owner)
{
    const QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect();
    const QRect area = owner ? owner->frameGeometry() : room;
    QPoint at = Place(r, size, area.size(), ownCascade);
    if (!(r.placement & 1)) {
        at.setX(at.x() + area.x());
        if (room.isValid())
            at.setX(std::max(room.left(), std::min(at.x(), room.right() + 1 - size.width())));
    }
    if (!(r.placement & 2)) {
        at.setY(at.y() + area.y());
        if (room.isValid())
            at.setY(std::max(room.top(), std::min(at.y(), room.bottom() + 1 - size.height())));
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

void AppendWindowMenuList(QMenu *menu)
{
    for (int i = 0; i < SCREEN_WINDOW_RECORDS; ++i)
        if (Outer(i) != nullptr)
            AddListEntry(menu, i);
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
    EndStartupBanner();
    if (!activation)
        activation = QObject::connect(frame.mdi, &QMdiArea::subWindowActivated, frame.mdi, Activated);
    e.reportedState = int(r.showState);
    QString title = QString::fromLatin1(r.title.c_str());
    if (r.mdiChild) {
        e.sub = new ChildFrame(index, nullptr, Qt::SubWindow);
        e.sub->setObjectName(QString("KV7CHILD%1").arg(index));
        e.sub->setAttribute(Qt::WA_DeleteOnClose, false);
        e.client = new CharWindow(index, e.sub);
        e.cells = e.client->cells;
        e.sub->setWidget(e.client);
        e.sub->setWindowTitle(title);
        frame.mdi->addSubWindow(e.sub);
        e.sub->adjustSize();
        e.sub->placing = true;
        e.sub->move(Place(r, e.sub->size(), frame.mdi->viewport()->size(), cascade));
        e.sub->placing = false;
        AddChildMenuItems(index);
    } else {
        QWidget *owner = SCREEN_Settings.taskbarWindows ? nullptr : frame.window;
        // A dialog is a dialog to the window system too: its caption has a
        // close button and it stays over its owner.
        const bool dialog = r.windowClass == ScreenWindowClass::Dialog;
        e.topLevel = new QWidget(owner, dialog ? Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                     Qt::WindowCloseButtonHint
                                               : Qt::Window);
        e.topLevel->setObjectName(QString("KV7CHILD%1").arg(index));
        e.topLevel->installEventFilter(new StateWatcher(index, e.topLevel));
        e.client = new CharWindow(index, e.topLevel);
        e.cells = e.client->cells;
        auto *layout = new QVBoxLayout(e.topLevel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(e.client);
        e.topLevel->setWindowTitle(title);
        e.topLevel->resize(e.client->sizeHint());
        e.topLevel->move(PlaceTopLevel(r, e.topLevel->size(), owner));
    }
    if (QMenu *menu = WindowMenu())
        AddListEntry(menu, index);
    InstallDropTarget(e.cells, index);
    QWidget *outer = Outer(index);
    outer->setWindowIcon(SCREEN_CreateSmallIcon(r.iconText));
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
    ForgetCellTooltip(index);
    ChildEntry &e = children[size_t(index)];
    if (activeChild == index)
        activeChild = -1;
    delete e.listEntry.data();
    // The close can come from the window's own close button, while Qt is
    // still inside the window's mouse handling: the widgets are hidden now
    // and deleted once that handling has returned.
    if (e.sub) {
        e.sub->closing = true;
        frame.mdi->removeSubWindow(e.sub);
        e.sub->hide();
        e.sub->deleteLater();
    }
    if (e.topLevel) {
        e.topLevel->hide();
        e.topLevel->deleteLater();
    }
    e = ChildEntry{};
}

void CloseAllChildren()
{
    for (int i = 0; i < SCREEN_WINDOW_RECORDS; ++i)
        if (Outer(i))
            ChildClose(i);
    cascade = QPoint(0, 0);
    ownCascade = QPoint(0, 0);
    activeChild = -1;
    QObject::disconnect(activation);
    activation = {};
}

int ActiveChild()
{
    if (activeChild < 0 && frame.mdi)
        Activated(frame.mdi->activeSubWindow());
    return activeChild;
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
        children[size_t(index)].listEntry->setText(ListEntryText(r));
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
    if (state == 3 && e.client) {
        e.cells->updateGeometry();
        e.client->layout()->invalidate();
        e.client->layout()->activate();
        e.client->adjustSize();
        if (e.sub)
            e.sub->adjustSize();
        else
            outer->resize(e.client->sizeHint());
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
    if (index >= SCREEN_WINDOW_RECORDS || !children[size_t(index)].cells)
        return;
    // Only the cells the packet wrote are painted again.
    CellArea *cells = children[size_t(index)].cells;
    const ScreenWinRecord &r = SCREEN_Windows[size_t(index)];
    screen::ReadGrid::Changed changed = SCREEN_Reader().Grid(index).TakeChanged();
    if (changed.Empty())
        return;
    int cw = int(r.cellWidth), ch = int(r.cellHeight);
    if (cw <= 0 || ch <= 0) {
        cells->ShowSentCells(cells->rect());
        return;
    }
    cells->ShowSentCells(QRect(changed.left * cw, changed.top * ch, (changed.right - changed.left) * cw,
                               (changed.bottom - changed.top) * ch));
}

void ChildParts(int index, uint32_t parts)
{
    if (index < 0 || index >= SCREEN_WINDOW_RECORDS)
        return;
    CharWindow *client = children[size_t(index)].client;
    if (!client)
        return;
    if (parts & SCREEN_PART_LAYOUT) {
        client->BuildParts();
        return;
    }
    if (parts & SCREEN_PART_BARS)
        client->ApplyBars();
    if (parts & SCREEN_PART_OFFSETS)
        client->PlaceScales();
    else if (parts & SCREEN_PART_MARKERS)
        client->PlaceMarkers();
    if (parts & (SCREEN_PART_DRAG_MODE | SCREEN_PART_OFFSETS | SCREEN_PART_SCALE))
        client->RepaintParts();
    if ((parts & SCREEN_PART_CURSOR) && client->cells)
        client->cells->TextCursorChanged();
}

void ChildDragBorder(int index, QRect geometry)
{
    if (index >= 0 && index < SCREEN_WINDOW_RECORDS && children[size_t(index)].sub)
        children[size_t(index)].sub->DragBorderTo(geometry);
}

void ChildPlaceInlineEdit(int index, bool show, int column, int row, int width, const std::string &text)
{
    if (index >= 0 && index < SCREEN_WINDOW_RECORDS && children[size_t(index)].cells)
        children[size_t(index)].cells->PlaceInlineEdit(show, column, row, width, text);
}

QLineEdit *ChildInlineEdit(int index)
{
    if (index < 0 || index >= SCREEN_WINDOW_RECORDS || !children[size_t(index)].cells)
        return nullptr;
    return children[size_t(index)].cells->InlineField();
}

void ChildAttachRow(int index, QWidget *row, bool top)
{
    if (index >= 0 && index < SCREEN_WINDOW_RECORDS && children[size_t(index)].client)
        children[size_t(index)].client->AttachRow(row, top);
}

QWidget *ChildClient(int index)
{
    if (index < 0 || index >= SCREEN_WINDOW_RECORDS)
        return nullptr;
    return children[size_t(index)].client;
}

QWidget *ChildContent(int index)
{
    if (index < 0 || index >= SCREEN_WINDOW_RECORDS)
        return nullptr;
    return children[size_t(index)].cells;
}

int ChildIndexOf(const QWidget *w)
{
    if (!w)
        return -1;
    for (int i = 0; i < SCREEN_WINDOW_RECORDS; ++i)
        if (QWidget *outer = Outer(i); outer && (outer == w || outer->isAncestorOf(w)))
            return i;
    return -1;
}

void ChildEditMessage(int index, const ScreenEditAction &action)
{
    if (index < 0 || index >= SCREEN_WINDOW_RECORDS || !Outer(index))
        return;
    if (uint16_t event = SCREEN_WindowEditEvent(action.message)) {
        SCREEN_PostWindowEvent(index, event, 0, 0);
        return;
    }
    // No key is held for a menu's character.
    const ScreenCharAction typed =
        SCREEN_WindowCharacter(action.character, SCREEN_Windows[size_t(index)].kindFlags, false, false, false);
    if (typed.kind == ScreenCharAction::WindowEvent)
        SCREEN_PostWindowEvent(index, typed.code, 0, 0);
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

namespace {
std::vector<QPointer<QWidget>> g_retired;
} // namespace

void RetireWidget(QWidget *w)
{
    if (w == nullptr)
        return;
    w->hide();
    w->setObjectName(QString()); // no longer found by name
    g_retired.emplace_back(w);
}

void DeleteRetiredWidgets()
{
    std::vector<QPointer<QWidget>> retired;
    retired.swap(g_retired);
    for (const QPointer<QWidget> &w : retired)
        delete w.data(); // a widget its parent deleted meanwhile is null here
}

} // namespace screenqt
