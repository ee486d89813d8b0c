// Find, Replace, Find Next and the position commands of the frame. An
// editor window (a QPlainTextEdit) is searched and changed here, with the
// scan of find_text.cpp; the content of a character window only the core
// knows, so it gets the find event (0x6213) and searches itself. The dialog
// is our own and modeless: it stays open until the user closes it (event
// 0x5000) or the other kind is opened, and its texts and options live for
// the whole run.
#include "host/screen/find_text.h"
#include "host/screen/qt/qt_find.h"
#include "host/screen/qt/qt_internal.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace screenqt {

namespace {

// Module state: the texts and options kept between dialogs, the open
// dialog, and the window the commands act on.
struct FindState {
    QString find, replacement;
    ScreenFindOptions options;
    QPointer<QDialog> dialog;          // a FindReplaceDialog
    uint16_t kind = 0;                 // SCREEN_CMD_FIND or SCREEN_CMD_REPLACE
    bool busy = false;
    QPointer<QPlainTextEdit> lastEdit; // the editor that had the focus last
    int lastWindow = -1;               // the window that had the focus last
    QMetaObject::Connection tracking;
};
FindState g;

std::u16string_view View(const QString &s)
{
    return std::u16string_view(reinterpret_cast<const char16_t *>(s.utf16()), size_t(s.size()));
}

// The edit control's text, position for position: the document's own
// characters (a no-break space stays one) with LF between paragraphs.
QString EditText(const QPlainTextEdit *edit)
{
    QString text = edit->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

// What the commands act on: the focused editor, else the window that had
// the focus last (a top-level window) or the active child, with its edit
// control when it is an editor window.
struct FindTarget {
    int window = -1;
    QPlainTextEdit *edit = nullptr;
};

bool IsEditorWindow(int index)
{
    const ScreenWinRecord &r = SCREEN_Windows[size_t(index)];
    return (r.kindFlags & SCREEN_KIND_EDITOR) || r.windowClass == ScreenWindowClass::Editor;
}

void NoteFocus(QWidget *now)
{
    if (!now || (g.dialog && g.dialog->isAncestorOf(now)))
        return;
    if (auto *edit = qobject_cast<QPlainTextEdit *>(now)) {
        g.lastEdit = edit;
        g.lastWindow = ChildIndexOf(edit);
        return;
    }
    int index = ChildIndexOf(now);
    if (index >= 0) {
        g.lastEdit = nullptr;
        g.lastWindow = index;
    }
}

void TrackFocus()
{
    if (!g.tracking)
        g.tracking = QObject::connect(qApp, &QApplication::focusChanged, qApp,
                                      [](QWidget *, QWidget *now) { NoteFocus(now); });
    NoteFocus(QApplication::focusWidget());
}

FindTarget ActiveTarget()
{
    TrackFocus();
    FindTarget t;
    t.window = g.lastWindow >= 0 && ChildWidget(g.lastWindow) ? g.lastWindow : ActiveChild();
    if (g.lastEdit && ChildIndexOf(g.lastEdit) == t.window)
        t.edit = g.lastEdit;
    else if (t.window >= 0 && IsEditorWindow(t.window))
        t.edit = ChildWidget(t.window)->findChild<QPlainTextEdit *>();
    return t;
}

uint16_t OptionBits(const ScreenFindOptions &o)
{
    return uint16_t((o.down ? 0 : SCREEN_FIND_UP) | (o.matchCase ? SCREEN_FIND_MATCH_CASE : 0) |
                    (o.wholeWord ? SCREEN_FIND_WHOLE_WORD : 0));
}

void Post(int window, uint16_t flags, bool withReplacement)
{
    if (window < 0)
        return;
    SCREEN_PostFindEvent(window, g.find.toLatin1().toStdString(),
                         withReplacement ? g.replacement.toLatin1().toStdString() : std::string(), flags);
}

void SelectInEdit(QPlainTextEdit *edit, int anchor, int position, bool scroll)
{
    QTextCursor c(edit->document());
    const int last = edit->document()->characterCount() - 1;
    c.setPosition(std::clamp(anchor, 0, last));
    c.setPosition(std::clamp(position, 0, last), QTextCursor::KeepAnchor);
    edit->setTextCursor(c);
    if (scroll)
        edit->ensureCursorVisible();
}

// The current selection is the text as the options find it.
bool SelectionMatches(QPlainTextEdit *edit, const QString &text)
{
    const QTextCursor c = edit->textCursor();
    const QString all = EditText(edit);
    const int at = c.selectionStart();
    return c.selectionEnd() - at == text.size() &&
           SCREEN_MatchesAt(View(all), size_t(at), View(text), g.options.matchCase, g.options.wholeWord,
                            at > 0 ? char16_t(all[at - 1].unicode()) : 0);
}

} // namespace

bool SCREEN_EditFindText(QPlainTextEdit *edit, const QString &text, bool down, bool matchCase, bool wholeWord,
                         bool noScroll)
{
    const QString all = EditText(edit);
    const QTextCursor c = edit->textCursor();
    ScreenFindOptions o{.down = down, .matchCase = matchCase, .wholeWord = wholeWord};
    const long at = SCREEN_FindInText(View(all), View(text), size_t(c.selectionStart()), size_t(c.selectionEnd()), o);
    if (at < 0)
        return false;
    SelectInEdit(edit, int(at), int(at) + int(text.size()), !noScroll);
    return true;
}

int SCREEN_EditReplaceAll(QPlainTextEdit *edit, const QString &text, const QString &with, bool matchCase,
                          bool wholeWord)
{
    const ScreenReplaceAll r = SCREEN_ReplaceAllInText(View(EditText(edit)), View(text), View(with), matchCase,
                                                       wholeWord);
    if (r.count == 0)
        return 0;
    // The selection's numbers (a cursor would move with the edit).
    const int anchor = edit->textCursor().anchor(), position = edit->textCursor().position();
    // One edit over the stretch that changes: one undo step, and the text
    // before the first match and after the last one is not touched.
    QTextCursor c(edit->document());
    c.beginEditBlock();
    c.setPosition(int(r.first));
    c.setPosition(int(r.end), QTextCursor::KeepAnchor);
    c.insertText(QString::fromUtf16(r.replaced.data(), qsizetype(r.replaced.size())));
    c.endEditBlock();
    SelectInEdit(edit, anchor, position, false);
    return int(r.count);
}

void SCREEN_FindReplaceInWindow(int window, QPlainTextEdit *edit, int operation)
{
    // An empty find text finds nothing: every position would match it and
    // a replace-all would never end.
    if (g.find.isEmpty())
        return;
    const ScreenFindOptions &o = g.options;
    if (!edit) {
        Post(window, uint16_t(operation | OptionBits(o)), operation != SCREEN_FIND_OP_FIND);
        return;
    }
    switch (operation) {
    case SCREEN_FIND_OP_FIND: {
        bool found = SCREEN_EditFindText(edit, g.find, o.down, o.matchCase, o.wholeWord, false);
        Post(window, uint16_t(OptionBits(o) | SCREEN_FIND_SEARCHED | (found ? SCREEN_FIND_FOUND : 0)), false);
        break;
    }
    case SCREEN_FIND_OP_REPLACE:
        // Only a selection that is a match is replaced; then the next match
        // is selected, so that the next Replace replaces it.
        if (SelectionMatches(edit, g.find)) {
            QTextCursor c = edit->textCursor();
            c.insertText(g.replacement);
            edit->setTextCursor(c);
        }
        SCREEN_EditFindText(edit, g.find, true, o.matchCase, o.wholeWord, false);
        break;
    case SCREEN_FIND_OP_REPLACE_ALL:
        SCREEN_EditReplaceAll(edit, g.find, g.replacement, o.matchCase, o.wholeWord);
        break;
    default:
        break;
    }
}

namespace {

// The dialog: the two texts (100 characters each), whole word (shown for
// editor windows only), match case, the direction (Find only) and the
// buttons. Find Next is the default button; it is off while the core is
// busy and while the find text is empty.
class FindReplaceDialog : public QDialog {
public:
    FindReplaceDialog(bool replace, bool wholeWordShown, QWidget *parent) : QDialog(parent)
    {
        setObjectName(replace ? "replaceDialog" : "findDialog");
        setWindowTitle(replace ? "Replace" : "Find");
        setModal(false);
        setAttribute(Qt::WA_DeleteOnClose);
        auto *grid = new QGridLayout;
        find_ = AddText(grid, 0, "Fi&nd what:", g.find, "findText");
        if (replace)
            replacement_ = AddText(grid, 1, "Re&place with:", g.replacement, "replaceText");
        wholeWord_ = new QCheckBox("Match &whole word only");
        wholeWord_->setObjectName("wholeWord");
        wholeWord_->setChecked(g.options.wholeWord);
        wholeWord_->setVisible(wholeWordShown);
        matchCase_ = new QCheckBox("Match &case");
        matchCase_->setObjectName("matchCase");
        matchCase_->setChecked(g.options.matchCase);
        auto *options = new QVBoxLayout;
        options->addWidget(wholeWord_);
        options->addWidget(matchCase_);
        auto *lower = new QHBoxLayout;
        lower->addLayout(options);
        if (!replace) {
            auto *direction = new QGroupBox("Direction");
            up_ = new QRadioButton("&Up");
            up_->setObjectName("searchUp");
            auto *down = new QRadioButton("&Down");
            down->setObjectName("searchDown");
            (g.options.down ? down : up_)->setChecked(true);
            auto *row = new QHBoxLayout(direction);
            row->addWidget(up_);
            row->addWidget(down);
            lower->addWidget(direction);
        }
        grid->addLayout(lower, 2, 0, 1, 2);
        auto *buttons = new QVBoxLayout;
        next_ = AddButton(buttons, "&Find Next", "findNext", SCREEN_FIND_OP_FIND);
        next_->setDefault(true);
        if (replace) {
            AddButton(buttons, "&Replace", "replaceOne", SCREEN_FIND_OP_REPLACE);
            AddButton(buttons, "Replace &All", "replaceAll", SCREEN_FIND_OP_REPLACE_ALL);
        }
        auto *cancel = new QPushButton("Cancel");
        cancel->setObjectName("cancel");
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(cancel);
        buttons->addStretch();
        auto *outer = new QHBoxLayout(this);
        outer->addLayout(grid, 1);
        outer->addLayout(buttons);
        connect(find_, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
        connect(this, &QDialog::finished, this, [] {
            // The user closed it (Cancel, Escape, the close box).
            if (SCREEN_SelectionMode)
                SCREEN_PostMenuCommand(SCREEN_EV_FIND_CLOSED);
            else
                SCREEN_PostEventCode(SCREEN_EV_FIND_CLOSED);
        });
        UpdateButtons();
    }

    void UpdateButtons()
    {
        const bool text = !find_->text().isEmpty();
        for (QPushButton *b : {next_, replaceOne_, replaceAll_})
            if (b)
                b->setEnabled(text && (b != next_ || !g.busy));
    }

private:
    QLineEdit *AddText(QGridLayout *grid, int row, const char *label, const QString &text, const char *name)
    {
        auto *edit = new QLineEdit(text);
        edit->setObjectName(name);
        edit->setMaxLength(int(SCREEN_FIND_TEXT_MAX));
        auto *caption = new QLabel(label);
        caption->setBuddy(edit);
        grid->addWidget(caption, row, 0);
        grid->addWidget(edit, row, 1);
        return edit;
    }
    QPushButton *AddButton(QVBoxLayout *column, const char *label, const char *name, int operation)
    {
        auto *b = new QPushButton(label);
        b->setObjectName(name);
        b->setAutoDefault(false);
        column->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, operation] { Run(operation); });
        if (operation == SCREEN_FIND_OP_REPLACE)
            replaceOne_ = b;
        else if (operation == SCREEN_FIND_OP_REPLACE_ALL)
            replaceAll_ = b;
        return b;
    }
    // The fields into the module state, then the operation on the window.
    void Run(int operation)
    {
        g.find = find_->text();
        if (replacement_)
            g.replacement = replacement_->text();
        g.options.matchCase = matchCase_->isChecked();
        g.options.wholeWord = !wholeWord_->isHidden() && wholeWord_->isChecked();
        g.options.down = !up_ || !up_->isChecked();
        const FindTarget t = ActiveTarget();
        SCREEN_FindReplaceInWindow(t.window, t.edit, operation);
    }

