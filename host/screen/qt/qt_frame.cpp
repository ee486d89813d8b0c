// The frame window: menu bar, toolbar, status bar, the MDI area for the
// character windows and, across the bottom, the command window with its
// prompt, command-line edit, message line and softkeys. What the user does
// here leaves for the core as event records (event_post.cpp).
#include "host/screen/qt/qt_find.h"
#include "host/screen/qt/qt_internal.h"
#include "host/screen/reader/display_reader.h"
#include "host/sound.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace screenqt {

Frame frame;

namespace {

constexpr int kMdiClientId = 3244;
constexpr uint16_t kSelectionClick = 4;   // command-selection click on the command window
constexpr uint16_t kMessageClick = 3;     // ... on the message line

// The command window's own widget: it lays its children out on every size
// change and reports selection-mode clicks.
class CommandWindow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent *) override { LayoutCommandWindow(); }
    void mousePressEvent(QMouseEvent *) override
    {
        if (SCREEN_SelectionMode)
            SCREEN_PostMenuCommand(kSelectionClick);
    }
};

// Op 60's mark: the frame asked for attention and waits to be activated.
bool g_flashPending = false;
int g_alerts = 0;

// Top-level windows follow the frame: minimised with it, and on its restore
// shown again unless they were minimised before. Each window reports its
// own size state, once per change.
std::array<bool, SCREEN_WINDOW_RECORDS> g_minimisedBefore{};

template <typename F>
void ForOwnedTopLevels(F f)
{
    for (int i = 0; i < SCREEN_WINDOW_RECORDS; ++i) {
        QWidget *w = ChildWidget(i);
        if (w && !qobject_cast<QMdiSubWindow *>(w) && w->isWindow() && w->parentWidget() == frame.window)
            f(i, w);
    }
}

void FrameStateChanged(Qt::WindowStates before, Qt::WindowStates now)
{
    const bool wasMinimised = before & Qt::WindowMinimized, minimised = now & Qt::WindowMinimized;
    if (minimised && !wasMinimised) {
        ForOwnedTopLevels([](int i, QWidget *w) {
            g_minimisedBefore[size_t(i)] = w->isMinimized();
            if (!w->isMinimized() && w->isVisible())
                w->showMinimized();
        });
    } else if (wasMinimised && !minimised) {
        ForOwnedTopLevels([](int i, QWidget *w) {
            if (g_minimisedBefore[size_t(i)]) {
                if (!w->isMinimized())
                    w->showMinimized();
            } else if (w->isMinimized()) {
                w->showNormal();
            }
            g_minimisedBefore[size_t(i)] = false;
        });
    }
}

// The frame: closing asks the core, which decides.
class FrameWindow : public QMainWindow {
public:
    using QMainWindow::QMainWindow;

protected:
    void changeEvent(QEvent *event) override
    {
        QMainWindow::changeEvent(event);
        // Activated, or restored from its icon: the attention mark goes.
        if (event->type() == QEvent::WindowStateChange) {
            const Qt::WindowStates before = static_cast<QWindowStateChangeEvent *>(event)->oldState();
            FrameStateChanged(before, windowState());
            if ((before & Qt::WindowMinimized) && !isMinimized())
                g_flashPending = false;
        }
        if (event->type() == QEvent::ActivationChange && isActiveWindow())
            g_flashPending = false;
    }
    void closeEvent(QCloseEvent *event) override
    {
        event->ignore();
        if (HOST_State.coreUnresponsive && SCREEN_Gui && SCREEN_Gui->askYesNo &&
            SCREEN_Gui->askYesNo("Communication with KAVRIX7 failed.\n\nAbort Driver anyway ? ")) {
            HOST_ExitDrivers(0);
            HOST_Exit(0);
        }
        SCREEN_PostEventCode(SCREEN_EV_CLOSE_PROGRAM);
    }
};

// The cell the core puts under the column of a typed line's error.
constexpr uint8_t kErrorMarker = 0x1E;

// The x, in the edit's coordinates, of the middle of the character at
// index of its text (past the end: as blanks would stand). Measured from
// the caret the edit itself reports, so margins and scrolling are the
// edit's own.
int EditCharacterMiddle(const QLineEdit *edit, int index)
{
    const QFontMetrics fm(edit->font());
    const QString text = edit->text();
    const QRect caret = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const int origin = caret.center().x() - fm.horizontalAdvance(text.left(edit->cursorPosition()));
    auto left = [&](int i) {
        int inside = std::clamp(i, 0, int(text.size()));
        return fm.horizontalAdvance(text.left(inside)) + std::max(0, i - inside) * fm.horizontalAdvance(QLatin1Char(' '));
    };
    return origin + (left(index) + left(index + 1)) / 2;
}

} // namespace

