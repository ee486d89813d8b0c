// The display-protocol interpreter. A packet is copied into the work area
// and read by the shared protocol reader, which checks every length and
// count against the packet and applies the cell streams to its per-window
// grids; this file then carries the ops out one after another. An op the
// reader does not know is either one the host answers itself (the common
// driver codes in first place, the status texts 254 and 255, the quiet ops),
// a retired op (the program ends), or a malformed packet, which is refused:
// nothing after the bad op is looked at.
#include "host/screen/icons.h"
#include "host/screen/screen.h"
#include "host/screen/reader/display_reader.h"
#include "help/host/pdf_viewer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using screen::ReadOp;

std::array<uint8_t, SCREEN_WORK_AREA> workArea;

// The driver's reader takes the coding of graphic cells from their attributes.
screen::DisplayReader MakeReader()
{
    screen::DisplayReader r;
    r.attributeCoding = SCREEN_GraphicCoding;
    return r;
}
screen::DisplayReader reader = MakeReader();

// The host's clipboard store for ops 59 and 80.
std::string clipboardStore;
bool clipboardLoaded = false;

// Replies never carry more than the smallest reply area a caller gives.
constexpr size_t kReplyDataLimit = 4092;
constexpr size_t kPasteLimit = 4095;
constexpr int kBoxWarning = 7;

enum class Flow { Next, End, Answer };

void ReplyEmpty(uint8_t *reply)
{
    if (reply)
        HOST_PutU16(reply, 0);
}

const ScreenBackend &B() { return SCREEN_Backend(); }

uint32_t Num(const ReadOp &op, size_t i)
{
    return i < op.numbers.size() ? op.numbers[i] : 0;
}

std::string Txt(const ReadOp &op, size_t i)
{
    return i < op.texts.size() ? op.texts[i] : std::string();
}

bool ValidWindow(int window)
{
    return window >= 0 && window < SCREEN_WINDOW_RECORDS;
}

// ---- Window ops -----------------------------------------------------------------

void WindowParts(int window, uint32_t parts)
{
    if (parts && B().windowParts)
        B().windowParts(window, parts);
}

// The cell size must be one of the three presets: 0 medium, 1 small, 2 large.
int PresetFor(uint32_t width, uint32_t height)
{
    const ScreenFontMetrics &m = SCREEN_Metrics;
    if (width == m.medium.width && height == m.medium.height)
        return 0;
    if (width == m.small.width && height == m.small.height)
        return 1;
    if (width == m.large.width && height == m.large.height)
        return 2;
    return -1;
}

Flow CreateWindow(const ReadOp &op, uint8_t *)
{
    if (!ValidWindow(op.window)) {
        if (B().messageBox)
            B().messageBox(kBoxWarning, "FATAL window create error", SCREEN_Settings.title.c_str());
        return Flow::End;
    }
    if (SCREEN_Windows[size_t(op.window)].live && B().closeWindow)
        B().closeWindow(op.window);
    ScreenWinRecord r;
    uint32_t state = Num(op, 0);
    r.kindFlags = Num(op, 2);
    r.dropTarget = Num(op, 3);
    r.option = Num(op, 4);
    r.scrollOptions = Num(op, 5);
    r.placement = Num(op, 6);
    r.cellWidth = Num(op, 7);
    r.cellHeight = Num(op, 8);
    r.columns = Num(op, 9);
    r.lines = Num(op, 10);
    r.scaleH = Num(op, 11) != 0;
    r.scaleV = Num(op, 12) != 0;
    r.x = int16_t(Num(op, 13));
    r.y = int16_t(Num(op, 14));
    r.widthCells = Num(op, 15);
    r.heightCells = Num(op, 16);
    bool header = (r.kindFlags & SCREEN_KIND_HEADER) != 0;
    r.headerLines = header ? Num(op, 19) : 0;
    r.buttonRow = Num(op, header ? 20 : 19);
    r.hidden = (state & 1) != 0;
    r.showState = (state & 4) ? 2 : (state & 2) ? 1 : 0;
    r.windowClass = SCREEN_ClassForKind(r.kindFlags);
    r.mdiChild = SCREEN_IsMdiChild(r.kindFlags);
    // An icon byte 255 puts the icon's name before the title.
    bool iconNamed = Num(op, 1) == 255 && op.texts.size() > 1;
    if (iconNamed)
        r.iconText = Txt(op, 0);
    else if (Num(op, 1) >= 1 && Num(op, 1) <= SCREEN_ICON_COUNT)
        r.iconText = std::string(":") + SCREEN_IconTable[Num(op, 1) - 1].name;   // byte n: entry n - 1
    r.title = SCREEN_WindowTitle(Txt(op, iconNamed ? 1 : 0));
    r.fontPreset = PresetFor(r.cellWidth, r.cellHeight);
    if (r.fontPreset < 0 && r.windowClass != ScreenWindowClass::Dialog && B().messageBox)
        B().messageBox(kBoxWarning, "FATAL window create error - invalid fontsize parameter!",
                       SCREEN_Settings.title.c_str());
    r.leftOffset = Num(op, 17) * r.cellWidth;
    r.topOffset = Num(op, 18) * r.cellHeight;
    r.live = true;
    SCREEN_Windows[size_t(op.window)] = r;
    reader.ForgetWindow(op.window);
    if (B().createWindow)
        B().createWindow(op.window);
    return Flow::End;
}