    QLineEdit *find_ = nullptr, *replacement_ = nullptr;
    QCheckBox *wholeWord_ = nullptr, *matchCase_ = nullptr;
    QRadioButton *up_ = nullptr;
    QPushButton *next_ = nullptr, *replaceOne_ = nullptr, *replaceAll_ = nullptr;
};

} // namespace

void SCREEN_OpenFindReplaceDialog(uint16_t command)
{
    if (g.dialog && g.kind == command) {
        g.dialog->raise();
        g.dialog->activateWindow();
        return;
    }
    if (g.dialog) {
        // Replaced by the other kind: no close event.
        QDialog *old = g.dialog;
        g.dialog = nullptr;
        QObject::disconnect(old, &QDialog::finished, nullptr, nullptr);
        delete old;
    }
    const FindTarget t = ActiveTarget();
    // Each opening searches down, without whole word or case.
    g.options = ScreenFindOptions{};
    g.kind = command;
    g.dialog = new FindReplaceDialog(command == SCREEN_CMD_REPLACE, t.edit != nullptr, frame.window);
    g.dialog->show();
    // The typing goes into the find text at once.
    g.dialog->raise();
    g.dialog->activateWindow();
    if (auto *text = g.dialog->findChild<QLineEdit *>("findText")) {
        text->setFocus();
        text->selectAll();
    }
}