// The message line: the cells the core sent last (op 37), shown in the
// message font; after Enter they are drawn greyed until the core sends a new
// message line, command line or softkeys.
class MessageLine : public QWidget {
public:
    using QWidget::QWidget;
    QString Text() const
    {
        const screen::ReadGrid *grid = SCREEN_Reader().FindGrid(-1);
        if (!grid)
            return QString();
        std::string text;
        for (int col = 0; col < grid->cols; ++col) {
            const screen::ReadCell *cell = grid->Find(col, 0);
            text.push_back(cell && cell->written && cell->ch >= 32 ? char(cell->ch) : ' ');
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return QString::fromLatin1(text.data(), qsizetype(text.size()));
    }

protected:
    // The cells in the message font from x = 2, centred in the line, on the
    // background of the last attribute; greyed plain text while stale.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const screen::ReadGrid *grid = SCREEN_Reader().FindGrid(-1);
        if (frame.messageStale || !grid) {
            painter.fillRect(rect(), palette().button());
            painter.setFont(frame.commandFont);
            painter.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
            painter.drawText(rect().adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, Text());
            return;
        }
        // Only the message's own cells are drawn; the row around them (the
        // strip before and all after the text) takes the background of its
        // last attribute, the error red after an error.
        uint32_t last = 0;
        int end = 0;
        for (int col = 0; col < grid->cols; ++col)
            if (const screen::ReadCell *cell = grid->Find(col, 0); cell && cell->written) {
                last = cell->attr;
                end = col + 1;
            }
        painter.fillRect(rect(), Pal(SCREEN_AttrBackground(SCREEN_SelectAttribute(last))));
        if (end == 0)
            return;
        const CellFont &font = fonts.message;
        painter.translate(2 + MarkerShift(*grid, font.size.width), (height() - font.size.height) / 2);
        RenderCells(painter, *grid, font.size, 0, QRect(0, 0, end, 1), -1, &font);
    }
    void mousePressEvent(QMouseEvent *) override
    {
        if (SCREEN_SelectionMode)
            SCREEN_PostMenuCommand(kMessageClick);
    }

private:
    // The core counts the marker's column in cells of the command line
    // (prompt and text); the command line draws them in its own font from
    // its own left edge. The row is moved so that the marker stands under
    // that character as the command line shows it.
    int MarkerShift(const screen::ReadGrid &grid, int cellWidth) const
    {
        if (!frame.edit || !frame.prompt)
            return 0;
        for (int col = 0; col < grid.cols; ++col) {
            const screen::ReadCell *cell = grid.Find(col, 0);
            if (!cell || !cell->written || cell->ch != kErrorMarker)
                continue;
            int index = col - int(frame.prompt->text().size());
            QPoint under = frame.edit->mapToGlobal(QPoint(EditCharacterMiddle(frame.edit, index), 0));
            int wanted = mapFromGlobal(under).x();
            return wanted - (2 + col * cellWidth + cellWidth / 2);
        }
        return 0;
    }
};

namespace {

// A pasted text of several lines goes to the core as it stands (one
// multi-line event); the edit itself holds one line only. False when the
// clipboard holds one line, which the edit pastes itself.
bool PasteLines(QLineEdit *edit)
{
    QString pasted = QGuiApplication::clipboard()->text();
    if (!pasted.contains('\n'))
        return false;
    QString whole = edit->text();
    int at = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    if (edit->hasSelectedText())
        whole.remove(at, edit->selectedText().size());
    whole.insert(at, pasted);
    SubmitLine(SCREEN_KEY_ENTER, whole.toStdString(), uint16_t(at));
    return true;
}

// An edit command's message to the command line: its own clipboard and
// undo; the characters mean nothing to it.
void CommandLineMessage(QLineEdit *edit, ScreenEditMessage message)
{
    switch (message) {
    case ScreenEditMessage::Clear:
        if (edit->hasSelectedText())
            edit->del();
        break;
    case ScreenEditMessage::Copy:
        edit->copy();
        break;
    case ScreenEditMessage::Cut:
        edit->cut();
        break;
    case ScreenEditMessage::Paste:
        if (!PasteLines(edit))
            edit->paste();
        break;
    case ScreenEditMessage::Undo:
        edit->undo();
        break;
    case ScreenEditMessage::Character:
    case ScreenEditMessage::Enter:
        break;
    }
}

// The accelerators of the Edit commands.
struct Accelerator {
    int key;
    uint16_t command;
};
constexpr Accelerator kEditAccelerators[] = {
    {Qt::Key_C, SCREEN_CMD_COPY}, {Qt::Key_X, SCREEN_CMD_CUT},  {Qt::Key_V, SCREEN_CMD_PASTE},
    {Qt::Key_Z, SCREEN_CMD_UNDO}, {Qt::Key_F, SCREEN_CMD_FIND},
};

} // namespace

