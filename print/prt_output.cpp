// The output of a printout: the buffer the writers fill, its delivery to
// the print file, and the file that PRinTer.OPEN keeps open.
#include "print/prt.h"
#include "print/prt_types.h"
#include "print/prt_settings.h"

#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <string>

#include <algorithm>
#include <cstring>

namespace {

// Room kept free behind the bytes of a write (a line end).
constexpr size_t kWriteSlack = 2;

// The longest line an area takes from a printout.
constexpr size_t kAreaLineMax = 4095;

// The area target: the buffer's lines into the selected message area.
void FlushToArea(const std::string &text)
{
    const std::string end = PRT_LineEnd();
    size_t at = 0;
    while (at < text.size()) {
        size_t next = text.find(end, at);
        std::string line = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (line.size() > kAreaLineMax)
            line.resize(kAreaLineMax);
        WIN_AreaPrint(WIN_AreaSelected(), line.c_str());
        if (next == std::string::npos)
            break;
        at = next + end.size();
    }
}

bool WritesToFile(int target)
{
    return target == PRT_TARGET_FILE || target == PRT_TARGET_OPEN_FILE;
}

} // namespace

const char *PRT_LineEnd()
{
    switch (FILE_LineEndKind()) {
    case FILE_EOL_CRLF:
    case FILE_EOL_CR_FIRST:
        return "\r\n";
    case FILE_EOL_CR:
        return "\r";
    default:
        return "\n";
    }
}

bool PRT_AllocateBuffer()
{
    PrintState &s = PRT_State;
    try {
        s.buffer.assign(PRT_OUTPUT_SIZE + PRT_OVERLAY_SIZE, 0);
    } catch (const std::bad_alloc &) {
        ERR_ShowFatal("FATAL ERROR: out of memory");
        s.failed = true;
        return false;
    }
    s.count = 0;
    s.lastWrite = 0;
    return true;
}

void PRT_FreeBuffer()
{
    PrintState &s = PRT_State;
    s.buffer.clear();
    s.buffer.shrink_to_fit();
    s.count = 0;
    s.lastWrite = 0;
}

void PRT_FlushOutput()
{
    PrintState &s = PRT_State;
    if (s.count == 0)
        return;
    if (!s.failed && (s.target == PRT_TARGET_CLIPBOARD || s.target == PRT_TARGET_CLIPBOARD_XHTML))
        DSP_SendClipboardText(1, s.buffer.data(), int(s.count));
    if (!s.failed && s.target == PRT_TARGET_PRINTER)
        PRT_SendRawToPrinter(s.buffer.data(), s.count);
    if (!s.failed && s.target == PRT_TARGET_AREA)
        FlushToArea(std::string(reinterpret_cast<const char *>(s.buffer.data()), s.count));
    if (!s.failed && WritesToFile(s.target) && s.stream != -1) {
        if (FILE_Write(s.stream, s.buffer.data(), int64_t(s.count)) != int64_t(s.count)) {
            FILE_ReportError(0, s.streamName.c_str());
            s.failed = true;
        }
    }
    s.count = 0;
}

void PRT_WriteBytes(const void *bytes, size_t n)
{
    PrintState &s = PRT_State;
    if (s.failed || s.buffer.empty())
        return;
    const auto *p = static_cast<const uint8_t *>(bytes);
    if (s.count + kWriteSlack + n >= PRT_OUTPUT_SIZE)
        PRT_FlushOutput();
    // A run larger than the buffer goes out in pieces; the last piece stays
    // in the buffer as the run a later rewrite finds.
    while (n + kWriteSlack >= PRT_OUTPUT_SIZE && !s.failed) {
        const size_t piece = PRT_OUTPUT_SIZE - kWriteSlack - 1;
        std::memcpy(s.buffer.data(), p, piece);
        s.count = piece;
        PRT_FlushOutput();
        p += piece;
        n -= piece;
    }
    if (s.failed)
        return;
    s.lastWrite = s.count;
    std::memcpy(s.buffer.data() + s.count, p, n);
    s.count += n;
}

void PRT_WriteLine(const char *text)
{
    PRT_WriteLine(std::string(text));
}

void PRT_WriteLine(const std::string &text)
{
    const std::string line = text + PRT_LineEnd();
    PRT_WriteBytes(line.data(), line.size());
}

bool PRT_WriteLineIfActive(const char *text)
{
    if (PRT_State.buffer.empty())
        return false;
    PRT_WriteLine(text);
    return true;
}

int64_t PRT_OpenPrintFile(const char *name, bool append, int reportMask)
{
    if (append) {
        FileHandle stream = FILE_Open(name, FILE_READ | FILE_WRITE | FILE_CREATE);
        if (stream != -1)
            FILE_Seek64(stream, FILE_Size64(stream));
        return stream;
    }
    if (!FILE_BackupIfEnabled(name))
        FILE_ReportError(reportMask, name);
    return FILE_Open(name, FILE_READ | FILE_WRITE | FILE_CREATE | FILE_TRUNCATE);
}

void PRT_OpenOutputFile(const char *name)
{
    PrintState &s = PRT_State;
    FileHandle stream = PRT_OpenPrintFile(name, s.append, FILE_ABORT_MASK);
    if (stream == -1)
        FILE_ReportError(FILE_ABORT_MASK, name);
    s.stream = stream;
    s.streamName = name;
    s.target = PRT_TARGET_OPEN_FILE;
    s.failed = false;
    s.xhtmlHeadWritten = false;
    PRT_ResetWriterState();
    if (PRT_AllocateBuffer()) {
        PRT_PsProlog();
        PRT_HtmlHead();
    }
    PRT_SettingsOpenStateChanged();
}

namespace {

// The message line still names the file just closed: it shows the new
// settings, whoever closed the file (a script or the settings window
// included, whose info texts the line does not take).
void ReplaceStaleStatus()
{
    const std::string shown = MSG_Line.text;
    if ((shown.rfind("selected: open-file ", 0) == 0 || shown.rfind("printout sent to: open-file ", 0) == 0) &&
        (MSG_Line.type & (MSG_TYPE_INFO | MSG_TYPE_NOTICE)) != 0)
        MSG_Show(PRT_StatusText(false).c_str(), MSG_TYPE_INFO, false, MSG_ATTR_NORMAL);
}

} // namespace

void PRT_CloseOutput()
{
    PrintState &s = PRT_State;
    const bool wasOpen = s.stream != -1;
    if (s.stream != -1) {
        PRT_PsTrailer();
        if (s.xhtmlHeadWritten) {
            PRT_WriteLine("</body>");
            PRT_WriteLine("</html>");
        }
        PRT_FlushOutput();
        PRT_FreeBuffer();
        FileHandle stream = FileHandle(s.stream);
        s.stream = -1;
        if (FILE_Close(stream) != 0 && !s.failed)
            FILE_ReportError(0, s.streamName.c_str());
        s.streamName.clear();
        s.xhtmlHeadWritten = false;
        s.documentMode = PRT_DOC_NONE;
    }
    s.target = PRT_TARGET_FILE;
    PRT_ApplyTypeParams(s.selected[PRT_KIND_FILE]);
    PRT_SettingsOpenStateChanged();
    if (wasOpen)
        ReplaceStaleStatus();
}

void PRT_ExportShutdown()
{
    if (PRT_State.stream != -1)
        PRT_CloseOutput();
}
