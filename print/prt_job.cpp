// One printout: its start for the current target, the dispatch of cell
// regions to the writer of the selected type, its end with the status text,
// and the screen hard copy.
#include "print/prt.h"
#include "print/prt_types.h"

#include "core/interp/conv.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <string>

namespace {

// Makes the same tests as PRT_FormatDispatch, so it holds just when a region would reach the CSV
// or HTML writer. Only the low byte of codeWord counts.
bool IsTableExport()
{
    const PrintState &s = PRT_State;
    const uint8_t code = uint8_t(s.codeWord);
    return (s.output & PRT_OUT_CORE_FORMATS) != 0 && (code & 0x40) != 0 &&
           (code == PRT_CODE_CSV || code == PRT_CODE_XHTML);
}

// Opens the print file of a target-1 job; false (reported, job failed)
// when it cannot be opened.
bool OpenJobFile()
{
    PrintState &s = PRT_State;
    char name[FILE_PATH_MAX];
    if (FILE_ResolvePath(name, s.fileName.c_str()) != 0) {
        FILE_SetError(FILE_ERR_SYNTAX, 0, s.fileName.c_str());
        s.failed = true;
        return false;
    }
    FileHandle stream = PRT_OpenPrintFile(name, s.append, 0);
    if (stream == -1) {
        FILE_ReportError(0, name);
        s.failed = true;
        return false;
    }
    // Stored only after a successful open: PRT_End reads a stream of -1 as "nothing was opened",
    // and write errors are reported under streamName.
    s.stream = stream;
    s.streamName = name;
    return true;
}

} // namespace

bool PRT_IsCsvOrHtml()
{
    return IsTableExport();
}

// False means the job has failed. PRT_End is still due then, as it clears the decimal mode set
// here.
bool PRT_Begin()
{
    PrintState &s = PRT_State;
    PRT_DecimalDisplayMode = IsTableExport();
    PRT_ResetWriterState();
    // The document is already under way with its own buffer and head, so only the window's head is
    // added. The failed flag is kept, so an error in one window also stops the later ones.
    if (s.target == PRT_TARGET_OPEN_FILE || s.target == PRT_TARGET_CLIPBOARD_XHTML) {
        PRT_HtmlWindowHead();
        return !s.failed;
    }
    s.failed = false;
    switch (s.target) {
    case PRT_TARGET_CLIPBOARD:
        // Without a screen there is no clipboard to take the printout.
        if (DSP_HostProtocolVersion == 0) {
            // Cleared before the abort, because an abort that leaves this function never gets to
            // PRT_End.
            PRT_DecimalDisplayMode = false;
            ERR_Abort("#com_noclipboard");
        }
        // Phase 0 opens the clipboard transfer; PRT_FlushOutput sends the data as phase 1 and
        // PRT_End closes with phase 2.
        DSP_SendClipboardText(0, nullptr, 0);
        break;
    case PRT_TARGET_FILE:
        // The result can be ignored: a failure has set s.failed, which is tested below.
        OpenJobFile();
        break;
    case PRT_TARGET_PRINTER:
        PRT_StartPrinterJob();
        break;
    default:
        break;
    }
    if (!s.failed && PRT_AllocateBuffer()) {
        PRT_PsProlog();
        PRT_HtmlHead();
        PRT_HtmlWindowHead();
    }
    return !s.failed;
}

void PRT_End(bool quiet)
{
    PrintState &s = PRT_State;
    PRT_DecimalDisplayMode = false;
    // Comes before the early return, so a window's table is closed even when the document stays
    // open for more.
    PRT_HtmlTableEnd();
    if (s.target == PRT_TARGET_OPEN_FILE || s.target == PRT_TARGET_CLIPBOARD_XHTML)
        return;
    if (s.target == PRT_TARGET_FILE) {
        // Must be read before PRT_CloseOutput, which sets the stream to -1.
        const bool opened = s.stream != -1;
        PRT_CloseOutput();
        if (!opened)
            return;
        if (!quiet)
            PRT_ShowSettings(true);
        if (!s.append)
            PRT_NextFileName();
        return;
    }
    // Tail and trailer go into the buffer, so they must precede the flush, and the flush must
    // precede freeing it.
    PRT_HtmlTail();
    PRT_PsTrailer();
    s.documentMode = PRT_DOC_NONE;
    PRT_FlushOutput();
    PRT_FreeBuffer();
    if (s.target == PRT_TARGET_CLIPBOARD)
        DSP_SendClipboardText(2, nullptr, 0);
    // Runs for a failed job too, since the driver closes its device on the end code.
    if (s.target == PRT_TARGET_PRINTER)
        PRT_EndPrinterJob();
    if (!quiet && s.target != PRT_TARGET_AREA)
        PRT_ShowSettings(true);
}

