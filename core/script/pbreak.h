// PBREAK_: script breakpoints. One global list of records; element 0 is the
// quick slot of the plain PBREAK command, the others are the breakpoints in
// the order they were set. Breakpoints are bound to the line records of the
// frame that was bound last; the run loop asks the hit test before every
// record of the current frame.
//
// The list, binding, hit test and the PBREAK commands live in
// pbreak_commands.cpp; the edit and list dialogs in pbreak_dialogs.cpp.
// Sources: pbreak_commands.cpp, pbreak_dialogs.cpp.
#pragma once

#include "core/interp/ptrvec.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct ScriptFrame;
struct LineRecord;

// Characters of a breakpoint's file name, terminator included.
constexpr size_t PBREAK_FILE_SIZE = 1044;

// Flag word of a breakpoint.
enum : uint32_t {
    PBREAK_F_VALID = 0x00000001,     // has a position and takes part (low byte 1 or 0)
    PBREAK_F_LINE = 0x00000100,      // a line was given
    PBREAK_F_FILE = 0x00000200,      // a file was given
    PBREAK_F_PASSONCE = 0x00010000,  // the next hit at the bound line is passed
    PBREAK_F_COUNT = 0x00020000,     // counts hits, never stops
    PBREAK_F_QUICK = 0x00100000,     // the quick slot ("old mode")
    PBREAK_F_TEMPORARY = 0x00200000, // removed after the next stop
    PBREAK_F_ANYFILE = 0x00800000,   // line breakpoint of every script file
    PBREAK_F_DISABLED = 0x01000000,  // switched off by the user
    PBREAK_F_NOTEXEC = 0x10000000,   // no executable line at or after the line: never hits
};

// Position words: a line, a file, or a line in a file.
constexpr uint32_t PBREAK_AT_LINE = PBREAK_F_LINE | PBREAK_F_VALID;
constexpr uint32_t PBREAK_IN_FILE = PBREAK_F_FILE | PBREAK_F_VALID;
constexpr uint32_t PBREAK_AT_LINE_IN_FILE = PBREAK_F_LINE | PBREAK_F_FILE | PBREAK_F_VALID;

// One breakpoint; zero-filled when created.
struct ScriptBreakpoint : PtrVecItem {
    uint32_t id = 0;       // 1, 2, 3 ... (0 in an empty quick slot)
    uint32_t flags = 0;
    uint32_t line = 0;     // 1-based: the bound line once bound, else the line as set
    char file[PBREAK_FILE_SIZE] = {};  // as the user gave it; '(' starts an embedded script
    uint32_t count = 0;    // hits of a counting breakpoint
    uint32_t setLine = 0;  // line as the user set it
    LineRecord *boundLine = nullptr;
};

// The list; owns its records. Element 0 always exists (the quick slot).
extern PtrVector PBREAK_List;
ScriptBreakpoint *PBREAK_At(uint32_t index);
// Element 0; made when the list is still empty (before the engine's start-up).
ScriptBreakpoint *PBREAK_QuickSlot();

// Revision counters that windows compare with their own copies: added,
// removed or reset; edited or re-bound; enabled, disabled, hit or set up.
extern uint32_t PBREAK_ListRevision;
extern uint32_t PBREAK_PositionRevision;
extern uint32_t PBREAK_StateRevision;

// Adds a breakpoint (frame may be null); null when nothing was added.
ScriptBreakpoint *PBREAK_Add(ScriptFrame *frame, uint32_t flags, uint32_t line, const char *file);
// Changes the breakpoint with the id; a count below 0 keeps the hit count.
ScriptBreakpoint *PBREAK_Edit(ScriptFrame *frame, uint32_t id, uint32_t flags, uint32_t line, const char *file,
                              int64_t count);
// Removes the breakpoints that match; a mask without the valid bit resets.
void PBREAK_Delete(uint32_t mask, uint32_t line, const char *file);
void PBREAK_EnableDisable(bool enable, uint32_t mask, uint32_t line, const char *file);
// Deletes all, restarts the ids at 1, halt state 0.
void PBREAK_Reset();
// Removes every breakpoint with the flag (the quick slot is cleared instead).
void PBREAK_RemoveByFlag(uint32_t flag);
// Binds every breakpoint to the frame's line records.
void PBREAK_BindFrame(ScriptFrame *frame);
// Binds again when the frame's line records are not the ones bound last
// (a frame was pushed or popped).
void PBREAK_FollowFrame(ScriptFrame *frame);
// The line records bound last (frame pushes and pops compare them before
// they call PBREAK_FollowFrame).
extern const LineRecord *PBREAK_BoundLines;
// Before each record of the frame: true when the script is to stop here.
// The breakpoints are found through the record (an index of the bound
// frame's lines, built again after a change of the list or a binding).
bool PBREAK_HitTest(ScriptFrame *frame);
// The same answer from a walk over the whole list (the reference the index
// is tested against).
bool PBREAK_HitTestWalk(ScriptFrame *frame);
// The stopping breakpoints at the frame's current line are passed once.
void PBREAK_SkipOnceAtCurrentLine(ScriptFrame *frame);
// The first breakpoint bound to the statement of a line (0-based index):
// back over continuation lines, forward over lines without a statement.
ScriptBreakpoint *PBREAK_FindAtLine(const ScriptFrame *frame, uint32_t index);
// Cells of the listing's breakpoint column.
enum : uint16_t {
    PBREAK_MARK_INACTIVE = 0x0C11,  // DISabled, not executable, or breakpoints off in the frame
    PBREAK_MARK_NORMAL = 0x0C12,
    PBREAK_MARK_COUNT = 0x0C13,
};
// The first breakpoint bound to exactly that line, with its cell (marker
// may be null).
ScriptBreakpoint *PBREAK_FindAtLineMarker(const ScriptFrame *frame, uint32_t index, uint16_t *marker);
// The PBREAK.Set command that sets the breakpoint again; "" for one that is
// invalid or TEMPORARY.
std::string PBREAK_FormatSetCommand(const ScriptBreakpoint *bp);
// Setup flag 0 AllBpOff, 1 EMBedded.
uint8_t PBREAK_GetSetupFlag(int index);
// 0 running, 1 stopped at a breakpoint, 2 halted by PBREAK.HALT.
uint32_t PBREAK_GetHaltState();
void PBREAK_SetHaltState(uint32_t state);
// The engine's run state changed (windows redraw on the state revision).
void PBREAK_NotifyStateChange();
// When halted, the next script statement is taken in single step.
void PBREAK_StepIfHalted();