uint16_t AcceleratorEditCommand(int key, Qt::KeyboardModifiers modifiers)
{
    if ((modifiers & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return 0;
    for (const Accelerator &a : kEditAccelerators)
        if (a.key == key)
            return a.command;
    return 0;
}

void EditCommand(uint16_t id, bool fromAccelerator)
{
    QWidget *focus = QApplication::focusWidget();
    ScreenEditTarget target = ScreenEditTarget::None;
    int index = -1;
    if (focus && focus == frame.edit) {
        target = ScreenEditTarget::CommandLine;
    } else {
        index = ChildIndexOf(focus);
        if (index < 0)
            index = ActiveChild();
        if (index >= 0)
            target = ScreenEditTarget::Window;
    }
    const uint32_t flags = index >= 0 ? SCREEN_Windows[size_t(index)].kindFlags : 0;
    const ScreenEditAction action = SCREEN_RouteEditCommand(id, target, flags, fromAccelerator, SCREEN_SelectionMode);
    switch (action.kind) {
    case ScreenEditAction::MenuCommand:
        SCREEN_PostMenuCommand(action.code);
        break;
    case ScreenEditAction::WindowEvent:
        SCREEN_PostWindowEvent(index, action.code, 0, 0);
        break;
    case ScreenEditAction::Message:
        if (target == ScreenEditTarget::CommandLine)
            CommandLineMessage(frame.edit, action.message);
        else
            ChildEditMessage(index, action);
        break;
    case ScreenEditAction::Ignore:
        // Find that no window takes for itself opens the find dialog.
        if (id == SCREEN_CMD_FIND)
            SCREEN_OpenFindReplaceDialog(id);
        break;
    }
}

// The command-line edit: the keys that leave the line for the core.
class CommandEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    bool event(QEvent *e) override
    {
        // Tab and Shift+Tab belong to the core, not to focus changes.
        if (e->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(e);
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                SubmitEditLine(key->key() == Qt::Key_Tab ? SCREEN_KEY_TAB : SCREEN_KEY_BACKTAB);
                return true;
            }
        }
        return QLineEdit::event(e);
    }

    void keyPressEvent(QKeyEvent *e) override
    {
        if (frame.forwardNext && !e->text().isEmpty() && e->text()[0].isPrint()) {
            frame.forwardNext = false;
            SCREEN_PostSingleKey(uint16_t(e->text()[0].unicode()));
            return;
        }
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            SubmitEditLine(SCREEN_KEY_ENTER);
            return;
        case Qt::Key_Escape:
            if (SCREEN_SelectionMode) {
                SCREEN_SelectionMode = false;
                return;
            }
            clear();
            SubmitEditLine(SCREEN_KEY_ESCAPE);
            return;
        case Qt::Key_Up:
        case Qt::Key_Down:
            SubmitEditLine(e->key() == Qt::Key_Up ? SCREEN_KEY_UP : SCREEN_KEY_DOWN);
            return;
        default:
            break;
        }
        if (e->matches(QKeySequence::SelectAll)) {
            selectAll();
            return;
        }
        if (e->matches(QKeySequence::Paste) && PasteLines(this))
            return;
        QLineEdit::keyPressEvent(e);
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        if (SCREEN_SelectionMode && e->button() == Qt::LeftButton) {
            SCREEN_PostMenuCommand(kSelectionClick);
            return;
        }
        QLineEdit::mousePressEvent(e);
    }

};

void UpdateMessageLine()
{
    if (frame.message)
        frame.message->update();
}

QString MessageLineText()
{
    return frame.message ? static_cast<MessageLine *>(frame.message)->Text() : QString();
}

void SubmitEditLine(uint16_t key)
{
    QLineEdit *edit = frame.edit;
    std::string text = edit->text().toStdString();
    int cursor = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    SubmitLine(key, text, uint16_t(cursor));
}

