// The caret line of a native editor window as the core's input owner: the
// host's edit control reports the caret's line and column (0x6211), the
// window's soft-button row offers the words of the file kind's language at
// the caret, and a soft button puts its word into the line there (op 40:
// the line replaced, the caret moved behind the word).
#pragma once

#include <string>

struct CmdEntry;
struct EditFileKind;
struct WinRecord;

// The longest caret line the host reports; a longer line is cut there.
constexpr int EDIT_NATIVE_LINE_MAX = 4095;

// The window takes typed input as a line of the kind's statements (the
// command language for a kind without statements of its own).
void EDIT_AttachNativeLine(WinRecord *w, const EditFileKind *kind);
void EDIT_DetachNativeLine(WinRecord *w);
// The caret column of the last report (0 the first column), -1 before any.
int EDIT_NativeColumn(const WinRecord *w);
// The line as the core last knew it.
std::string EDIT_NativeLineText(const WinRecord *w);
// The table the window's soft buttons offer.
CmdEntry *EDIT_NativeLineTable(const EditFileKind *kind);