void SCREEN_FindNext(uint16_t command)
{
    if (g.find.isEmpty())
        return;
    const FindTarget t = ActiveTarget();
    ScreenFindOptions o = g.options;
    o.down = command == SCREEN_CMD_FIND_NEXT;
    uint16_t flags = OptionBits(o);
    if (t.edit) {
        bool found = SCREEN_EditFindText(t.edit, g.find, o.down, o.matchCase, o.wholeWord, false);
        flags |= SCREEN_FIND_SEARCHED | (found ? SCREEN_FIND_FOUND : 0);
    }
    Post(t.window, flags, false);
}

void SCREEN_PositionCommand(uint16_t command)
{
    uint16_t operation;
    switch (command) {
    case SCREEN_CMD_GOTO_SELECTION: operation = SCREEN_FIND_OP_GOTO_SELECTION; break;
    case SCREEN_CMD_STORE_POSITION: operation = SCREEN_FIND_OP_STORE_POSITION; break;
    case SCREEN_CMD_RECALL_POSITION: operation = SCREEN_FIND_OP_RECALL_POSITION; break;
    default:
        if (frame.window)
            QApplication::alert(frame.window);
        RunBox(7, "Invalid command ignored!", SCREEN_Settings.title.c_str());
        return;
    }
    const FindTarget t = ActiveTarget();
    if (t.window < 0 || t.edit)
        return; // an editor keeps its own positions
    SCREEN_PostFindEvent(t.window, {}, {}, operation);
}