// The core may run the line inside the post and answer with new softkeys
// and a new message line at once; the edit is emptied and the softkeys are
// blanked before that, so the line's events wait in the ring until the
// command window is updated.
void SubmitLine(uint16_t key, const std::string &text, uint16_t cursor)
{
    bool direct = SCREEN_Ring.mode == ScreenQueueMode::Direct;
    if (direct)
        SCREEN_SetEventQueueMode(ScreenQueueMode::Queue);
    ScreenLineResult result = SCREEN_SubmitCommandLine(key, text, cursor);
    ApplyLineResult(result);
    if (direct) {
        SCREEN_SetEventQueueMode(ScreenQueueMode::Direct);
        SCREEN_FlushEventQueue();
    }
}

void ApplyLineResult(const ScreenLineResult &result)
{
    QLineEdit *edit = frame.edit;
    QSignalBlocker quiet(edit);
    if (result.clearEdit)
        edit->clear();
    if (result.replaceEdit)
        edit->setText(QString::fromStdString(result.editText));
    if (result.blankSoftkeys) {
        for (size_t i = 0; i < frame.softkeys.size(); ++i) {
            frame.softkeys[i]->setText(QString());
            frame.softkeys[i]->setEnabled(false);
            frame.softkeyStates[i] |= 0x80;
        }
        frame.messageStale = true;
        frame.message->update();
    }
}

void LayoutCommandWindow()
{
    if (!frame.command)
        return;
    const CommandMetrics &m = frame.metrics;
    int width = frame.command->width();
    int promptLength = int(frame.prompt->text().size());
    int numberWidth = frame.number ? 4 * m.charWidth + 3 : 0;
    frame.prompt->setGeometry(5, 5, promptLength * m.charWidth + 2, m.lineHeight);
    int editX = promptLength * m.charWidth + 7;
    int editRight = width - 5 - numberWidth;
    frame.edit->setGeometry(editX, 5, std::max(0, editRight - editX), m.lineHeight);
    if (frame.number)
        frame.number->setGeometry(width - numberWidth - 2, 5, numberWidth - 3, m.lineHeight);
    frame.message->setGeometry(5, m.lineHeight + 5, std::max(0, width - 10), m.lineHeight);
    int visible = std::clamp((width - 2) / (m.softkeyWidth + m.softkeyGap), 0, SCREEN_SOFTKEYS);
    // A new count goes to the core with the next pass of the message loop.
    if (visible != frame.visibleSoftkeys)
        SCREEN_Pending.screenSize = true;
    frame.visibleSoftkeys = visible;
    for (int i = 0; i < SCREEN_SOFTKEYS; ++i) {
        QPushButton *key = frame.softkeys[size_t(i)];
        key->setGeometry(3 + i * (m.softkeyWidth + m.softkeyGap), 2 * m.lineHeight + 11, m.softkeyWidth,
                         m.softkeyHeight);
        key->setVisible(i < frame.visibleSoftkeys);
    }
}

namespace {

void SetupMetrics()
{
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setStyleHint(QFont::Monospace);
    frame.commandFont = mono;
    QFontMetrics fm(mono);
    CommandMetrics &m = frame.metrics;
    m.charWidth = std::max(1, fm.horizontalAdvance(QLatin1Char('0')));
    m.fontHeight = fm.height();
    m.lineHeight = m.fontHeight + 4;
    m.softkeyHeight = m.fontHeight + 6;
    m.softkeyWidth = 8 * m.charWidth;
    m.softkeyGap = 2;
    // The cell fonts of the three presets (medium, small, large), measured
    // to whole cells, and the palette from the desktop's colours.
    CreateFonts();
    ProbeCapabilities();
    for (int i = 0; i < 3; ++i)
        frame.cellFonts[i] = PresetFont(i, false).font;
}

void CreateCommandWindow(QWidget *parent)
{
    auto *command = new CommandWindow(parent);
    command->setObjectName("KV7COMMAND");
    command->setFixedHeight(frame.metrics.WindowHeight());
    frame.command = command;
    frame.prompt = new QLabel(command);
    frame.prompt->setObjectName("KV7PROMPT");
    frame.prompt->setFont(frame.commandFont);
    frame.edit = new CommandEdit(command);
    frame.edit->setObjectName("KV7COMMANDLINE");
    frame.edit->setFont(frame.commandFont);
    frame.edit->setMaxLength(int(SCREEN_TEXT_LIMIT) + 1);
    InstallDropTarget(frame.edit, DROP_COMMAND_LINE);
    frame.message = new MessageLine(command);
    frame.message->setObjectName("KV7MESSAGE");
    for (int i = 0; i < SCREEN_SOFTKEYS; ++i) {
        auto *key = new QPushButton(command);
        key->setObjectName(QString("softkey%1").arg(i));
        key->setFocusPolicy(Qt::NoFocus);
        key->hide();
        QObject::connect(key, &QPushButton::clicked, [i] {
            if (SCREEN_SelectionMode) {
                SCREEN_PostPick(-1, uint16_t(SCREEN_KEY_SOFTKEY + i));
                return;
            }
            SubmitEditLine(uint16_t(SCREEN_KEY_SOFTKEY + i));
            frame.edit->setFocus();
        });
        frame.softkeys[size_t(i)] = key;
    }
}

void CreateMenus(QMainWindow *window)
{
    QMenu *windows = window->menuBar()->addMenu("&Window");
    windows->setObjectName("windowMenu");
    FillWindowMenu(windows);
}

} // namespace