Flow CloseWindow(const ReadOp &op, uint8_t *)
{
    if (!ValidWindow(op.window))
        return Flow::End;
    ScreenWinRecord &r = SCREEN_Windows[size_t(op.window)];
    if (r.live && B().closeWindow)
        B().closeWindow(op.window);
    r = ScreenWinRecord{};
    reader.ForgetWindow(op.window);
    SCREEN_Pending.focusCommandLine = true;
    return Flow::End;
}

Flow SetWindowTitle(const ReadOp &op, uint8_t *)
{
    if (!ValidWindow(op.window) || !SCREEN_Windows[size_t(op.window)].live)
        return Flow::Next;
    ScreenWinRecord &r = SCREEN_Windows[size_t(op.window)];
    uint32_t flags = Num(op, 0);
    std::string title = (flags & 0x80) ? SCREEN_WindowTitle(Txt(op, 0)) : r.title;
    bool bracketed = !title.empty() && title.front() == '[';
    if ((flags & 4) && !bracketed)
        title = "[" + title + "]";
    else if (!(flags & 4) && bracketed)
        title = title.size() >= 2 ? title.substr(1, title.size() - 2) : std::string();
    r.title = title.substr(0, SCREEN_WINDOW_TITLE_LIMIT);
    r.titleState = flags & 0x7F;
    if (B().setWindowTitle)
        B().setWindowTitle(op.window);
    return Flow::Next;
}

Flow ShowWindowState(const ReadOp &op, uint8_t *)
{
    if (!ValidWindow(op.window) || !SCREEN_Windows[size_t(op.window)].live)
        return Flow::End;
    ScreenWinRecord &r = SCREEN_Windows[size_t(op.window)];
    int state = int(Num(op, 0));
    r.hidden = state == 0;
    if (state == 3) {
        r.columns = Num(op, 1);
        r.lines = Num(op, 2);
        r.widthCells = r.columns;
        r.heightCells = r.lines;
    }
    if (B().showWindow)
        B().showWindow(op.window, state);
    return Flow::End;
}

Flow SetContentOffsets(const ReadOp &op, uint8_t *)
{
    if (!ValidWindow(op.window))
        return Flow::Next;
    ScreenWinRecord &r = SCREEN_Windows[size_t(op.window)];
    uint32_t flags = Num(op, 0);
    size_t at = 1;
    if (flags & 1)
        r.leftOffset = Num(op, at++) * r.cellWidth;
    if (flags & 2)
        r.topOffset = Num(op, at) * r.cellHeight;
    // Flag 4, the text cursor: the reader keeps it with the window's grid.
    uint32_t parts = 0;
    if ((flags & 3) != 0)
        parts |= SCREEN_PART_OFFSETS;
    if ((flags & 4) != 0 && r.live)
        parts |= SCREEN_PART_CURSOR;
    WindowParts(op.window, parts);
    return Flow::Next;
}

// Op 33: one scroll bar's state, and the drag handles' look when the flags
// carry it. A bar with nothing to scroll shows its whole range as one page.
Flow SetScrollState(const ReadOp &op, uint8_t *)
{
    if (!ValidWindow(op.window) || !SCREEN_Windows[size_t(op.window)].live)
        return Flow::Next;
    ScreenWinRecord &r = SCREEN_Windows[size_t(op.window)];
    uint32_t changed = 0;
    uint32_t flags = Num(op, 0);
    size_t at = 1;
    if (flags & 0x20) {
        uint32_t mode = flags & 0x0F;
        if (mode != r.dragMode)
            changed |= SCREEN_PART_DRAG_MODE;
        r.dragMode = mode;
        flags = Num(op, at++);
    }
    ScreenScrollState &bar = r.bars[(flags & 1) ? 0 : 1];
    uint32_t options = r.scrollOptions;
    if (flags & 0x80) {
        bar = ScreenScrollState{};
        if (r.kindFlags & SCREEN_KIND_EMPTY_SCROLL)
            options &= ~flags;
    } else {
        options |= flags;
        if (flags & 0x40) {
            bar = ScreenScrollState{.maximum = 999, .position = 333, .page = 333};
        } else {
            uint32_t range = Num(op, at);
            bar = ScreenScrollState{.maximum = range ? range - 1 : 0, .position = Num(op, at + 1),
                                    .page = Num(op, at + 2)};
        }
    }
    // Only the bits of the two bars and their buttons lay the window out anew.
    if ((options ^ r.scrollOptions) & 0x0F)
        changed |= SCREEN_PART_LAYOUT;
    r.scrollOptions = options;
    WindowParts(op.window, changed | SCREEN_PART_BARS);
    return Flow::Next;
}

