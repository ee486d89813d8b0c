// Find, Replace, Find Next and the position commands of the frame
// (qt_find.cpp).
#pragma once

#include <QString>

#include <cstdint>

class QDialog;
class QPlainTextEdit;

namespace screenqt {

// The frame's commands 83, 85, 86 and 92 to 95 (command-selection mode
// posts their help commands 111 to 114 instead); false for any other.
bool SCREEN_FindCommand(uint16_t command);
// 94 opens Find, 95 Replace: the open dialog of the same kind comes to the
// top, one of the other kind is closed first.
void SCREEN_OpenFindReplaceDialog(uint16_t command);
// 92 downwards, 93 upwards, with the dialog's last text and options.
void SCREEN_FindNext(uint16_t command);
// 83 goto selection, 85 store and 86 recall position: a character window's
// position event; an editor window does nothing. Other commands are
// refused with a box.
void SCREEN_PositionCommand(uint16_t command);
// Operation 0 find, 1 replace, 2 replace all with the dialog's texts and
// options: in the edit control when there is one, else the core is told.
void SCREEN_FindReplaceInWindow(int window, QPlainTextEdit *edit, int operation);
// Selects the next match in the edit control (scrolled into view unless
// noScroll); false and the selection unchanged when there is none.
bool SCREEN_EditFindText(QPlainTextEdit *edit, const QString &text, bool down, bool matchCase, bool wholeWord,
                         bool noScroll);
// Every match replaced in one pass and one edit; the selection is put back.
// Returns the number of matches replaced.
int SCREEN_EditReplaceAll(QPlainTextEdit *edit, const QString &text, const QString &with, bool matchCase,
                          bool wholeWord);
// Op 8: busy turns the open dialog's default button off, not busy on again.
void SCREEN_FindDialogBusy(bool busy);
// The open dialog (null when none), and a clean state (tests).
QDialog *SCREEN_FindDialog();
void SCREEN_ResetFindState();

} // namespace screenqt