void CreateFrame()
{
    SetupMetrics();
    // The bell's way when no event sound plays.
    HOST_BellWays.screenBeep = [] { QApplication::beep(); };
    auto *window = new FrameWindow;
    window->setObjectName("KV7");
    window->setWindowTitle(QString::fromStdString(SCREEN_Settings.title));
    if (SCREEN_Settings.topmost)
        window->setWindowFlag(Qt::WindowStaysOnTopHint);
    frame.window = window;
    CreateMenus(window);


    // F1 asks the core for help.
    auto *help = new QAction(window);
    help->setShortcut(QKeySequence::HelpContents);
    help->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(help, &QAction::triggered, [] { SCREEN_PostEventCode(SCREEN_EV_HELP); });
    window->addAction(help);

    // Alt+Minus opens our menu of the frame or of the top-level window that
    // is active (the window manager keeps Alt+Space for its own).
    auto *systemMenu = new QShortcut(QKeySequence(Qt::AltModifier | Qt::Key_Minus), window);
    systemMenu->setObjectName("systemMenuShortcut");
    systemMenu->setContext(Qt::ApplicationShortcut);
    QObject::connect(systemMenu, &QShortcut::activated, [] { ShowSystemMenu(QApplication::activeWindow()); });

    // The Edit accelerators act on the focused window. An edit field with
    // the focus (the command line) keeps them: it claims its own editing
    // keys before shortcuts are tried.
    for (const Accelerator &a : kEditAccelerators) {
        auto *shortcut = new QShortcut(QKeySequence(Qt::ControlModifier | Qt::Key(a.key)), window);
        shortcut->setObjectName(QString("editShortcut%1").arg(a.command));
        const uint16_t command = a.command;
        QObject::connect(shortcut, &QShortcut::activated, [command] { EditCommand(command, true); });
    }

    frame.statusBar = window->statusBar();
    frame.statusBar->setObjectName("KV7STATUSBAR");
    frame.statusField = CreateStatusFields(frame.statusBar);
    frame.statusBar->addWidget(frame.statusField, 1);

    auto *central = new QWidget(window);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The toolbar wraps its tools into rows, so it lies above the MDI area
    // and takes the height its rows need at the frame's width.
    frame.toolbar = CreateToolStrip(central);
    layout->addWidget(frame.toolbar);
    frame.mdi = CreateMdiArea(central);
    frame.mdi->setObjectName("KV7MDICLIENT");
    frame.mdi->setProperty("childId", kMdiClientId);
    layout->addWidget(frame.mdi, 1);
    CreateCommandWindow(central);
    layout->addWidget(frame.command);
    window->setCentralWidget(central);

    const ScreenSettings &s = SCREEN_Settings;
    int columns = s.frameColumns ? int(s.frameColumns) : 100;
    int lines = s.frameLines ? int(s.frameLines) : 40;
    window->resize(columns * int(SCREEN_Metrics.medium.width), lines * int(SCREEN_Metrics.medium.height));
    LayoutCommandWindow();
}

void FrameAttention()
{
    if (!frame.window || !frame.window->isMinimized() || g_flashPending)
        return;
    g_flashPending = true;
    ++g_alerts;
    QApplication::alert(frame.window);
}

int FrameAlertCount()
{
    return g_alerts;
}

void DestroyFrame()
{
    HOST_BellWays.screenBeep = nullptr;
    g_flashPending = false;
    g_alerts = 0;
    g_minimisedBefore = {};
    CloseAllChildren();
    delete frame.window;
    frame = Frame{};
}

} // namespace screenqt