// Op 62: the column markers, at most SCREEN_COLUMN_MARKERS of them.
Flow SetColumnMarkers(const ReadOp &op, uint8_t *)
{
    if (!ValidWindow(op.window) || !SCREEN_Windows[size_t(op.window)].live)
        return Flow::Next;
    ScreenWinRecord &r = SCREEN_Windows[size_t(op.window)];
    size_t n = std::min(op.numbers.size(), size_t(SCREEN_COLUMN_MARKERS));
    r.columnMarkers.assign(op.numbers.begin(), op.numbers.begin() + ptrdiff_t(n));
    WindowParts(op.window, SCREEN_PART_MARKERS);
    return Flow::Next;
}

// Op 41: the in-window edit field shown at a cell (width 0: to the right
// edge) with a text, or hidden and emptied.
Flow PlaceInlineEdit(const ReadOp &op, uint8_t *)
{
    if (!ValidWindow(op.window) || !SCREEN_Windows[size_t(op.window)].live)
        return Flow::End;
    bool show = Num(op, 0) != 0;
    if (B().placeInlineEdit)
        B().placeInlineEdit(op.window, show, int(Num(op, 1)), int(Num(op, 2)), int(Num(op, 3)),
                            show ? Txt(op, 0) : std::string());
    return Flow::End;
}

// Op 69: how code faces show their bytes.
Flow CharOptions(const ReadOp &op, uint8_t *)
{
    SCREEN_DisplayCharOptions = uint8_t(Num(op, 0));
    return Flow::End;
}

// Op 67: the window's colour table for indexed graphic cells.
Flow SetColourTable(const ReadOp &op, uint8_t *)
{
    if (!ValidWindow(op.window) || !SCREEN_Windows[size_t(op.window)].live)
        return Flow::Next;
    std::vector<uint32_t> &table = SCREEN_Windows[size_t(op.window)].colourTable;
    table.assign(op.numbers.size() / 3, 0);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = Num(op, 3 * i) | Num(op, 3 * i + 1) << 8 | Num(op, 3 * i + 2) << 16;
    return Flow::Next;
}

// Op 77: the scale strip's marker value and header text.
Flow SetWindowMarker(const ReadOp &op, uint8_t *)
{
    if (!ValidWindow(op.window) || !SCREEN_Windows[size_t(op.window)].live)
        return Flow::Next;
    ScreenWinRecord &r = SCREEN_Windows[size_t(op.window)];
    uint32_t mark = Num(op, 0);
    r.marker = mark == 255 ? -1 : mark == 254 ? -2 : int32_t(mark);
    r.markerText = Txt(op, 0).substr(0, SCREEN_MARKER_TEXT_LIMIT);
    WindowParts(op.window, SCREEN_PART_SCALE);
    return Flow::Next;
}

Flow Cells(const ReadOp &op, uint8_t *)
{
    if (B().cellsChanged)
        B().cellsChanged(op.window);
    return Flow::Next;
}

Flow MessageLine(const ReadOp &, uint8_t *)
{
    if (B().cellsChanged)
        B().cellsChanged(-1);
    return Flow::Next;
}

// ---- Frame ops -------------------------------------------------------------------

Flow Busy(const ReadOp &op, uint8_t *)
{
    if (B().setBusy)
        B().setBusy((Num(op, 0) & 0x10) != 0);
    return Flow::Next;
}

Flow AnswerWanted(const ReadOp &, uint8_t *)
{
    SCREEN_AnswerWanted = true;
    return Flow::End;
}

Flow NoAnswer(const ReadOp &, uint8_t *)
{
    SCREEN_AnswerWanted = false;
    return Flow::End;
}

Flow PlaceFrame(const ReadOp &op, uint8_t *)
{
    if (B().placeFrame)
        B().placeFrame(Num(op, 0), Num(op, 1), int16_t(Num(op, 2)), int16_t(Num(op, 3)), uint8_t(Num(op, 4)));
    return Flow::Next;
}

Flow StatusField(const ReadOp &op, uint8_t *)
{
    std::string text = Txt(op, 0);
    if (SCREEN_SetStatusField(int(Num(op, 0)), int(Num(op, 1)), text) && B().setStatusField)
        B().setStatusField(int(Num(op, 0)), int(Num(op, 1)), text.c_str());
    return Flow::Next;
}