bool SCREEN_FindCommand(uint16_t command)
{
    struct Route {
        uint16_t command, picked;
        void (*run)(uint16_t);
    };
    static constexpr Route kRoutes[] = {
        {SCREEN_CMD_FIND, SCREEN_CMD_PICKED_FIND, SCREEN_OpenFindReplaceDialog},
        {SCREEN_CMD_REPLACE, SCREEN_CMD_PICKED_FIND, SCREEN_OpenFindReplaceDialog},
        {SCREEN_CMD_FIND_NEXT, SCREEN_CMD_PICKED_FIND_NEXT, SCREEN_FindNext},
        {SCREEN_CMD_FIND_PREVIOUS, SCREEN_CMD_PICKED_FIND_NEXT, SCREEN_FindNext},
        {SCREEN_CMD_STORE_POSITION, SCREEN_CMD_PICKED_POSITION, SCREEN_PositionCommand},
        {SCREEN_CMD_RECALL_POSITION, SCREEN_CMD_PICKED_POSITION, SCREEN_PositionCommand},
        {SCREEN_CMD_GOTO_SELECTION, SCREEN_CMD_PICKED_GOTO, SCREEN_PositionCommand},
    };
    for (const Route &r : kRoutes) {
        if (r.command != command)
            continue;
        if (SCREEN_SelectionMode)
            SCREEN_PostMenuCommand(r.picked);
        else
            r.run(command);
        return true;
    }
    return false;
}

void SCREEN_FindDialogBusy(bool busy)
{
    g.busy = busy;
    if (g.dialog)
        static_cast<FindReplaceDialog *>(g.dialog.data())->UpdateButtons();
}

QDialog *SCREEN_FindDialog()
{
    return g.dialog.data();
}

void SCREEN_ResetFindState()
{
    delete g.dialog.data();
    QObject::disconnect(g.tracking);
    g = FindState{};
}

} // namespace screenqt