// ---- Backend slots of the frame ------------------------------------------------

namespace screenqt {

void SetCommandLine(const char *prompt, const char *text, int cursor, bool focus, int number)
{
    frame.messageStale = false;
    bool relayout = false;
    if (prompt) {
        relayout = frame.prompt->text() != QString::fromLatin1(prompt);
        frame.prompt->setText(QString::fromLatin1(prompt));
    }
    if (text) {
        QSignalBlocker quiet(frame.edit);
        frame.edit->setText(QString::fromLatin1(text));
    }
    // The core counts the cursor column from the start of the prompt, as
    // all its command-line columns (and it adds the prompt's length to the
    // caret the host posts); the edit holds the text alone.
    if (cursor >= 0)
        frame.edit->setCursorPosition(std::max(0, cursor - int(frame.prompt->text().size())));
    if (focus)
        frame.edit->setFocus();
    if (number >= 0) {
        if (!frame.number) {
            frame.number = new QLabel(frame.command);
            frame.number->setObjectName("KV7NUMBER");
            frame.number->setAlignment(Qt::AlignCenter);
            frame.number->show();
            relayout = true;
        }
        frame.number->setText(QString::number(number));
    }
    if (relayout)
        LayoutCommandWindow();
    frame.message->update();
}

void SetSoftkeys(const std::vector<std::pair<uint8_t, std::string>> &keys)
{
    frame.messageStale = false;
    for (size_t i = 0; i < frame.softkeys.size(); ++i) {
        QPushButton *button = frame.softkeys[i];
        if (i >= keys.size()) {
            button->setText(QString());
            button->setEnabled(false);
            frame.softkeyStates[i] = 0x80;
            continue;
        }
        QString label = QString::fromLatin1(keys[i].second.c_str());
        uint32_t flags = SCREEN_FitSoftkeyLabel(button, &label);
        label.replace("&", "&&"); // shown, not an accelerator
        button->setText(label);
        button->setEnabled((keys[i].first & 0x80) == 0);
        frame.softkeyStates[i] = (keys[i].first & 0x9F) | flags;
    }
    frame.message->update();
}

void SetStatusField(int, int, const char *)
{
    StatusFieldsChanged();
}

void SetFrameTitle(const char *title)
{
    if (frame.window)
        frame.window->setWindowTitle(QString::fromLatin1(title));
}

void SetBusy(bool busy)
{
    frame.busy = busy;
    SetStopToolsEnabled(busy);
    SCREEN_FindDialogBusy(busy);
    frame.window->setCursor(busy ? Qt::WaitCursor : SCREEN_SelectionMode ? Qt::WhatsThisCursor : Qt::ArrowCursor);
}

bool ShowBars(bool toolbar, bool statusBar)
{
    bool changed = frame.toolbar->isVisibleTo(frame.window) != toolbar ||
                   frame.statusBar->isVisibleTo(frame.window) != statusBar;
    if (changed) {
        frame.toolbar->setVisible(toolbar);
        frame.statusBar->setVisible(statusBar);
    }
    return changed;
}

void ForwardNextCharacter()
{
    frame.forwardNext = true;
    frame.edit->setFocus();
}

void PlaceFrame(uint32_t columns, uint32_t lines, int32_t x, int32_t y, uint8_t mode)
{
    QMainWindow *w = frame.window;
    QRect g = w->geometry();
    if (mode & 0x10)
        g.moveLeft(x);
    if (mode & 0x20)
        g.moveTop(y);
    if (mode & 0x40)
        g.setWidth(int(columns * SCREEN_Metrics.medium.width));
    if (mode & 0x80)
        g.setHeight(int(lines * SCREEN_Metrics.medium.height));
    switch (mode & 15) {
    case 1:
        w->showMinimized();
        break;
    case 2:
        w->showMaximized();
        break;
    default:
        w->showNormal();
        w->setGeometry(g);
        if ((mode & 15) == 3)
            w->raise();
        break;
    }
}

// The third word is the number of softkeys the command window shows: the
// core fills that many slots of its softkey bar (and puts "other" into the
// last of them), so the layout comes first.
void ReportScreenSize()
{
    LayoutCommandWindow();
    QSize size = frame.mdi ? frame.mdi->viewport()->size() : QSize();
    SCREEN_PostScreenSize(uint32_t(size.width()), uint32_t(size.height()), uint32_t(frame.visibleSoftkeys));
}

} // namespace screenqt