// Op 61: the progress shown in field 0.
Flow Progress(const ReadOp &op, uint8_t *)
{
    SCREEN_SetProgress(int(Num(op, 0)), int(Num(op, 1)), int(Num(op, 2)), Txt(op, 0));
    if (B().setStatusField)
        B().setStatusField(0, -1, nullptr);
    return Flow::Next;
}

Flow StoreDialogRequest(const ReadOp &op, uint8_t *)
{
    int kind = int(Num(op, 0));
    ScreenPendingWork &p = SCREEN_Pending;
    switch (kind) {
    case 3:
    case 6:
    case 7:
    case 9:
        p.modalText = Txt(op, 0).substr(0, 511);
        p.modalTitle = Txt(op, 1).substr(0, 4095);
        p.modalHelp = (kind == 3 || kind == 6) && !Txt(op, 3).empty();
        if (!p.modalTitle.empty())
            p.modalTitle += SCREEN_Settings.subtitle;
        break;
    case 10:
        // Path, image type, ask byte, window byte.
        p.modalPath = Txt(op, 0).substr(0, 4095);
        p.modalExtension = Txt(op, 1);
        p.modalAsk = uint8_t(Num(op, 1));
        p.modalWindow = uint8_t(Num(op, 2));
        break;
    case 1:
    case 2:
    case 8:
    case 11:
    case 18:
        p.modalTitle = SCREEN_WindowTitle(Txt(op, 0), 511);
        p.modalPath = Txt(op, 1).substr(0, 4095);
        p.modalExtension = Txt(op, 2);
        p.modalFilterExtension = Txt(op, 3);
        break;
    case 4:
        p.modalByte = uint8_t(Txt(op, 0).empty() ? 0 : Txt(op, 0)[0]);
        break;
    case 5: {
        // The printer's type code comes as the third text.
        const std::string &code = Txt(op, 3).empty() ? Txt(op, 0) : Txt(op, 3);
        p.modalByte = uint8_t(code.empty() ? 0 : code[0]);
        break;
    }
    default:
        return Flow::End; // another kind stores nothing
    }
    p.modalKind = kind;
    return Flow::End;
}

// Op 51: a drag of the text out of the program; it starts from the pending
// work, after the packet. A text too long for a drag starts none.
Flow StartTextDrag(const ReadOp &op, uint8_t *)
{
    std::string text = Txt(op, 0);
    if (text.size() > SCREEN_DRAG_TEXT_MAX)
        return Flow::End;
    ScreenPendingWork &p = SCREEN_Pending;
    p.dragPending = true;
    p.dragKind = int(Num(op, 0));
    p.dragText = std::move(text);
    return Flow::End;
}

// Op 58: the owner of the message boxes from now on (0 the frame).
Flow SetBoxOwner(const ReadOp &op, uint8_t *)
{
    SCREEN_BoxOwner = Num(op, 0);
    return Flow::End;
}

Flow Softkeys(const ReadOp &op, uint8_t *)
{
    std::vector<std::pair<uint8_t, std::string>> keys;
    for (size_t i = 0; i < op.numbers.size() && op.numbers[i] != 0 && keys.size() < SCREEN_SOFTKEYS; ++i)
        keys.emplace_back(uint8_t(op.numbers[i]), Txt(op, i));
    if (B().setSoftkeys)
        B().setSoftkeys(keys);
    return Flow::Next;
}

Flow CommandLine(const ReadOp &op, uint8_t *)
{
    uint32_t flags = Num(op, 0);
    size_t text = 0, number = 1;
    std::string prompt, line;
    if (flags & 1)
        prompt = Txt(op, text++);
    if (flags & 2)
        line = Txt(op, text++);
    int cursor = (flags & 4) ? int(Num(op, number++)) : -1;
    int value = (flags & 16) ? int(Num(op, number)) : -1;
    if (B().setCommandLine)
        B().setCommandLine((flags & 1) ? prompt.c_str() : nullptr, (flags & 2) ? line.c_str() : nullptr, cursor,
                           (flags & 8) != 0, value);
    return Flow::End;
}

Flow ScreenSizeRequest(const ReadOp &, uint8_t *)
{
    SCREEN_Pending.screenSize = true;
    return Flow::End;
}

Flow ForwardCharacter(const ReadOp &, uint8_t *)
{
    if (B().forwardNextCharacter)
        B().forwardNextCharacter();
    return Flow::End;
}

Flow ReportPlacement(const ReadOp &, uint8_t *)
{
    if (B().reportPlacement)
        B().reportPlacement();
    return Flow::End;
}

Flow CopyToClipboard(const ReadOp &op, uint8_t *)
{
    std::string text = Txt(op, 0);
    if (!text.empty() && B().setClipboard)
        B().setClipboard(text);
    return Flow::End;
}

Flow MenuDefinition(const ReadOp &op, uint8_t *)
{
    if (op.menuComplete && B().menuDefinition)
        B().menuDefinition(op.menu);
    return Flow::End;
}

