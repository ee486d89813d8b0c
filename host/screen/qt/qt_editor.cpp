// Editor windows: the core's text in the host's own edit control, a
// QPlainTextEdit that fills the window's client between its button rows.
// Op 40 loads the text, moves the caret, replaces the caret's line, shows a
// status text in the soft-button row and takes the text back; the control
// reports where the caret is (0x6211, kind 2) so that the core shows its
// status line and acts on the window's soft buttons. Both edit kinds of the
// configuration are this control; SCREEN= NORICHEDIT keeps its one
// difference: a change of the selection's start alone counts as a move.
// The control has no text limit, so a paste of any length goes in.
#include "host/screen/qt/qt_internal.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTextBlock>

#include <algorithm>
#include <array>

namespace screenqt {

namespace {

constexpr uint16_t kWindowSize = 0x6212;

class EditControl;
std::array<QPointer<EditControl>, SCREEN_WINDOW_RECORDS> controls;

class EditControl : public QPlainTextEdit {
public:
    EditControl(int index, QWidget *parent) : QPlainTextEdit(parent), index_(index)
    {
        setObjectName("KV7EDIT");
        setLineWrapMode(QPlainTextEdit::NoWrap);
        // The rich kind keeps its bars, disabled while not needed; the plain
        // kind (NORICHEDIT) shows them only when needed.
        const Qt::ScrollBarPolicy bars = SCREEN_Settings.richEdit ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
        setHorizontalScrollBarPolicy(bars);
        setVerticalScrollBarPolicy(bars);
        const ScreenWinRecord &r = SCREEN_Windows[size_t(index)];
        setFont(PresetFont(std::max(r.fontPreset, 0), false).font);
        ApplyTabs();
        QObject::connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { SelectionMoved(); });
        QObject::connect(this, &QPlainTextEdit::selectionChanged, this, [this] { SelectionMoved(); });
        QObject::connect(this, &QPlainTextEdit::textChanged, this, [this] { Report(0); });
    }

    // The caret's line goes to the core; only windows with a soft-button
    // row report, and none while the host changes the text.
    void Report(uint16_t argument, uint16_t kind = SCREEN_EDIT_REPORT_CURSOR)
    {
        if (loading_ || !(SCREEN_Windows[size_t(index_)].kindFlags & SCREEN_KIND_SOFT_ROW))
            return;
        const QTextCursor c = textCursor();
        const QTextBlock block = c.block();
        lastStart_ = c.selectionStart();
        lastEnd_ = c.position();
        const std::string line = block.text().left(int(SCREEN_EDIT_REPORT_LIMIT)).toLatin1().toStdString();
        SCREEN_EditReportRecord(index_, line, uint32_t(c.position() - block.position()), kind, argument)
            .Post();
    }

    // As large as the window's cells would be, with the control's frame
    // and scroll bars around them.
    QSize sizeHint() const override
    {
        const ScreenWinRecord &r = SCREEN_Windows[size_t(index_)];
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        const int w = int(std::max<uint32_t>(r.widthCells, 1) * std::max<uint32_t>(r.cellWidth, 1));
        const int h = int(std::max<uint32_t>(r.heightCells, 1) * std::max<uint32_t>(r.cellHeight, 1));
        return {w + bar + 2 * frameWidth(), h + bar + 2 * frameWidth()};
    }
    QSize minimumSizeHint() const override { return {0, 0}; }

    void ApplyTabs() { setTabStopDistance(SCREEN_EditTabWidth * QFontMetricsF(font()).horizontalAdvance(' ')); }

    // While the host changes the control no cursor reports are sent.
    struct Loading {
        EditControl *c;
        bool was;
        explicit Loading(EditControl *control) : c(control), was(control->loading_) { c->loading_ = true; }
        ~Loading() { c->loading_ = was; }
    };

