// The GUI side of the host: starting the application and the frame, one pass
// of the message loop at a time (processEvents in slices of the poll period;
// nothing runs a loop of its own), the poll and input timers, and the modal
// message boxes, which are opened and passed through the same loop.
#include "host/screen/qt/qt_print.h"
#include "host/screen/qt/qt_icons.h"
#include "host/screen/qt/qt_internal.h"
#include "host/screen/file_dialog_rules.h"
#include "host/platform/platform.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QWindow>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace screenqt {

void SetCommandLine(const char *prompt, const char *text, int cursor, bool focus, int number);
void SetSoftkeys(const std::vector<std::pair<uint8_t, std::string>> &keys);
void SetStatusField(int field, int attribute, const char *text);
void SetFrameTitle(const char *title);
void SetBusy(bool busy);
bool ShowBars(bool toolbar, bool statusBar);
void ForwardNextCharacter();
void PlaceFrame(uint32_t columns, uint32_t lines, int32_t x, int32_t y, uint8_t mode);
bool DisplayServerReachable(std::string *reason);
void ReportScreenSize();

namespace {

constexpr uint32_t kMaxPollPeriod = 100; // ms: the longest slice of a wait
constexpr int kInputTimerMs = 20;

// The message loop's state.
struct LoopState {
    uint32_t pollPeriod = kMaxPollPeriod;
    uint32_t pollTarget = 1;
    uint32_t pollTicks = 0;
    bool waiting = false;
    bool inputArrived = false;
    bool dispatchEnabled = true;
};
LoopState loop;
// Never destroyed: the process ends through exit() from inside the core's
// loop, with widgets alive, and tearing the toolkit down there is unsafe.
QApplication *application = nullptr;
QTimer *pollTimer = nullptr;
QTimer *inputTimer = nullptr;

int argcKept = 1;
char programName[] = "kv7";
char *argvKept[] = {programName, nullptr};

QMessageBox::Icon IconFor(int kind)
{
    switch (kind) {
    case 3:
    case 6:
        return QMessageBox::Question;
    case 9:
        return QMessageBox::Information;
    case BOX_ERROR:
        return QMessageBox::Critical;
    default:
        return QMessageBox::Warning;
    }
}

void BeginWait()
{
    loop.waiting = true;
    loop.pollTicks = 0;
    if (!pollTimer->isActive())
        pollTimer->start(int(loop.pollPeriod));
}

void EndWait()
{
    pollTimer->stop();
    loop.waiting = false;
}

bool PassOver(uint32_t timeout)
{
    return timeout == 0 || !pollTimer->isActive() || loop.pollTicks >= loop.pollTarget || HOST_CoreInputPending() ||
           loop.inputArrived || SCREEN_WorkPending() || HOST_RclDataPending();
}

// Passes the event loop until a modal box or dialog is closed, sleeping
// until the next event. SIGTERM and SIGINT close it the way the user would
// (its escape button, else Cancel); the close request stays pending, so the
// program then ends as after closing the box by hand.
void WaitUntilClosed(const QPointer<QDialog> &dialog)
{
    auto closeOnRequest = [dialog] {
        if (!PLAT_CloseRequestPending() || !dialog)
            return;
        dialog->close();
        if (dialog && dialog->isVisible())
            dialog->reject();
    };
    std::unique_ptr<QSocketNotifier> notifier;
    if (PLAT_CloseRequestFd() >= 0) {
        notifier = std::make_unique<QSocketNotifier>(PLAT_CloseRequestFd(), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, closeOnRequest);
    }
    closeOnRequest(); // a request that came before the box
    while (dialog && dialog->isVisible())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
}

// ---- Host services -----------------------------------------------------------

bool Start(int argc, char **argv)
{
    std::string reason;
    if (!DisplayServerReachable(&reason)) {
        std::fprintf(stderr, "kv7: %s: running headless\n", reason.c_str());
        return false;
    }
    if (!application) {
        if (argc > 0 && argv) {
            argcKept = 1;
            argvKept[0] = argv[0];
        }
        application = new QApplication(argcKept, argvKept);
    }
    SCREEN_InstallBackend(nullptr);
    SCREEN_StartFrame();
    return true;
}

// The remote servers' sockets end a wait when they become readable. A
// notifier fires once per wait: what the socket holds is read by the core.
std::vector<std::unique_ptr<QSocketNotifier>> WatchServerSockets()
{
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
    int fds[PLAT_MAX_WAIT_SOCKETS];
    int n = PLAT_WaitSocketList(fds, PLAT_MAX_WAIT_SOCKETS);
    for (int i = 0; i < n; ++i) {
        auto notifier = std::make_unique<QSocketNotifier>(fds[i], QSocketNotifier::Read);
        QSocketNotifier *raw = notifier.get();
        QObject::connect(raw, &QSocketNotifier::activated, [raw] {
            raw->setEnabled(false);
            loop.inputArrived = true;
        });
        notifiers.push_back(std::move(notifier));
    }
    return notifiers;
}

void MessageLoopWait(uint32_t timeout)
{
    if (timeout != 0) {
        ScreenPollSlices slices = SCREEN_SlicePollWait(timeout);
        loop.pollPeriod = slices.period;
        loop.pollTarget = slices.target;
    }
    inputTimer->stop();
    SCREEN_RunPendingWork();
    BeginWait();
    loop.inputArrived = false;
    auto watched = WatchServerSockets();
    do {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
        if (loop.waiting && HOST_CoreWaiting != 0 && SCREEN_Ring.read != SCREEN_Ring.write)
            SCREEN_RunPendingWork();
    } while (!PassOver(timeout));
    DeleteRetiredWidgets(); // nothing paints here
    EndWait();
}

void MessageLoopPoll()
{
    inputTimer->stop();
    bool began = !loop.waiting;
    if (began) {
        loop.waiting = true;
        loop.pollTicks = 0;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (HOST_CoreWaiting != 0 && SCREEN_Ring.read != SCREEN_Ring.write)
        SCREEN_RunPendingWork();
    if (began)
        EndWait();
    inputTimer->stop();
}

void StartInputTimer()
{
    if (!inputTimer->isActive())
        inputTimer->start(kInputTimerMs);
}

bool GuiInputQueued()
{
    return false; // the toolkit offers no look into its queue by kind
}

void WarningBox(const char *text)
{
    if (frame.window)
        QApplication::alert(frame.window);
    RunBox(7, text, SCREEN_Settings.title.c_str());
}

bool AskYesNo(const char *text)
{
    loop.dispatchEnabled = false;
    SCREEN_SetEventQueueMode(ScreenQueueMode::Queue);
    int answer = RunBox(6, text, SCREEN_Settings.title.c_str());
    SCREEN_SetEventQueueMode(ScreenQueueMode::Flush);
    loop.dispatchEnabled = true;
    return answer == 3;
}

// The box of a start that failed: OK and Cancel renamed by the captions
// "Help..." and "Close", Close the default; true for "Help...".
bool FatalBox(const char *text)
{
    if (frame.window)
        QApplication::alert(frame.window);
    if (SCREEN_BoxHook)
        return SCREEN_BoxHook(BOX_FATAL, text, SCREEN_Settings.title.c_str()) == 3;
    if (!qApp)
        return false;
    const char *captions[3] = {"Help...", "Close", nullptr};
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Critical, QString::fromLatin1(SCREEN_Settings.title.c_str()),
                                                QString::fromLatin1(text), QMessageBox::Ok | QMessageBox::Cancel,
                                                frame.window);
    const unsigned present = 1u << SCREEN_BUTTON_OK | 1u << SCREEN_BUTTON_CANCEL;
    const struct {
        QMessageBox::StandardButton qt;
        int number;
    } buttons[] = {{QMessageBox::Ok, SCREEN_BUTTON_OK}, {QMessageBox::Cancel, SCREEN_BUTTON_CANCEL}};
    int helpButton = 0;
    for (const auto &b : buttons) {
        int caption = SCREEN_BoxCaptionFor(b.number, present);
        const char *textOf = caption >= 1 ? captions[caption - 1] : nullptr;
        if (textOf != nullptr && textOf[0] != '\0')
            box->button(b.qt)->setText(textOf);
        if (caption == 1)
            helpButton = b.number;
    }
    box->setDefaultButton(QMessageBox::Cancel);
    box->setEscapeButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->open();
    WaitUntilClosed(QPointer<QDialog>(box.data()));
    bool help = false;
    if (box) {
        QMessageBox::StandardButton picked = box->standardButton(box->clickedButton());
        help = helpButton == SCREEN_BUTTON_OK && picked == QMessageBox::Ok;
        delete box;
    }
    return help;
}

const ScreenGuiServices qtGui = {
    .start = Start,                     // before the drivers start
    .messageLoopWait = MessageLoopWait, // the core waits for input
    .messageLoopPoll = MessageLoopPoll, // the core drains what is queued
    .startInputTimer = StartInputTimer, // input reached the core with updates pending
    .guiInputQueued = GuiInputQueued,
    .warningBox = WarningBox,
    .askYesNo = AskYesNo,
    .fatalBox = FatalBox,
};

// ---- Backend slots that need the application --------------------------------------

int MessageBox(int kind, const char *text, const char *title)
{
    return RunBox(kind, text, title);
}

void SetClipboard(const std::string &text)
{
    QGuiApplication::clipboard()->setText(QString::fromLatin1(text.c_str()));
}

std::string ClipboardText()
{
    return QGuiApplication::clipboard()->text().toLatin1().toStdString();
}

// Opens a dialog and passes the event loop until it is closed.
int RunDialog(QDialog *dialog)
{
    QPointer<QDialog> kept = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    WaitUntilClosed(kept);
    return kept ? kept->result() : QDialog::Rejected;
}

// The folder browser's status line under the dialog: the path the dialog
// would answer now (the folder selected, else the folder shown).
void AddFolderStatusLine(QFileDialog *dialog, const QString &start)
{
    auto *grid = qobject_cast<QGridLayout *>(dialog->layout());
    if (grid == nullptr)
        return;
    auto *status = new QLabel(dialog);
    status->setObjectName("KV7FOLDERSTATUS");
    status->setTextFormat(Qt::PlainText);
    status->setText(start);
    grid->addWidget(status, grid->rowCount(), 0, 1, grid->columnCount());
    auto show = [status, dialog] {
        QStringList chosen = dialog->selectedFiles();
        status->setText(chosen.isEmpty() ? dialog->directory().absolutePath() : chosen.front());
    };
    QObject::connect(dialog, &QFileDialog::currentChanged, status, show);
    QObject::connect(dialog, &QFileDialog::directoryEntered, status, show);
    if (auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit"))
        QObject::connect(edit, &QLineEdit::textChanged, status, show);
}

bool RunChooser(int kind, const ScreenDialogPath &place, const std::string &title, const std::string &extension,
                uint8_t colour, std::string *result)
{
    if (SCREEN_ChooserHook)
        return SCREEN_ChooserHook(kind, place, title, extension, colour, result);
    result->clear();
    if (kind == 4) {
        // Colour index, then red, green and blue as u32 each.
        const ScreenPaletteEntry &start = SCREEN_Settings.palette[colour < 104 ? colour : 0];
        QColorDialog dialog(QColor(start.colour & 0xFF, (start.colour >> 8) & 0xFF, (start.colour >> 16) & 0xFF),
                            frame.window);
        if (RunDialog(&dialog) != QDialog::Accepted)
            return false;
        QColor chosen = dialog.currentColor();
        uint8_t bytes[13] = {colour};
        HOST_PutU32(bytes + 1, uint32_t(chosen.red()));
        HOST_PutU32(bytes + 5, uint32_t(chosen.green()));
        HOST_PutU32(bytes + 9, uint32_t(chosen.blue()));
        result->assign(reinterpret_cast<const char *>(bytes), sizeof bytes);
        return true;
    }
    QFileDialog dialog(frame.window, QString::fromStdString(title), QFile::decodeName(place.directory.c_str()));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (kind == 8) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        AddFolderStatusLine(&dialog, QFile::decodeName(place.directory.c_str()));
        if (RunDialog(&dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            *result = QFile::encodeName(dialog.selectedFiles().front()).toStdString();
        return true;
    }
    // The filters show their labels; the pattern Qt filters by follows in
    // parentheses and is hidden ("All files (*.*)" lists names without a dot).
    std::vector<ScreenFileFilter> filters =
        SCREEN_FileDialogFilters(place.file, SCREEN_Pending.modalFilterExtension, extension);
    QStringList names;
    for (const ScreenFileFilter &f : filters)
        names << QString::fromStdString(f.label + " (" + f.pattern + ")");
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(names);
    dialog.selectNameFilter(names.front());
    switch (kind) {
    case 2:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.selectFile(QFile::decodeName(place.file.c_str()));
        break;
    case 11:
        dialog.setFileMode(QFileDialog::AnyFile);
        break;
    case 18:
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setLabelText(QFileDialog::Accept, "OK");
        if (!place.file.empty())
            dialog.selectFile(QFile::decodeName(place.file.c_str()));
        break;
    default:
        dialog.setFileMode(QFileDialog::ExistingFile);
        break;
    }
    for (;;) {
        if (RunDialog(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return true;
        std::string chosen = QFile::encodeName(dialog.selectedFiles().front()).toStdString();
        if (kind == 2) {
            // With the details hidden the toolkit names the filter by its
            // label alone.
            QString picked = dialog.selectedNameFilter();
            for (size_t i = 0; i < filters.size(); ++i)
                if (picked == names[qsizetype(i)] || picked == QString::fromStdString(filters[i].label)) {
                    chosen = SCREEN_AddFilterExtension(chosen, filters[i].pattern);
                    break;
                }
        }
        if (kind == 11 && !QFileInfo::exists(QFile::decodeName(chosen.c_str()))) {
            // Open or create: a file that is not there is created only when
            // the user says so; No goes back to the dialog.
            QString question = QString("%1 does not exist.\nCreate the file?").arg(QFile::decodeName(chosen.c_str()));
            QMessageBox ask(QMessageBox::Question, dialog.windowTitle(), question,
                            QMessageBox::Yes | QMessageBox::No, frame.window);
            RunDialog(&ask);
            if (ask.standardButton(ask.clickedButton()) != QMessageBox::Yes)
                continue;
        }
        *result = chosen;
        return true;
    }
}

const ScreenBackend qtBackend = {
    .createWindow = ChildCreate,              // op 30, after the record is filled
    .closeWindow = ChildClose,                // op 35, before the record is cleared
    .setWindowTitle = ChildTitle,             // op 44
    .showWindow = ChildShow,                  // op 47
    .cellsChanged = ChildCellsChanged,        // ops 31, 37: the reader's grid changed
    .setCommandLine = SetCommandLine,         // op 36
    .setSoftkeys = SetSoftkeys,               // op 32
    .setStatusField = SetStatusField,         // ops 21, 254, 255
    .setFrameTitle = SetFrameTitle,           // op 56, TITLE=
    .placeFrame = PlaceFrame,                 // op 17
    .setBusy = SetBusy,                       // op 8
    .windowParts = ChildParts,                // ops 33, 34, 62, 77
    .showBars = ShowBars,                     // op 53
    .forwardNextCharacter = ForwardNextCharacter, // op 42
    .messageBox = MessageBox,                 // boxes of the driver and of op 22
    .setClipboard = SetClipboard,             // ops 46, 59
    .clipboardText = ClipboardText,           // ops 54, 80
    .runChooser = RunChooser,                 // op 22 files, folders, colours
    .requestScreenshot = SCREEN_RequestScreenshot, // op 22 kind 10
    .runPrintDialog = QT_RunPrintDialog,      // op 22 kind 5
    .reportPlacement = ReportPlacement,       // op 43
    .reportScreenSize = ReportScreenSize,     // ops 38, 53 after the packet
    .placeInlineEdit = ChildPlaceInlineEdit,  // op 41
    .menuDefinition = ApplyMenuDefinition,    // ops 20, 0x34
    .dialogElements = DialogElements,         // op 49
    .dialogChanges = DialogChanges,           // op 50
    .buttonRow = ChildButtonRow,              // op 39
    .softButtons = ChildSoftButtons,          // op 45
    .cellTooltip = ChildCellTooltip,          // op 68
    .startTextDrag = StartTextDrag,           // op 51, from the pending work
    .attention = FrameAttention,              // op 60
    .recentCommands = SetRecentCommands,      // op 66
    .popupText = ShowPopupText,               // op 72
    .editControl = EditorOp,                  // op 40 on an editor window
    .sendEditText = EditorSendText,           // op 40 sub-code 16, from the pending work
    .editTabWidth = EditorTabWidth,           // op 64
};

// A window of another program that op 58 named, kept while the value
// stays; the display server tells its place.
struct ForeignOwner {
    uint32_t value = 0;
    QWindow *window = nullptr;
};
ForeignOwner foreignOwner;

QWindow *ForeignOwnerWindow()
{
    if (foreignOwner.value != SCREEN_BoxOwner) {
        delete foreignOwner.window;
        foreignOwner = ForeignOwner{SCREEN_BoxOwner, nullptr};
        // Only a display server has windows of other programs.
        if (SCREEN_BoxOwner != 0 && QGuiApplication::platformName() == "xcb")
            foreignOwner.window = QWindow::fromWinId(WId(SCREEN_BoxOwner));
    }
    return foreignOwner.window;
}

} // namespace

QWidget *BoxOwner()
{
    if (SCREEN_BoxOwner != 0)
        if (QWidget *w = QWidget::find(WId(SCREEN_BoxOwner)))
            return w->window();
    return frame.window;
}

void CentreBox(QWidget *box)
{
    if (box == nullptr)
        return;
    QRect area;
    bool ours = SCREEN_BoxOwner == 0 || QWidget::find(WId(SCREEN_BoxOwner)) != nullptr;
    if (!ours) {
        QWindow *foreign = ForeignOwnerWindow();
        if (foreign == nullptr || (foreign->windowStates() & Qt::WindowMinimized))
            return; // the toolkit's own place
        if (box->windowHandle() != nullptr)
            box->windowHandle()->setTransientParent(foreign);
        area = foreign->frameGeometry();
    } else {
        QWidget *owner = BoxOwner();
        if (owner == nullptr || owner->isMinimized())
            return;
        area = owner->frameGeometry();
    }
    if (!area.isValid())
        return;
    QSize size = box->frameGeometry().size();
    box->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

int RunModalDialog(QDialog *dialog)
{
    return RunDialog(dialog);
}

uint32_t PollTicksSeen()
{
    return loop.pollTicks;
}

int RunBox(int kind, const char *text, const char *title)
{
    if (SCREEN_BoxHook)
        return SCREEN_BoxHook(kind, text, title);
    if (!application)
        return 1;
    return ShowBox(kind, text, title);
}

int ShowBox(int kind, const char *text, const char *title)
{
    const bool help = (kind & SCREEN_BOX_HELP) != 0;
    kind &= ~SCREEN_BOX_HELP;
    QWidget *owner = BoxOwner();
    QPointer<QMessageBox> box = new QMessageBox(IconFor(kind), QString::fromLatin1(title), QString::fromLatin1(text),
                                                QMessageBox::NoButton, owner);
    switch (kind) {
    case 3:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel |
                                (help ? QMessageBox::Help : QMessageBox::NoButton));
        break;
    case 6:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | (help ? QMessageBox::Help : QMessageBox::NoButton));
        box->setDefaultButton(QMessageBox::No);
        break;
    default:
        box->setStandardButtons(QMessageBox::Ok);
        if (kind == BOX_ERROR)
            box->button(QMessageBox::Ok)->setText("Ok");
        break;
    }
    // F1 in a question is its Help button: the core opens the question's
    // topic and asks again.
    if (QAbstractButton *helpButton = box->button(QMessageBox::Help)) {
        auto *f1 = new QShortcut(QKeySequence::HelpContents, box);
        QObject::connect(f1, &QShortcut::activated, helpButton, &QAbstractButton::click);
    }
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->open();
    CentreBox(box);
    WaitUntilClosed(QPointer<QDialog>(box.data()));
    int result = 1;
    if (box) {
        QMessageBox::StandardButton b = box->standardButton(box->clickedButton());
        result = b == QMessageBox::Yes ? 3 : b == QMessageBox::No ? 2 : b == QMessageBox::Help ? 4 : 1;
        delete box;
    }
    return result;
}

} // namespace screenqt

void SCREEN_InstallQt()
{
    SCREEN_Gui = &screenqt::qtGui;
}

// The entry the program looks up by name when it loads the frame as a
// module (host/main.cpp).
extern "C" void SCREEN_InstallQtModule()
{
    SCREEN_InstallQt();
}

void SCREEN_StartFrame()
{
    using namespace screenqt;
    // Owner-drawn menu items show their pictures from the icon set.
    MenuItemIconHook = DrawMenuItemIcon;
    if (!pollTimer) {
        pollTimer = new QTimer;
        QObject::connect(pollTimer, &QTimer::timeout, [] {
            if (loop.dispatchEnabled)
                ++loop.pollTicks;
        });
        inputTimer = new QTimer;
        inputTimer->setSingleShot(true);
        QObject::connect(inputTimer, &QTimer::timeout, [] {
            if (loop.dispatchEnabled)
                loop.inputArrived = true;
        });
    }
    if (!frame.window)
        CreateFrame();
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        SCREEN_Metrics.screenWidth = uint32_t(area.width());
        SCREEN_Metrics.screenHeight = uint32_t(area.height());
    }
    SCREEN_InstallBackend(&qtBackend);
    if (!SCREEN_Settings.frameHidden) {
        if (SCREEN_Settings.frameState & 1)
            frame.window->showMinimized();
        else if (SCREEN_Settings.frameState & 2)
            frame.window->showMaximized();
        else
            frame.window->show();
        // The command line takes the keyboard from the start, also where no
        // window manager hands the focus to a new window.
        frame.window->activateWindow();
    }
}

void SCREEN_StopFrame()
{
    SCREEN_InstallBackend(nullptr);
    screenqt::DestroyFrame();
}

// The font configuration library keeps a cache for the life of the process
// that leak checking of sanitizer builds reports at exit; it is not ours.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