// Op 66: the recent-command lines as the core lists them, newest first.
Flow RecentCommands(const ReadOp &op, uint8_t *)
{
    if (B().recentCommands)
        B().recentCommands(op.texts);
    return Flow::Next;
}

// Op 72: the popup text and its link text; it ends the packet.
Flow PopupText(const ReadOp &op, uint8_t *)
{
    if (B().popupText)
        B().popupText(Txt(op, 0), Txt(op, 1));
    return Flow::End;
}

Flow ShowBars(const ReadOp &op, uint8_t *)
{
    if (op.raw.size() < 2)
        return Flow::End;
    // Only a change lays the frame out and reports the new size.
    if (B().showBars && B().showBars(op.raw[0] != 0, op.raw[1] != 0))
        SCREEN_Pending.screenSize = true;
    return Flow::End;
}

std::string WithoutCr(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

Flow Paste(const ReadOp &, uint8_t *)
{
    if (!B().clipboardText)
        return Flow::End;
    std::string text = WithoutCr(B().clipboardText());
    if (!text.empty())
        SCREEN_PostPasteText(text.substr(0, kPasteLimit));
    return Flow::End;
}

Flow MainTitle(const ReadOp &op, uint8_t *)
{
    SCREEN_Settings.title = Txt(op, 0).substr(0, SCREEN_TITLE_LIMIT);
    if (B().setFrameTitle)
        B().setFrameTitle(SCREEN_Settings.title.c_str());
    return Flow::Next;
}

Flow SelectionMode(const ReadOp &, uint8_t *)
{
    SCREEN_SelectionMode = true;
    return Flow::End;
}

Flow ClipboardPiece(const ReadOp &op, uint8_t *)
{
    uint32_t mode = Num(op, 0);
    if (mode == 0)
        clipboardStore.clear();
    clipboardStore += Txt(op, 0);
    if (mode == 2) {
        if (B().setClipboard)
            B().setClipboard(clipboardStore);
        clipboardStore.clear();
    }
    return Flow::End;
}

Flow Subtitle(const ReadOp &op, uint8_t *)
{
    SCREEN_Settings.subtitle = Txt(op, 0).substr(0, SCREEN_TITLE_LIMIT);
    return Flow::Next;
}

Flow ReadClipboard(const ReadOp &op, uint8_t *reply)
{
    uint32_t offset = Num(op, 0);
    uint32_t count = Num(op, 1);
    if (offset == 0 && B().clipboardText) {
        std::string text = B().clipboardText();
        if (!text.empty()) {
            clipboardStore = WithoutCr(text);
            clipboardLoaded = true;
        }
    }
    if (!reply)
        return Flow::Answer;
    // The stored length counts the closing NUL.
    size_t stored = clipboardLoaded || !clipboardStore.empty() ? clipboardStore.size() + 1 : 0;
    if (stored == 0 || offset > stored) {
        HOST_PutU16(reply, 2);
        return Flow::Answer;
    }
    size_t n = std::min<size_t>({count, stored - offset, kReplyDataLimit});
    std::memcpy(reply + 2, clipboardStore.c_str() + offset, n);
    HOST_PutU16(reply, uint16_t(n + 2));
    return Flow::Answer;
}

Flow Quiet(const ReadOp &, uint8_t *)
{
    return Flow::Next;
}

Flow Attention(const ReadOp &, uint8_t *)
{
    if (B().attention)
        B().attention();
    return Flow::Next;
}

// ---- Dialog controls ----------------------------------------------------------

Flow DialogElements(const ReadOp &op, uint8_t *)
{
    const screen::ReadDialog *dialog = reader.FindDialog(op.window);
    if (dialog == nullptr || !ValidWindow(op.window) || !B().dialogElements)
        return Flow::Next;
    // The reader keeps the whole list of a stream cut over packets: this
    // op's records are its last ones.
    uint32_t first = uint32_t(dialog->elements.size() - op.dialogElements.size());
    B().dialogElements(op.window, op.dialogElements, first);
    return Flow::Next;
}

Flow DialogChanges(const ReadOp &op, uint8_t *)
{
    if (ValidWindow(op.window) && B().dialogChanges)
        B().dialogChanges(op.window, op.dialogChanges);
    return Flow::Next;
}

Flow ButtonRow(const ReadOp &op, uint8_t *)
{
    if (ValidWindow(op.window) && B().buttonRow)
        B().buttonRow(op.window, SCREEN_RowItems(op.numbers, op.texts));
    return Flow::Next;
}

Flow SoftButtons(const ReadOp &op, uint8_t *)
{
    std::vector<std::pair<uint8_t, std::string>> labels;
    for (size_t i = 0; i < op.numbers.size() && op.numbers[i] != 0 && labels.size() < SCREEN_ROW_BUTTONS; ++i)
        labels.emplace_back(uint8_t(op.numbers[i]), Txt(op, i));
    if (ValidWindow(op.window) && B().softButtons)
        B().softButtons(op.window, labels);
    return Flow::Next;
}

// An op 50 with a record the reader does not know refuses the packet, but
// the records before it were read into the window's dialog: the controls
// are brought to what the reader holds, option lists before values.
void ShowReadDialogStates(int window)
{
    const screen::ReadDialog *dialog = reader.FindDialog(window);
    if (dialog == nullptr || !ValidWindow(window) || !B().dialogChanges)
        return;
    std::vector<screen::ReadDialogChange> changes;
    for (const auto &[id, state] : dialog->states) {
        if (!state.options.empty())
            changes.push_back(screen::ReadDialogChange{.code = state.code, .id = id,
                                                       .state = screen::SCREEN_DLG_OPTIONS_STATE,
                                                       .text = state.options});
        changes.push_back(screen::ReadDialogChange{.code = state.code, .id = id, .state = state.state,
                                                   .text = state.text, .end = state.end, .start = state.start});
    }
    B().dialogChanges(window, changes);
}

// Op 68: flags, then two corners of the cell rectangle. The core writes
// left, top, right, bottom; either order gives the same rectangle.
Flow CellTooltip(const ReadOp &op, uint8_t *)
{
    if (ValidWindow(op.window) && op.numbers.size() >= 5 && B().cellTooltip)
        B().cellTooltip(op.window, int(Num(op, 0)), int(Num(op, 1)), int(Num(op, 2)), int(Num(op, 3)),
                        int(Num(op, 4)), Txt(op, 0));
    return Flow::Next;
}

// Ops 70, 71, 73, 74 and 75 go to the PDF viewer link with their request
// data: the bytes after the length byte up to the end of the packet (the
// length byte wraps for requests over 255 bytes). They are answered empty.
Flow PdfRequest(const ReadOp &op, uint8_t *)
{
    bool any = op.raw.size() > 1;
    PDFV_SetMessageSink(HOST_PostDeferredMessage);
    PDFV_ServeOp(op.op, any ? op.raw.data() + 1 : nullptr, any ? op.raw.size() - 1 : 0, HOST_OsSettings.helpMain);
    return Flow::End;
}

// Op 55, a topic of a help engine: Linux has none, and a box says so.
Flow HelpTopic(const ReadOp &op, uint8_t *)
{
    if (B().messageBox)
        B().messageBox(kBoxWarning, SCREEN_NoHelpEngineText(Txt(op, 0)).c_str(), SCREEN_Settings.title.c_str());
    return Flow::End;
}

// Op 40 on an editor window's edit control. A transfer gathers its pieces
// here and hands the whole text over when its last piece came; sub-code 16
// leaves the text's return to the pending work, which runs once the packet
// is done.
Flow EditControl(const ReadOp &op, uint8_t *)
{
    ScreenEditOp edit;
    if (!SCREEN_DecodeEditOp(op.raw.data(), op.raw.size(), &edit) || !ValidWindow(edit.window))
        return Flow::End;
    if (!SCREEN_Windows[size_t(edit.window)].live ||
        SCREEN_Windows[size_t(edit.window)].windowClass != ScreenWindowClass::Editor)
        return Flow::End;
    switch (edit.code) {
    case SCREEN_EDIT_SEND:
        SCREEN_Pending.editSendWindow = edit.window + 1;
        return Flow::End;
    case SCREEN_EDIT_CARET:
    case SCREEN_EDIT_CARET_SELECT:
    case SCREEN_EDIT_REPLACE_LINE:
    case SCREEN_EDIT_ENTER:
        break;
    default:
        if (edit.code >= SCREEN_EDIT_STATUS_FIRST && edit.code <= SCREEN_EDIT_STATUS_LAST)
            break;
        {
            std::string whole;
            if (!SCREEN_TakeEditPiece(SCREEN_EditTransferOf(edit.window), edit, &whole))
                return Flow::End;
            edit.code = SCREEN_EDIT_TEXT_DONE;
            edit.text = std::move(whole);
        }
        break;
    }
    if (B().editControl)
        B().editControl(edit.window, edit);
    return Flow::End;
}

// Op 64: the tab width of the edit controls; 0 keeps the default.
Flow EditTabWidth(const ReadOp &op, uint8_t *)
{
    const uint32_t width = Num(op, 0);
    SCREEN_EditTabWidth = width != 0 ? uint8_t(width) : SCREEN_EDIT_TAB_DEFAULT;
    if (B().editTabWidth)
        B().editTabWidth();
    return Flow::End;
}

struct OpAction {
    uint8_t op;
    Flow (*carry)(const ReadOp &op, uint8_t *reply);
};

// What the host does with each op the reader knows. Ops whose widgets come
// with later work (menus, dialogs, toolbars, bars inside windows) are read
// and checked, and change nothing yet.
constexpr OpAction kActions[] = {
    {.op = 8, .carry = Busy},
    {.op = 13, .carry = AnswerWanted},
    {.op = 14, .carry = NoAnswer},
    {.op = 17, .carry = PlaceFrame},
    {.op = 19, .carry = Quiet},
    {.op = 20, .carry = MenuDefinition},
    {.op = 21, .carry = StatusField},
    {.op = 22, .carry = StoreDialogRequest},
    {.op = 30, .carry = CreateWindow},
    {.op = 31, .carry = Cells},
    {.op = 32, .carry = Softkeys},
    {.op = 33, .carry = SetScrollState},
    {.op = 34, .carry = SetContentOffsets},
    {.op = 35, .carry = CloseWindow},
    {.op = 36, .carry = CommandLine},
    {.op = 37, .carry = MessageLine},
    {.op = 38, .carry = ScreenSizeRequest},
    {.op = 39, .carry = ButtonRow},
    {.op = 40, .carry = EditControl},
    {.op = 41, .carry = PlaceInlineEdit},
    {.op = 42, .carry = ForwardCharacter},
    {.op = 43, .carry = ReportPlacement},
    {.op = 44, .carry = SetWindowTitle},
    {.op = 45, .carry = SoftButtons},
    {.op = 46, .carry = CopyToClipboard},
    {.op = 47, .carry = ShowWindowState},
    {.op = 49, .carry = DialogElements},
    {.op = 50, .carry = DialogChanges},
    {.op = 51, .carry = StartTextDrag},
    {.op = 52, .carry = MenuDefinition},
    {.op = 53, .carry = ShowBars},
    {.op = 54, .carry = Paste},
    {.op = 55, .carry = HelpTopic},
    {.op = 56, .carry = MainTitle},
    {.op = 57, .carry = SelectionMode},
    {.op = 58, .carry = SetBoxOwner},
    {.op = 59, .carry = ClipboardPiece},
    {.op = 60, .carry = Attention},
    {.op = 61, .carry = Progress},
    {.op = 62, .carry = SetColumnMarkers},
    {.op = 64, .carry = EditTabWidth},
    {.op = 66, .carry = RecentCommands},
    {.op = 67, .carry = SetColourTable},
    {.op = 68, .carry = CellTooltip},
    {.op = 69, .carry = CharOptions},
    {.op = 70, .carry = PdfRequest},
    {.op = 71, .carry = PdfRequest},
    {.op = 72, .carry = PopupText},
    {.op = 73, .carry = PdfRequest},
    {.op = 74, .carry = PdfRequest},
    {.op = 75, .carry = PdfRequest},
    {.op = 77, .carry = SetWindowMarker},
    {.op = 78, .carry = Subtitle},
    {.op = 80, .carry = ReadClipboard},
};

const OpAction *FindAction(uint8_t op)
{
    for (const OpAction &a : kActions)
        if (a.op == op)
            return &a;
    return nullptr;
}

bool IsRetired(uint8_t op)
{
    return op == 4 || op == 6 || op == 7 || (op >= 9 && op <= 12) || op == 15 || op == 16 || op == 18 ||
           (op >= 23 && op <= 29) || (op >= 81 && op <= 253);
}

// The common driver codes, which only ever stand first in a request.
void CommonCode(uint8_t code, const uint8_t *payload, size_t n, uint8_t *reply)
{
    if (!reply && B().messageBox)
        B().messageBox(kBoxWarning, "Fatal dispatch error #858", SCREEN_Settings.title.c_str());
    std::array<uint8_t, 2 + SCREEN_CAPABILITY_SIZE + SCREEN_LEAD_TABLE_SIZE + 8> scratch{};
    uint8_t *out = reply ? reply : scratch.data();
    switch (code) {
    case HOST_CODE_CONFIG_LINE:
        SCREEN_ParseConfigLine(std::string(reinterpret_cast<const char *>(payload), strnlen(reinterpret_cast<const char *>(payload), n)).c_str(), out);
        return;
    case HOST_CODE_IDENTIFY:
        SCREEN_IdentifyReply(out);
        return;
    default:
        HOST_PutU16(out, 0);
        return;
    }
}

// Ops the reader does not know: true when the packet is done with them.
// Returns false for a malformed packet.
bool HostOnlyOp(const uint8_t *at, size_t left, uint8_t *reply)
{
    uint8_t op = at[0];
    switch (op) {
    case 48:
    case 65:
    case 76:
        ReplyEmpty(reply);
        return true;
    case 63: { // PDF viewer set-up, a direct request {63, sub-code, text}: one answer word
        bool any = left > 1;
        PDFV_SetMessageSink(HOST_PostDeferredMessage);
        uint16_t answer = PDFV_ServeOp(63, any ? at + 1 : nullptr, any ? left - 1 : 0, HOST_OsSettings.helpMain);
        if (reply) {
            HOST_PutU16(reply, 2);
            HOST_PutU16(reply + 2, answer);
        }
        return true;
    }
    case 79: {
        if (!reply)
            return true;
        const std::string &title = SCREEN_Settings.title;
        reply[2] = SCREEN_Settings.titleFromConfig ? 1 : 0;
        reply[3] = 0;
        std::memcpy(reply + 4, title.c_str(), title.size() + 1);
        HOST_PutU16(reply, 260);
        return true;
    }
    case 254:
    case 255: {
        size_t n = strnlen(reinterpret_cast<const char *>(at + 1), left - 1);
        if (n == left - 1)
            return false; // no NUL inside the packet
        SCREEN_SetStatusField(0, op == 255 ? 1 : 0, reinterpret_cast<const char *>(at + 1));
        if (B().setStatusField)
            B().setStatusField(0, op == 255 ? 1 : 0, reinterpret_cast<const char *>(at + 1));
        SCREEN_Pending.statusShown = true;
        return true; // the reply stays as the caller left it
    }
    default:
        return false;
    }
}

} // namespace