    void ForgetCaret() { lastStart_ = lastEnd_ = -1; }
    int FirstVisibleLine() const { return firstVisibleBlock().blockNumber(); }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        const bool ctrl = (e->modifiers() & Qt::ControlModifier) != 0;
        const bool shift = (e->modifiers() & Qt::ShiftModifier) != 0;
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            ForgetCaret();
            Report(1);
            {
                // The report said where Enter was pressed; the change it
                // makes reports again.
                Loading quiet(this);
                QPlainTextEdit::keyPressEvent(e);
            }
            Report(0);
            return;
        case Qt::Key_Pause:
            if (frame.edit)
                frame.edit->setFocus();
            return;
        case Qt::Key_S:
            if (ctrl && !shift) {
                // Save: window event 30; the edit does not see the key.
                SCREEN_PostWindowEvent(index_, 30, 0, 0);
                return;
            }
            break;
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_Right:
        case Qt::Key_Down:
            // A press that leaves the caret where it was reported reports
            // nothing; one that moves it away from there reports once.
            {
                Loading quiet(this);
                QPlainTextEdit::keyPressEvent(e);
            }
            SelectionMoved();
            return;
        default:
            break;
        }
        QPlainTextEdit::keyPressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        Report(0);
        QPlainTextEdit::mouseReleaseEvent(e);
    }
    void focusInEvent(QFocusEvent *e) override
    {
        QPlainTextEdit::focusInEvent(e);
        if (ButtonClickFocus::Marks(index_))
            return;
        SCREEN_PostWindowEvent(index_, 6, 0, 0);
        Report(0);
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        QPlainTextEdit::focusOutEvent(e);
        if (ButtonClickFocus::Marks(index_))
            return;
        SCREEN_PostWindowEvent(index_, 7, 0, 0);
    }
    void changeEvent(QEvent *e) override
    {
        QPlainTextEdit::changeEvent(e);
        if (e->type() == QEvent::FontChange)
            ApplyTabs();
    }
    // The core learns the size in cells of the window's cell height.
    void resizeEvent(QResizeEvent *e) override
    {
        QPlainTextEdit::resizeEvent(e);
        const ScreenWinRecord &r = SCREEN_Windows[size_t(index_)];
        if (r.cellWidth == 0 || r.cellHeight == 0)
            return;
        const int columns = (width() - 1 + int(r.cellWidth)) / int(r.cellWidth);
        const int lines = (height() - 1 + int(r.cellHeight)) / int(r.cellHeight);
        ScreenEventRecord{}
            .Word(kWindowSize)
            .Word(uint16_t(index_))
            .Word(uint16_t(columns))
            .Word(uint16_t(lines))
            .Word((r.kindFlags & SCREEN_KIND_SOFT_ROW) ? 1 : 0)
            .Post();
    }

private:
    // A caret move is reported once: the selection's end (with NORICHEDIT
    // its start too) against what was reported last.
    void SelectionMoved()
    {
        if (loading_)
            return;
        const QTextCursor c = textCursor();
        const bool moved = c.position() != lastEnd_ || (!SCREEN_Settings.richEdit && c.selectionStart() != lastStart_);
        if (moved)
            Report(0);
    }

    int index_;
    bool loading_ = false;
    int lastStart_ = -1, lastEnd_ = -1;
};

EditControl *ControlOf(int index)
{
    return index >= 0 && index < SCREEN_WINDOW_RECORDS ? controls[size_t(index)].data() : nullptr;
}

// Sub-codes 4 and 5: the caret to a line (0 the caret's own; past the last
// the last) and column (0 counts as 1; past the line's end its end); 5
// selects from there to the line's end.
void PlaceCaret(EditControl *c, const ScreenEditOp &op)
{
    QTextDocument *doc = c->document();
    QTextCursor cursor = c->textCursor();
    QTextBlock block = op.line == 0 ? cursor.block()
                                    : doc->findBlockByNumber(int(std::min<uint32_t>(op.line, uint32_t(doc->blockCount())) - 1));
    if (!block.isValid())
        block = doc->lastBlock();
    const int lineLength = block.length() - 1;
    const int column = std::min(int(std::max<uint32_t>(op.column, 1) - 1), lineLength);
    cursor.setPosition(block.position() + std::max(column, 0));
    if (op.code == SCREEN_EDIT_CARET_SELECT)
        cursor.setPosition(block.position() + lineLength, QTextCursor::KeepAnchor);
    c->setTextCursor(cursor);
    c->ensureCursorVisible();
}