void PRT_FormatDispatch(const PrintRegion &r)
{
    const PrintState &s = PRT_State;
    if (s.failed)
        return;
    const uint8_t code = uint8_t(s.codeWord);
    if ((s.output & PRT_OUT_CORE_FORMATS) == 0) {
        PRT_WriteHostPacket(r);
        return;
    }
    // A codeWord of 0x0120 gives code 0x20: bit 0x40 is clear and 0x20 set, so Wordstar. 0x0100
    // gives code 0 and so PostScript.
    if ((code & 0x40) == 0) {
        if ((code & 0x20) != 0)
            PRT_WriteWordstar(r, code == PRT_CODE_WSX);
        else
            PRT_WritePostScript(r);
        return;
    }
    switch (code) {
    case PRT_CODE_ASCIIE:
        PRT_WriteAsciiEnhanced(r);
        break;
    case PRT_CODE_CSV:
        PRT_WriteCsv(r);
        break;
    case PRT_CODE_XHTML:
        PRT_WriteHtml(r);
        break;
    default:
        PRT_WriteAscii(r);
        break;
    }
}

namespace {

// The screen in XHTML: one positioned table per window of the current page,
// the back-most first, in one document.
void PrintScreenXhtml(bool quiet)
{
    PrintState &s = PRT_State;
    // Kept because s.target changes in both branches below, while the ending depends on the target
    // first selected.
    const int target = s.target;
    s.documentMode = PRT_DOC_POSITIONED;
    if (target == PRT_TARGET_CLIPBOARD) {
        if (DSP_HostProtocolVersion == 0) {
            s.documentMode = PRT_DOC_NONE;
            ERR_Abort("#com_noclipboard");
        }
        // Under this target PRT_Begin and PRT_End neither restart nor finish the clipboard
        // transfer, so several windows can share one document.
        s.target = PRT_TARGET_CLIPBOARD_XHTML;
        s.failed = false;
        DSP_SendClipboardText(0, nullptr, 0);
        if (PRT_AllocateBuffer())
            PRT_HtmlHead();
    } else {
        char name[FILE_PATH_MAX];
        if (FILE_ResolvePath(name, s.fileName.c_str()) != 0) {
            s.documentMode = PRT_DOC_NONE;
            FILE_SetError(FILE_ERR_SYNTAX, 0, s.fileName.c_str());
            FILE_ReportError(0, s.fileName.c_str());
            return;
        }
        PRT_OpenOutputFile(name); // the head is written; the target is 3
    }
    DSP_QueryWindowOrder();
    WIN_SortWindowList();
    {
        WinCurrentScope keep;
        // Runs from the highest index down, so three windows go out as 2, 1, 0; a failed write
        // ends the loop.
        for (int i = WIN_Count() - 1; i >= 0 && !s.failed; --i) {
            WinRecord *w = WIN_ListAt(i);
            if (w->hidden || w->minimised || w->printWindow || w->page != WIN_CurrentPage())
                continue;
            WIN_Current = w;
            PRT_PrintWindowPage(true);
        }
    }
    if (target == PRT_TARGET_CLIPBOARD) {
        PRT_HtmlTail();
        PRT_FlushOutput();
        PRT_FreeBuffer();
        DSP_SendClipboardText(2, nullptr, 0);
        s.documentMode = PRT_DOC_NONE;
        // Put back only after the flush, so that the next printout starts as an ordinary clipboard
        // job.
        s.target = PRT_TARGET_CLIPBOARD;
        if (!quiet)
            PRT_ShowSettings(true);
        return;
    }
    PRT_CloseOutput();
    if (!quiet)
        PRT_ShowSettings(true);
    if (!s.append)
        PRT_NextFileName();
}

} // namespace

void PRT_PrintScreen(bool quiet)
{
    const PrintState &s = PRT_State;
    if ((s.output & PRT_OUT_CORE_FORMATS) != 0 && uint8_t(s.codeWord) == PRT_CODE_XHTML &&
        (s.target == PRT_TARGET_FILE || s.target == PRT_TARGET_CLIPBOARD)) {
        PrintScreenXhtml(quiet);
        return;
    }
    // Lives until the function returns, and so spans the dispatch, which reads the image through
    // r.cells.
    DspScreenImageScope scope;
    int cols = 0, rows = 0;
    const uint32_t *image = DSP_ScreenImage(&cols, &rows);
    if (!PRT_Begin()) {
        PRT_End(quiet);
        return;
    }
    if (image != nullptr && cols > 0 && rows > 0) {
        PrintRegion r;
        r.cells = image;
        r.rowWidth = cols;
        r.firstColumn = 0;
        // Bounds are inclusive: 80 columns and 25 rows give 0 to 79 and 0 to 24.
        r.lastColumn = cols - 1;
        r.firstRow = 0;
        r.lastRow = rows - 1;
        r.lastPart = true;
        r.nineBit = true;
        r.screenImage = true;
        PRT_FormatDispatch(r);
    }
    PRT_End(quiet);
}

void PRT_HardcopyActiveWindow()
{
    // Comes first because PRT_PrintScreen reads the print state at once. The whole screen is
    // printed, not a single window.
    PRT_EnsureInitialised();
    PRT_PrintScreen(false);
}