void SCREEN_InterpretDisplay(const uint8_t *request, uint8_t *reply)
{
    size_t length = HOST_GetU16(request);
    if (length == 0) {
        SCREEN_AnswerWanted = true;
        ReplyEmpty(reply);
        return;
    }
    if (length > SCREEN_WORK_AREA) {
        ++SCREEN_RefusedPackets;
        ReplyEmpty(reply);
        return;
    }
    std::memcpy(workArea.data(), request + 2, length);
    const uint8_t *ops = workArea.data();
    if (ops[0] <= HOST_CODE_IDENTIFY) {
        CommonCode(ops[0], ops + 1, length - 1, reply);
        return;
    }
    screen::ReadResult read = reader.ReadPacket(ops, length);
    for (const ReadOp &op : read.ops) {
        const OpAction *action = FindAction(op.op);
        Flow flow = action ? action->carry(op, reply) : Flow::Next;
        if (flow == Flow::End) {
            ReplyEmpty(reply);
            return;
        }
        if (flow == Flow::Answer)
            return;
    }
    if (read.error.empty()) {
        ReplyEmpty(reply); // the ops ran out without an end op
        return;
    }
    const uint8_t *at = ops + read.errorOffset;
    if (IsRetired(at[0]))
        SCREEN_Incompatible();
    if (HostOnlyOp(at, length - read.errorOffset, reply))
        return;
    if (at[0] == 50 && read.errorOffset + 1 < length)
        ShowReadDialogStates(at[1]);
    ++SCREEN_RefusedPackets;
    ReplyEmpty(reply);
}