// Sub-code 6: the caret's line without its end becomes the text, as one
// step of the control's undo.
void ReplaceLine(EditControl *c, const std::string &text)
{
    QTextCursor cursor = c->textCursor();
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::StartOfBlock);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(QString::fromLatin1(text.data(), qsizetype(text.size())));
    cursor.endEditBlock();
    c->setTextCursor(cursor);
}

// Sub-codes 8 to 10: the soft-button row shows the text in place of its
// buttons until the core sends its labels again.
class RowStatus : public QLabel {
public:
    explicit RowStatus(QWidget *row) : QLabel(row) { setObjectName("KV7SOFTSTATUS"); }
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Show && qobject_cast<QPushButton *>(watched))
            hide();
        return false;
    }
};

void ShowRowStatus(int index, const ScreenEditOp &op)
{
    QWidget *row = ChildSoftButtonRowWidget(index);
    if (!row)
        return;
    auto *status = row->findChild<RowStatus *>();
    if (!status) {
        status = new RowStatus(row);
        if (row->layout())
            row->layout()->addWidget(status);
        for (QPushButton *b : row->findChildren<QPushButton *>())
            b->installEventFilter(status);
    }
    for (QPushButton *b : row->findChildren<QPushButton *>())
        b->hide();
    status->setProperty("state", int(op.code) - SCREEN_EDIT_STATUS_FIRST + 2);
    status->setText(QString::fromLatin1(op.text.c_str()));
    status->show();
    row->show();
}

} // namespace

QWidget *MakeEditControl(int index, QWidget *parent)
{
    auto *c = new EditControl(index, parent);
    controls[size_t(index)] = c;
    return c;
}

QPlainTextEdit *ChildEditControl(int index)
{
    return ControlOf(index);
}

void EditorReportCaret(int index, uint16_t argument)
{
    if (EditControl *c = ControlOf(index))
        c->Report(argument);
}

bool EditorReportSoftButton(int index, int button)
{
    EditControl *c = ControlOf(index);
    if (!c)
        return false;
    c->Report(uint16_t(button), SCREEN_EDIT_REPORT_BUTTON);
    return true;
}

void EditorOp(int index, const ScreenEditOp &op)
{
    EditControl *c = ControlOf(index);
    if (!c)
        return;
    switch (op.code) {
    case SCREEN_EDIT_CARET:
    case SCREEN_EDIT_CARET_SELECT: {
        EditControl::Loading quiet(c);
        PlaceCaret(c, op);
        break;
    }
    case SCREEN_EDIT_REPLACE_LINE: {
        EditControl::Loading quiet(c);
        ReplaceLine(c, op.text);
        break;
    }
    case SCREEN_EDIT_ENTER: {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        QApplication::sendEvent(c, &press);
        break;
    }
    case SCREEN_EDIT_TEXT_DONE: {
        {
            EditControl::Loading quiet(c);
            c->setPlainText(QString::fromLatin1(op.text.data(), qsizetype(op.text.size())));
            c->document()->setModified(false);
            c->ForgetCaret();
        }
        c->Report(0);
        break;
    }
    default:
        if (op.code >= SCREEN_EDIT_STATUS_FIRST && op.code <= SCREEN_EDIT_STATUS_LAST)
            ShowRowStatus(index, op);
        break;
    }
}

void EditorSendText(int index)
{
    EditControl *c = ControlOf(index);
    if (!c)
        return;
    const int first = c->FirstVisibleLine();
    std::string text;
    const bool changed = c->document()->isModified();
    if (changed) {
        text = c->toPlainText().toLatin1().toStdString();
        c->document()->setModified(false);
    }
    for (const ScreenEventRecord &r : SCREEN_EditTextRecords(index, changed ? &text : nullptr, uint32_t(std::max(first, 0))))
        r.Post();
}

void EditorTabWidth()
{
    for (EditControl *c : controls)
        if (c)
            c->ApplyTabs();
}

} // namespace screenqt
