// Shared inside host/screen/qt/: the frame's widgets and the helpers the
// frame, the child windows and the message loop use of each other.
#pragma once

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>

#include <array>
#include <string>

#include "host/screen/screen.h"

namespace screenqt {

// Sizes of the command window and the softkeys, from the command font.
struct CommandMetrics {
    int lineHeight = 20;   // L: one command-line text row
    int charWidth = 8;     // K
    int fontHeight = 16;   // F
    int softkeyWidth = 64; // S
    int softkeyGap = 2;    // G
    int softkeyHeight = 22; // B
    int WindowHeight() const { return 2 * lineHeight + 13 + softkeyHeight; }
};


// The widgets of the frame. One frame exists while the GUI runs.
struct Frame {
    QMainWindow *window = nullptr;
    QToolBar *toolbar = nullptr;
    QStatusBar *statusBar = nullptr;
    QLabel *statusField = nullptr;
    QMdiArea *mdi = nullptr;
    QWidget *command = nullptr;       // the command window
    QLabel *prompt = nullptr;
    QLineEdit *edit = nullptr;        // the command-line edit
    QLabel *number = nullptr;         // created on first use
    QWidget *message = nullptr;       // the message line
    std::array<QPushButton *, SCREEN_SOFTKEYS> softkeys{};
    std::array<uint32_t, SCREEN_SOFTKEYS> softkeyStates{};
    int visibleSoftkeys = 0;
    CommandMetrics metrics;
    QFont commandFont;
    QFont cellFonts[3];               // medium, small, large
    bool busy = false;
    bool forwardNext = false;
    bool messageStale = false;
    bool startupOver = false;
};
extern Frame frame;

// Creates the frame with its bars, MDI area and command window (not shown).
void CreateFrame();
// Destroys the frame and every window (tests).
void DestroyFrame();
// Places prompt, edit, number field, message line and softkeys.
void LayoutCommandWindow();
// Repaints the message line from the reader's cells.
void UpdateMessageLine();
// The message line's text as shown (trailing blanks cut).
QString MessageLineText();
// Sends the edit's text with a key code and applies what the edit must show.
void SubmitEditLine(uint16_t key);
void ApplyLineResult(const ScreenLineResult &result);

// Child windows of the records.
void ChildCreate(int index);
void ChildClose(int index);
void ChildTitle(int index);
void ChildShow(int index, int state);
void ChildCellsChanged(int index);
// The widget that shows a record's window (null when none).
QWidget *ChildWidget(int index);
// Closes every child window (tests, shutdown).
void CloseAllChildren();
// Posts 0x6210 and 0x621A.
void ReportPlacement();

// Poll ticks counted in the last wait (tests).
uint32_t PollTicksSeen();

// Runs a modal box without exec(): the box is opened and the event loop is
// passed until it is closed. Returns 3 Yes, 2 No, 1 otherwise.
int RunBox(int kind, const char *text, const char *title);

} // namespace screenqt