screen::DisplayReader &SCREEN_Reader()
{
    return reader;
}

std::string SCREEN_NoHelpEngineText(const std::string &file)
{
    return "There is no Windows Help engine on Linux: " + (file.empty() ? std::string("the help file") : file) +
           " cannot be shown.";
}

namespace {

// The headless driver's own reader: it only walks the packets.
screen::DisplayReader headlessReader;

} // namespace

void SCREEN_HeadlessDriverEntry(uint8_t *message, uint8_t *reply, uint64_t *, DriverEntry *)
{
    ReplyEmpty(reply);
    size_t length = HOST_GetU16(message);
    if (length == 0 || length > SCREEN_WORK_AREA)
        return;
    const uint8_t *ops = message + 2;
    // Without a screen the viewer link's failures go to standard error.
    PDFV_SetMessageSink(nullptr);
    if (ops[0] == 63) {
        bool any = length > 1;
        uint16_t answer = PDFV_ServeOp(63, any ? ops + 1 : nullptr, any ? length - 1 : 0, HOST_OsSettings.helpMain);
        if (reply) {
            HOST_PutU16(reply, 2);
            HOST_PutU16(reply + 2, answer);
        }
        return;
    }
    // Common codes and the program's status texts are no packets.
    if (ops[0] <= HOST_CODE_IDENTIFY || ops[0] >= 0xFE)
        return;
    screen::ReadResult read = headlessReader.ReadPacket(ops, length);
    for (const ReadOp &op : read.ops) {
        if (op.op == 55)
            std::fprintf(stderr, "%s\n", SCREEN_NoHelpEngineText(op.texts.empty() ? "" : op.texts[0]).c_str());
        if (op.op < 70 || op.op > 75 || op.op == 72)
            continue;
        bool any = op.raw.size() > 1;
        PDFV_ServeOp(op.op, any ? op.raw.data() + 1 : nullptr, any ? op.raw.size() - 1 : 0, HOST_OsSettings.helpMain);
    }
}

void SCREEN_ResetReader()
{
    reader = MakeReader();
}
