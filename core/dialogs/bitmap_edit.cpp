// The icon editor: the BITMAPEDIT command, the editor's state operations,
// loading an icon from its file and writing it back, the element list and
// the window's events.
//
// Writing back never touches the file in place: the new contents go to a
// new file beside it (FileReplace), which takes the file's place only when
// it is complete. Before that, the bytes of the icon text at the stored
// offsets must still be the ones that were loaded; a file changed since
// loading is refused, never written at offsets that no longer hold the icon.
#include "core/dialogs/bitmap_edit.h"

#include "core/dialogs/dlg.h"
#include "core/dialogs/dlg_internal.h"
#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/fileview.h"
#include "core/interp/history.h"
#include "core/interp/os.h"
#include "core/interp/str.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "tools/fileview.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr uint32_t kGridColour = 0x6C6C78, kChecker1 = 0xE8E8F0, kChecker2 = 0xC8C8D0;
constexpr uint32_t kGraphicAttrBase = 0xFB00;
constexpr const char *kNoBitmap = "File contains no valid bitmap!";
constexpr const char *kFileChanged = "File changed since the bitmap was loaded: not saved!";
// The file type of BITMAPEDIT's argument: no default extension.
constexpr uint32_t kFileType = 1;
// Blank rows 1 to 15 end an encoded text of one row with 15 commas.
constexpr size_t kBlankRowsTail = ICON_SIZE - 1;

// The copy buffers, shared by every editor window; they outlive them.
std::unique_ptr<IconPixels> g_buffer[2];
int g_bufferCount = 0;

// The editor's data, or null when the window is no editor. The tag and the size are tested first
// because the private memory is raw bytes.
BitmapEditWindow *WindowData(WinRecord *w)
{
    if (w == nullptr || w->tag != BMPEDIT_TAG || w->privateData == nullptr ||
        w->privateSize < sizeof(BitmapEditWindow))
        return nullptr;
    return reinterpret_cast<BitmapEditWindow *>(w->privateData.get());
}

// Only asks for a redraw; BMPEDIT_Draw does the painting later and works out the layout anew, so a
// change of zoom or grid needs no more than this.
void Redraw(WinRecord *w)
{
    if (w != nullptr)
        w->updateFlags |= WIN_UPD_CONTENT;
}

void MarkChanged(WinRecord *w, BitmapEditState &s)
{
    s.changed = 1;
    Redraw(w);
}

void BlankIcon(IconPixels &p)
{
    std::memset(p.p, ' ', sizeof p.p);
}

// ---- The file as lines -------------------------------------------------------------

class FileSource : public BmpLineSource {
public:
    // The size is taken once: ReadPiece uses it to tell a read error from the end of the file.
    FileSource(FileHandle stream, int64_t size) : stream_(stream), size_(size), eol_(FILE_LineEndChar(stream)) {}
    int ReadPiece(char *buffer, int n, int *count) override
    {
        *count = 0;
        // Reads up to n bytes of a line: 1 means the line is complete, 2 that more of it follows,
        // 0 the end of the file and -1 a read error. With n 4, "abcdef" and a line end give "abcd"
        // with 2, then "ef" with 1.
        while (*count < n) {
            int b = FILE_GetByte(stream_);
            // A last line without a line end still counts as a line, provided it has bytes.
            if (b < 0)
                return FILE_Tell64(stream_) < size_ ? -1 : (*count > 0 ? 1 : 0);
            if (char(b) == eol_)
                return 1;
            buffer[(*count)++] = char(b);
        }
        // A line end right behind a full piece belongs to this line.
        int64_t pos = FILE_Tell64(stream_);
        if (pos >= size_)
            return 1;
        int b = FILE_GetByte(stream_);
        if (b < 0)
            return -1;
        if (char(b) == eol_)
            return 1;
        // The byte read ahead belongs to the next piece, so it is put back by seeking.
        FILE_Seek64(stream_, pos);
        return 2;
    }
    int64_t Tell() override { return FILE_Tell64(stream_); }

private:
    FileHandle stream_;
    int64_t size_;
    char eol_;
};

// Closes a stream on every way out.
struct StreamGuard {
    // -1 means that nothing is open; code that closes the stream itself must set it, or it is
    // closed twice.
    FileHandle stream;
    ~StreamGuard()
    {
        if (stream != -1)
            FILE_Close(stream);
    }
};

// The hash of the bytes from .. to of the stream; false when they cannot
// all be read.
bool HashRange(FileHandle stream, int64_t from, int64_t to, uint64_t &hash)
{
    hash = BMPEDIT_HASH_SEED;
    if (to < from || FILE_Seek64(stream, from) != from)
        return false;
    char piece[BMPEDIT_COPY_PIECE];
    for (int64_t at = from; at < to;) {
        int64_t n = std::min<int64_t>(to - at, sizeof piece);
        if (FILE_Read(stream, piece, n) != n)
            return false;
        // Each piece continues the hash of the one before, so the whole range is covered without
        // being held in memory.
        hash = BMPEDIT_Hash(hash, piece, size_t(n));
        at += n;
    }
    return true;
}

// The bytes that identify the loaded icon text: start .. end, and for an
// inline icon the "]" at end.
bool TextHash(FileHandle stream, const BitmapEditState &s, uint64_t &hash)
{
    // With the "]" in the hash, letters added at the end of an inline icon are noticed too: the
    // byte at end is then another one.
    int64_t to = int64_t(s.end) + (s.form == BMP_INLINE ? 1 : 0);
    return HashRange(stream, s.start, to, hash);
}

void ReadContext(FileHandle stream, BitmapEditState &s)
{
    std::memset(s.context, 0, sizeof s.context);
    if (FILE_Seek64(stream, s.start) < 0)
        return;
    int32_t counted = 0;
    // Goes back two lines first, so that the context shows what stands above the icon.
    FILE_MoveLines(stream, -2, &counted);
    FileSource source(stream, FILE_Size64(stream));
    for (auto &line : s.context) {
        int count = 0, r = source.ReadPiece(line, BMPEDIT_CONTEXT_CHARS, &count);
        if (r <= 0)
            break;
        line[count] = '\0';
        // The rest of a longer line is skipped.
        char skip[BMPEDIT_LINE_PIECE];
        while (r == 2)
            r = source.ReadPiece(skip, sizeof skip, &count);
        if (r < 0)
            break;
    }
}

// ---- Copying into the new file ------------------------------------------------------

bool CopyRange(FileHandle from, FileHandle to, int64_t begin, int64_t end)
{
    // Nothing to copy is a success: an icon at offset 0 has no bytes before it.
    if (end <= begin)
        return true;
    if (FILE_Seek64(from, begin) != begin)
        return false;
    char piece[BMPEDIT_COPY_PIECE];
    for (int64_t at = begin; at < end;) {
        int64_t n = std::min<int64_t>(end - at, sizeof piece);
        if (FILE_Read(from, piece, n) != n || FILE_Write(to, piece, n) != n)
            return false;
        at += n;
    }
    return true;
}

bool WriteText(FileHandle to, const char *text)
{
    int64_t n = int64_t(std::strlen(text));
    return FILE_Write(to, text, n) == n;
}

// The pixels as they may be written: anything that is no palette letter
// (a pixel of a block row) is written as a blank, so that no byte of the
// icon can end its label or its row early.
IconPixels Writable(const IconPixels &p)
{
    IconPixels out = p;
    for (char &c : out.p)
        if (ICON_IsPaletteLetter(static_cast<unsigned char>(c)) < 0)
            c = ' ';
    return out;
}

// Writes one line for each icon row. The encoder takes whole icons, so each row is encoded as row
// 0 of an otherwise blank one and the text of the 15 blank rows is cut off: of n characters the
// first n - 15 remain.
bool WriteBlockRows(FileHandle to, const BitmapEditState &s)
{
    const IconPixels p = Writable(s.pixels);
    for (int r = 0; r < ICON_SIZE; ++r) {
        IconPixels row;
        BlankIcon(row);
        std::memcpy(row.p, p.p + r * ICON_SIZE, ICON_SIZE);
        char text[ICON_PIXELS * 3];
        // A block has no SIGNATURE form here: that format is written as RLE.
        size_t n = ICON_EncodeRows(text, row, s.format != BMP_NATIVE);
        text[n - kBlankRowsTail] = '\0';
        if (FILE_WriteLine(to, text) < 0)
            return false;
    }
    return true;
}

} // namespace

// ---- Pure state operations ---------------------------------------------------------------

void BMPEDIT_MoveCursor(BitmapEditState &s, int direction)
{
    // Directions 0 to 3 are right, down, left and up. A step past an edge goes on in the next
    // line: right from column 15, row 3 leads to column 0, row 4, and down from row 15 to the top
    // of the next column; the last pixel leads back to the first.
    int &col = s.cursorCol, &row = s.cursorRow;
    switch (direction) {
    case 0:
        if (++col >= ICON_SIZE) {
            col = 0;
            row = (row + 1) % ICON_SIZE;
        }
        break;
    case 2:
        if (--col < 0) {
            col = ICON_SIZE - 1;
            row = (row + ICON_SIZE - 1) % ICON_SIZE;
        }
        break;
    case 1:
        if (++row >= ICON_SIZE) {
            row = 0;
            col = (col + 1) % ICON_SIZE;
        }
        break;
    case 3:
        if (--row < 0) {
            row = ICON_SIZE - 1;
            col = (col + ICON_SIZE - 1) % ICON_SIZE;
        }
        break;
    default:
        break;
    }
    // Brings a cursor that was out of range back into the icon; BMPEDIT_HandleEvent uses it as an
    // index into the pixels.
    col = std::clamp(col, 0, ICON_SIZE - 1);
    row = std::clamp(row, 0, ICON_SIZE - 1);
}

// Rotates the pixels by one step, so what leaves on one side comes in on the other and nothing is
// lost. The numbers differ from those of BMPEDIT_MoveCursor: 0 is left, 1 right, 2 up, 3 down.
void BMPEDIT_Shift(BitmapEditState &s, int direction)
{
    char *p = s.pixels.p;
    switch (direction) {
    case 0:
        for (int r = 0; r < ICON_SIZE; ++r)
            std::rotate(p + r * ICON_SIZE, p + r * ICON_SIZE + 1, p + (r + 1) * ICON_SIZE);
        break;
    case 1:
        for (int r = 0; r < ICON_SIZE; ++r)
            std::rotate(p + r * ICON_SIZE, p + (r + 1) * ICON_SIZE - 1, p + (r + 1) * ICON_SIZE);
        break;
    case 2:
        std::rotate(p, p + ICON_SIZE, p + ICON_PIXELS);
        break;
    case 3:
        std::rotate(p, p + ICON_PIXELS - ICON_SIZE, p + ICON_PIXELS);
        break;
    default:
        break;
    }
}

// Kind 0 clears, 1 mirrors left to right, 2 top to bottom and 3 turns clockwise. The last three
// read from a copy, as the result overwrites the pixels.
void BMPEDIT_Transform(BitmapEditState &s, int kind)
{
    IconPixels in = s.pixels;
    char *out = s.pixels.p;
    switch (kind) {
    case 0:
        BlankIcon(s.pixels);
        s.cursorCol = s.cursorRow = 0;
        // After clearing, no button has a letter, so painting on the grid does nothing until one
        // is picked from the legend.
        s.buttonLetter[0] = s.buttonLetter[1] = s.buttonLetter[2] = 0;
        break;
    case 1:
        for (int r = 0; r < ICON_SIZE; ++r)
            for (int c = 0; c < ICON_SIZE; ++c)
                out[r * ICON_SIZE + c] = in.p[r * ICON_SIZE + ICON_SIZE - 1 - c];
        break;
    case 2:
        for (int r = 0; r < ICON_SIZE; ++r)
            std::memcpy(out + r * ICON_SIZE, in.p + (ICON_SIZE - 1 - r) * ICON_SIZE, ICON_SIZE);
        break;
    case 3:
        // Clockwise: the left column, read bottom up, becomes the top row.
        for (int r = 0; r < ICON_SIZE; ++r)
            for (int c = 0; c < ICON_SIZE; ++c)
                out[r * ICON_SIZE + c] = in.p[(ICON_SIZE - 1 - c) * ICON_SIZE + r];
        break;
    default:
        break;
    }
}

// Writes the icon text without brackets, closed by a zero; the callers give it ICON_PIXELS x 3
// bytes. SIGNATURE applies to inline icons; when its encoder gives nothing, or the icon is a
// block, the text is RLE.
size_t BMPEDIT_IconText(const BitmapEditState &s, char *out)
{
    const IconPixels p = Writable(s.pixels);
    if (s.format == BMP_SIGNATURE && s.form == BMP_INLINE) {
        size_t n = ICON_EncodeSignature(out, p);
        if (n != 0) {
            out[n] = '\0';
            return n;
        }
    }
    return ICON_EncodeRows(out, p, s.format != BMP_NATIVE);
}

// Turns the typed text into an icon number, 0 when it is none. "" gives 1, "12." gives 12, "0"
// gives 1, "." and "12a" give 0.
uint32_t BMPEDIT_ParseNumber(const char *text)
{
    size_t n = std::strlen(text);
    if (n == 0)
        return 1;
    if (text[n - 1] == '.')
        --n;
    if (n == 0)
        return 0;
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        // Held at the limit in each step, so a long row of digits cannot overflow the 64 bits.
        value = std::min<uint64_t>(value * 10 + uint64_t(text[i] - '0'), BMPEDIT_BY_OFFSET);
    }
    // BMPEDIT_BY_OFFSET itself asks for a load by offset: a typed number
    // stays below it (and past the last icon nothing changes).
    return uint32_t(std::clamp<uint64_t>(value, 1, BMPEDIT_BY_OFFSET - 1));
}

int BMPEDIT_BufferCount()
{
    return g_bufferCount;
}

// Null for a buffer not filled yet. The pointer is borrowed: the next store swaps the two buffers
// and may overwrite the icon behind it.
const IconPixels *BMPEDIT_Buffer(int i)
{
    return i >= 0 && i < g_bufferCount ? g_buffer[i].get() : nullptr;
}

void BMPEDIT_ResetBuffers()
{
    g_buffer[0].reset();
    g_buffer[1].reset();
    g_bufferCount = 0;
}

// ---- Loading and saving ----------------------------------------------------------------

BitmapEditState *BMPEDIT_State(WinRecord *w)
{
    BitmapEditWindow *d = WindowData(w);
    return d != nullptr ? &d->s : nullptr;
}

BitmapEditCheck *BMPEDIT_Check(WinRecord *w)
{
    BitmapEditWindow *d = WindowData(w);
    return d != nullptr ? &d->check : nullptr;
}

// Loads an icon by its number, or by file offset when number is BMPEDIT_BY_OFFSET. A successful
// load replaces the state and the check together, so that BMPEDIT_SaveIcon compares the file with
// what was loaded.
void BMPEDIT_LoadIcon(WinRecord *w, uint32_t number, uint32_t offset)
{
    BitmapEditWindow *d = WindowData(w);
    if (d == nullptr)
        return;
    BitmapEditState &s = d->s;
    Redraw(w);
    StreamGuard file{FILE_Open(s.fileName, FILE_READ)};
    // A file that cannot be opened gives a blank inline icon that counts as loaded, so it can be
    // drawn and saved as a new file.
    if (file.stream == -1) {
        BlankIcon(s.pixels);
        s.number = 0;
        s.loaded = 1;
        s.form = BMP_INLINE;
        s.format = BMP_NATIVE;
        s.start = s.end = 0;
        s.fileSize = 0;
        s.changed = 0;
        std::memset(s.context, 0, sizeof s.context);
        d->check = BitmapEditCheck{};
        return;
    }
    const int64_t size = FILE_Size64(file.stream);
    FileSource source(file.stream, size);
    BmpFoundIcon icon;
    uint32_t count = 0;
    int found = BMPEDIT_FindIcon(source, number, offset, icon, &count);
    if (found < 0) {
        FILE_ReportError(0, s.fileName);
        return;
    }
    if (found == 0) {
        // The file has icons, but not this one: the current icon stays. Stepping past the last
        // icon therefore does nothing.
        if (count > 0)
            return;
        ERR_Report(kNoBitmap);
        std::memset(s.pixels.p, 0, sizeof s.pixels.p);
        s.number = 0;
        // With loaded 0, the Show and Save buttons are unavailable.
        s.loaded = 0;
        return;
    }
    s.pixels = icon.pixels;
    s.number = icon.number;
    s.form = icon.form;
    s.format = icon.format;
    s.start = icon.start;
    s.end = icon.end;
    s.fileSize = uint32_t(std::min<int64_t>(size, 0xFFFFFFFF));
    s.changed = 0;
    s.loaded = 1;
    d->check.fileExisted = true;
    // Hashed from the stream the icon was read from, after start, end and form are set, since they
    // define the range. An icon without a hash cannot be checked when saving, so it counts as not
    // loaded.
    if (!TextHash(file.stream, s, d->check.textHash)) {
        FILE_ReportError(0, s.fileName);
        s.loaded = 0;
        return;
    }
    ReadContext(file.stream, s);
    // A load by number tells the file views where the icon is; a load by offset publishes nothing.
    if (number != BMPEDIT_BY_OFFSET) {
        FILEVIEW_SetSyncPosition(icon.line, icon.column);
        FILEVIEW_SetSyncOffset(icon.start);
        FILEVIEW_SetSyncFile(s.fileName);
        // This window published the position: it does not follow it.
        d->check.syncSeen = icon.start;
    }
}

// Checks the file against the loaded state, makes the backup, writes a complete new file and puts
// it in place; 1 when that worked. The offsets and the hash are not renewed here, so the caller
// must load the icon again before another save, as SaveAction does.
int BMPEDIT_SaveIcon(WinRecord *w)
{
    BitmapEditWindow *d = WindowData(w);
    if (d == nullptr)
        return 0;
    BitmapEditState &s = d->s;
    const char *name = s.fileName;

    StreamGuard old{FILE_Open(name, FILE_READ)};
    // The file must be there, or be absent, just as it was at loading; one that vanished or
    // appeared since is refused.
    bool same = old.stream == -1 ? !d->check.fileExisted : d->check.fileExisted;
    if (same && old.stream != -1) {
        uint64_t hash = 0;
        same = TextHash(old.stream, s, hash) && hash == d->check.textHash;
    }
    if (!same) {
        ERR_Report(kFileChanged);
        return 0;
    }
    const bool existed = old.stream != -1;
    const int64_t size = existed ? FILE_Size64(old.stream) : 0;

    // The backup comes first: it is written through a new file of its own,
    // which has the same name as this save's new file (the stem with the
    // new-file extension), so it must be done with before that one opens.
    // It is a copy, so a replace that fails leaves the old file as it was.
    if (FILE_BackupIfEnabled(name) == 0) {
        FILE_ReportError(0, name);
        return 0;
    }
    FileReplace out;
    FileHandle to = out.Open(name, 0);
    if (to == -1)
        return 0;
    // The new file is the old one up to start, the new text, and the old one from end on; the new
    // text may be longer or shorter. Without an old file only the text and its brackets are
    // written.
    bool ok = !existed || CopyRange(old.stream, to, 0, s.start);
    if (ok && s.form == BMP_INLINE) {
        char text[ICON_PIXELS * 3];
        BMPEDIT_IconText(s, text);
        // In an existing file the brackets and what surrounds them lie outside start to end and
        // are copied with the rest; a new file gets "[ and ]" around the text.
        ok = (existed || WriteText(to, "\"[")) && WriteText(to, text) &&
             (existed || FILE_WriteLine(to, "]\"") >= 0);
    } else if (ok) {
        ok = (existed || FILE_WriteLine(to, "[") >= 0) && WriteBlockRows(to, s) &&
             (existed || FILE_WriteLine(to, "]") >= 0);
    }
    if (ok && existed)
        ok = CopyRange(old.stream, to, s.end, size);
    if (!ok) {
        out.Abandon();
        FILE_ReportError(0, name);
        return 0;
    }
    if (existed) {
        // The old file is closed before the new one takes its place, and -1 keeps the guard from
        // closing it again.
        FILE_Close(old.stream);
        old.stream = -1;
    }
    // A failed commit leaves changed set, so the edit still counts as unsaved.
    if (out.Commit(0) != 1)
        return 0;
    s.changed = 0;
    return 1;
}

// ---- Element operations --------------------------------------------------------------------

namespace {

constexpr int kAvailable = 0, kUnavailable = 2;

// The editor state of the current window (element operations run with
// their window current).
BitmapEditState *Current()
{
    return BMPEDIT_State(WIN_Current);
}

// Reports the state both through the pointer, if there is one, and as the result. The button
// actions below call it when parameter is null, which asks for the state; any other parameter
// carries out the action.
int Answer(int *state, bool available)
{
    if (state != nullptr)
        *state = available ? kAvailable : kUnavailable;
    return available ? kAvailable : kUnavailable;
}

int ShowAction(const ElementRecord *, char *, int *state, const char *parameter)
{
    BitmapEditState *s = Current();
    if (s == nullptr)
        return 0;
    if (parameter == nullptr)
        return Answer(state, s->loaded != 0);
    if (s->loaded != 0)
        BMPEDIT_OpenPreview(s->pixels, int(s->width), int(s->height));
    return 0;
}

int SaveAction(const ElementRecord *, char *, int *state, const char *parameter)
{
    WinRecord *w = WIN_Current;
    BitmapEditState *s = Current();
    if (s == nullptr)
        return 0;
    bool available = s->changed != 0 && s->loaded != 0;
    if (parameter == nullptr)
        return Answer(state, available);
    // Loading again renews the offsets and the hash, which the new text may have changed. A new
    // file had number 0, so it is loaded as icon 1.
    if (available && BMPEDIT_SaveIcon(w) == 1)
        BMPEDIT_LoadIcon(w, std::max<uint32_t>(s->number, 1), 0);
    return 0;
}

// Drops the changed mark only: the edited pixels stay on the grid, Save becomes unavailable, and
// stepping and Find are possible again.
int QuitAction(const ElementRecord *, char *, int *state, const char *parameter)
{
    BitmapEditState *s = Current();
    if (s == nullptr)
        return 0;
    bool available = s->changed != 0 && s->number != 0;
    if (parameter == nullptr)
        return Answer(state, available);
    s->changed = 0;
    Redraw(WIN_Current);
    return 0;
}

// Option 0 is tracking, 1 the cursor, 2 the grid lines. gridLine is also the line's width in
// pixels, so it goes into the pitch at the next layout.
template <int Option>
int OptionAction(const ElementRecord *, char *, int *state, const char *parameter)
{
    BitmapEditState *s = Current();
    if (s == nullptr)
        return 0;
    bool on = Option == 0 ? s->track != 0 : Option == 1 ? (s->options & BMP_OPT_CURSOR) != 0 : s->gridLine != 0;
    if (parameter == nullptr) {
        if (state != nullptr)
            *state = on ? 1 : 0;
        return on ? 1 : 0;
    }
    if (Option == 0)
        s->track = on ? 0 : 1;
    else if (Option == 1)
        s->options ^= BMP_OPT_CURSOR;
    else
        s->gridLine = on ? 0 : 1;
    Redraw(WIN_Current);
    return 0;
}

constexpr const char *kFormatNames[] = {"NATIVE", "RLE", "SIGNATURE"};

// Another format alters the text that will be saved, so it marks the icon as changed although no
// pixel differs; choosing the current format again does nothing.
int EncodeAction(const ElementRecord *, char *text, int *state, const char *parameter)
{
    BitmapEditState *s = Current();
    if (s == nullptr)
        return 0;
    if (parameter == nullptr) {
        if (state != nullptr)
            *state = 0;
        return int(STR_CopyBounded(text, kFormatNames[std::min<uint32_t>(s->format, 2)], WIN_TEXT_BUFFER));
    }
    for (uint32_t i = 0; i < 3; ++i)
        if (STR_EqualNoCase(parameter, kFormatNames[i]) && s->format != i) {
            s->format = i;
            MarkChanged(WIN_Current, *s);
        }
    return 0;
}

// In 0 enlarges, any other value reduces. The tests keep zoom within 0 and BMPEDIT_ZOOM_MAX; each
// step changes the pixel size by 2.
template <int In>
int ZoomAction(const ElementRecord *, char *, int *state, const char *parameter)
{
    BitmapEditState *s = Current();
    if (s == nullptr)
        return 0;
    bool available = In == 0 ? s->zoom <= BMPEDIT_ZOOM_MAX - 1 : s->zoom >= 1;
    if (parameter == nullptr)
        return Answer(state, available);
    if (available) {
        s->zoom = In == 0 ? s->zoom + 1 : s->zoom - 1;
        Redraw(WIN_Current);
    }
    return 0;
}

template <int Direction>
int ShiftAction(const ElementRecord *, char *, int *state, const char *parameter)
{
    BitmapEditState *s = Current();
    if (s == nullptr)
        return 0;
    if (parameter == nullptr)
        return Answer(state, true);
    BMPEDIT_Shift(*s, Direction);
    MarkChanged(WIN_Current, *s);
    return 0;
}

template <int Kind>
int TransformAction(const ElementRecord *, char *, int *state, const char *parameter)
{
    BitmapEditState *s = Current();
    if (s == nullptr)
        return 0;
    if (parameter == nullptr)
        return Answer(state, true);
    BMPEDIT_Transform(*s, Kind);
    MarkChanged(WIN_Current, *s);
    return 0;
}

// Kind 0 stores the icon, 1 and 2 paste buffer 1 or 2. After storing A, B and C, buffer 1 holds C
// and buffer 2 holds B.
template <int Kind>
int BufferAction(const ElementRecord *, char *, int *state, const char *parameter)
{
    BitmapEditState *s = Current();
    if (s == nullptr)
        return 0;
    const IconPixels *source = Kind == 0 ? nullptr : BMPEDIT_Buffer(Kind - 1);
    if (parameter == nullptr)
        return Answer(state, Kind == 0 || source != nullptr);
    if (Kind == 0) {
        // Buffer 1 moves to buffer 2; the icon goes into buffer 1.
        std::swap(g_buffer[0], g_buffer[1]);
        // From the third store on, the swap brings the oldest icon's memory here, and it is
        // reused.
        if (!g_buffer[0])
            g_buffer[0] = std::make_unique<IconPixels>();
        *g_buffer[0] = s->pixels;
        g_bufferCount = std::min(g_bufferCount + 1, 2);
        Redraw(WIN_Current);
        return 0;
    }
    if (source == nullptr)
        return 0;
    // Blanks in the buffer are transparent: they leave the pixel below them, so pasting lays one
    // icon over another.
    for (int i = 0; i < ICON_PIXELS; ++i)
        if (source->p[i] != ' ')
            s->pixels.p[i] = source->p[i];
    MarkChanged(WIN_Current, *s);
    return 0;
}

// Switches between the fixed colours of the grid and checkers and ones taken from the display
// scheme; the icon itself is not changed.
int SchemeAction(const ElementRecord *, char *, int *state, const char *parameter)
{
    BitmapEditState *s = Current();
    if (s == nullptr)
        return 0;
    if (parameter == nullptr) {
        if (state != nullptr)
            *state = s->dark != 0 ? 1 : 0;
        return s->dark != 0 ? 1 : 0;
    }
    s->dark = s->dark != 0 ? 0 : 1;
    if (s->dark != 0) {
        // The scheme's colours have red in the low byte.
        auto rgb = [](uint32_t c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); };
        uint32_t bg = rgb(DSP_Host.colours[1]);
        // The grid lines get five eighths of the background's brightness: 0x808080 becomes
        // 0x505050.
        uint32_t r = (bg >> 16 & 0xFF) * 5 / 8, g = (bg >> 8 & 0xFF) * 5 / 8, b = (bg & 0xFF) * 5 / 8;
        s->gridColour = r << 16 | g << 8 | b;
        s->checkerColour1 = rgb(DSP_Host.colours[2]);
        s->checkerColour2 = rgb(DSP_Host.colours[3]);
    } else {
        s->gridColour = kGridColour;
        s->checkerColour1 = kChecker1;
        s->checkerColour2 = kChecker2;
    }
    Redraw(WIN_Current);
    return 0;
}

// Needs an unchanged icon, since loading replaces the pixels. There is no upper limit here: past
// the last icon BMPEDIT_LoadIcon keeps the current one.
template <int Step>
int StepAction(const ElementRecord *, char *, int *state, const char *parameter)
{
    WinRecord *w = WIN_Current;
    BitmapEditState *s = Current();
    if (s == nullptr)
        return 0;
    bool available = s->changed == 0 && (Step == 0 ? s->number > 1 : s->number > 0);
    if (parameter == nullptr)
        return Answer(state, available);
    if (available)
        BMPEDIT_LoadIcon(w, Step == 0 ? s->number - 1 : s->number + 1, 0);
    return 0;
}

// The text of an icon as a label: "[", its RLE rows, "]".
int ShowIconText(const IconPixels *p, char *text)
{
    if (p == nullptr) {
        text[0] = '\0';
        return 0;
    }
    char rows[ICON_PIXELS * 3];
    ICON_EncodeRows(rows, Writable(*p), true);
    int n = std::snprintf(text, WIN_TEXT_BUFFER, "[%s]", rows);
    return std::max(n, 0);
}

template <int Which>
int IconTextAction(const ElementRecord *, char *text, int *state, const char *parameter)
{
    BitmapEditState *s = Current();
    if (s == nullptr || parameter != nullptr)
        return 0;
    if (state != nullptr)
        *state = 0;
    return ShowIconText(Which == 0 ? &s->pixels : BMPEDIT_Buffer(Which - 1), text);
}

// Unavailable while there are unsaved changes, because following a find loads another icon over
// them.
int FindAction(const ElementRecord *, char *, int *state, const char *parameter)
{
    BitmapEditState *s = Current();
    if (s == nullptr)
        return 0;
    bool available = s->number != 0 && s->changed == 0;
    if (parameter == nullptr)
        return Answer(state, available);
    // The file views' find dialog searches the editor's file; the editor
    // follows what it finds.
    if (available) {
        FILEVIEW_SetSyncFile(s->fileName);
        FILEVIEW_OpenFindDialog();
    }
    return 0;
}

int NumberAction(const ElementRecord *, char *text, int *state, const char *parameter)
{
    WinRecord *w = WIN_Current;
    BitmapEditState *s = Current();
    if (s == nullptr)
        return 0;
    if (parameter == nullptr) {
        if (state != nullptr)
            *state = s->number != 0 ? kAvailable : kUnavailable;
        return std::snprintf(text, WIN_TEXT_BUFFER, "%u", s->number);
    }
    if (uint32_t n = BMPEDIT_ParseNumber(parameter); n != 0)
        BMPEDIT_LoadIcon(w, n, 0);
    return 0;
}

template <int End>
int OffsetText(const ElementRecord *, char *text, int *state, const char *parameter)
{
    BitmapEditState *s = Current();
    if (s == nullptr || parameter != nullptr)
        return 0;
    if (state != nullptr)
        *state = 0;
    return std::snprintf(text, WIN_TEXT_BUFFER, "%s%u", End == 0 ? "Start: " : "End: ", End == 0 ? s->start : s->end);
}

// Text capacities of the dynamic texts: an icon as "[", its longest row
// text and "]"; "Start: " or "End: " and an offset.
constexpr uint32_t kIconTextCapacity = ICON_PIXELS + ICON_SIZE + 2;
// The longest text is "Start: " with ten digits, 17 characters and a zero.
constexpr uint32_t kOffsetTextCapacity = 24;

} // namespace

// The inline-icon buttons' pictures (SIGNATURE texts of 16 x 16 icons).
const BmpInlineIcon BMPEDIT_InlineIcons[] = {
#include "core/dialogs/bitmap_icons.inc"
};
const int BMPEDIT_InlineIconCount = int(sizeof BMPEDIT_InlineIcons / sizeof BMPEDIT_InlineIcons[0]);

namespace {

// No range check: the element list below uses 0 to 8, so the table must hold at least nine icons.
const char *InlineIcon(int i)
{
    return BMPEDIT_InlineIcons[i].text;
}

} // namespace

// Three rows of controls. After the kind come column, row and width, so moving or widening one
// means checking its neighbours; the empty record at the end closes the list.
const ElementRecord BMPEDIT_Elements[] = {
    DLG_GridElement(DLG_K_BUTTON, 0, 0, 6, ShowAction, "Show "),
    DLG_GridElement(DLG_K_BUTTON, 6, 0, 6, SaveAction, "Save "),
    DLG_GridElement(DLG_K_BUTTON, 12, 0, 6, QuitAction, "Quit "),
    DLG_GridElement(DLG_K_CHECKBOX, 18, 0, 8, OptionAction<0>, "Track"),
    DLG_GridElement(DLG_K_CHECKBOX, 26, 0, 9, OptionAction<1>, "Cursor"),
    DLG_GridElement(DLG_K_CHECKBOX, 35, 0, 7, OptionAction<2>, "Grid"),
    DLG_GridElement(DLG_K_TEXT, 42, 0, 8, nullptr, "Encode:"),
    DLG_GridElement(DLG_K_PULLDOWN, 50, 0, 12, EncodeAction, "NATIVE,RLE,SIGNATURE", 21),
    DLG_GridElement(DLG_K_TEXT, 62, 0, 6, nullptr, "Zoom:"),
    DLG_GridElement(DLG_K_BUTTON, 68, 0, 4, ZoomAction<0>, InlineIcon(0)),
    DLG_GridElement(DLG_K_BUTTON, 72, 0, 4, ZoomAction<1>, InlineIcon(1)),
    DLG_GridElement(DLG_K_BUTTON, 0, 1, 4, ShiftAction<2>, "[:up]"),
    DLG_GridElement(DLG_K_BUTTON, 4, 1, 4, ShiftAction<0>, "[:left]"),
    DLG_GridElement(DLG_K_BUTTON, 8, 1, 4, ShiftAction<1>, "[:right]"),
    DLG_GridElement(DLG_K_BUTTON, 12, 1, 4, ShiftAction<3>, "[:down]"),
    DLG_GridElement(DLG_K_BUTTON, 17, 1, 4, BufferAction<0>, InlineIcon(2)),
    DLG_GridElement(DLG_K_BUTTON, 21, 1, 4, BufferAction<1>, InlineIcon(3)),
    DLG_GridElement(DLG_K_TEXT, 25, 1, 3, IconTextAction<1>, "", kIconTextCapacity),
    DLG_GridElement(DLG_K_BUTTON, 28, 1, 4, BufferAction<2>, InlineIcon(4)),
    DLG_GridElement(DLG_K_TEXT, 32, 1, 3, IconTextAction<2>, "", kIconTextCapacity),
    DLG_GridElement(DLG_K_BUTTON, 36, 1, 4, TransformAction<1>, InlineIcon(5)),
    DLG_GridElement(DLG_K_BUTTON, 40, 1, 4, TransformAction<2>, InlineIcon(6)),
    DLG_GridElement(DLG_K_BUTTON, 44, 1, 4, TransformAction<3>, InlineIcon(7)),
    DLG_GridElement(DLG_K_BUTTON, 48, 1, 10, TransformAction<0>, "[:trash]clear"),
    DLG_GridElement(DLG_K_BUTTON, 58, 1, 4, SchemeAction, InlineIcon(8)),
    DLG_GridElement(DLG_K_TEXT, 0, 2, 10, nullptr, "\x14 Bitmap \x16"),
    DLG_GridElement(DLG_K_BUTTON, 10, 2, 4, StepAction<0>, "[:up3d]"),
    DLG_GridElement(DLG_K_BUTTON, 14, 2, 4, StepAction<1>, "[:down3d]"),
    DLG_GridElement(DLG_K_TEXT, 18, 2, 3, IconTextAction<0>, "", kIconTextCapacity),
    DLG_GridElement(DLG_K_BUTTON, 22, 2, 10, FindAction, "[:FIND]Find..."),
    DLG_GridElement(DLG_K_TEXT, 32, 2, 4, nullptr, "Nr:"),
    DLG_GridElement(DLG_K_EDIT, 36, 2, 8, NumberAction, "", 11),
    DLG_GridElement(DLG_K_TEXT, 45, 2, 14, OffsetText<0>, "", kOffsetTextCapacity),
    DLG_GridElement(DLG_K_TEXT, 59, 2, 14, OffsetText<1>, "", kOffsetTextCapacity),
    ElementRecord{},
};

// ---- The command and the window ---------------------------------------------------------

namespace {

// A loadRequest of 0 makes the first draw load by offset from the start of the file.
void InitState(BitmapEditState &s, const char *name)
{
    std::memset(&s, 0, sizeof s);
    s.track = 1;
    STR_CopyBounded(s.fileName, name, sizeof s.fileName);
    s.loadRequest = 0;
    s.activeButton = -1;
    s.gridColour = kGridColour;
    s.checkerColour1 = kChecker1;
    s.checkerColour2 = kChecker2;
    s.gridLine = 1;
    s.zoom = 1;
    s.width = s.height = ICON_SIZE;
    BlankIcon(s.pixels);
}

// Ends the data built by placement new; the window owns the memory. The copy buffers are not
// touched, so another editor can still paste them.
void CloseEditor(WinRecord *w)
{
    if (BitmapEditWindow *d = WindowData(w))
        d->~BitmapEditWindow();
}

} // namespace

void BMPEDIT_CmdBitmapEdit(uint64_t)
{
    char name[FILE_PATH_MAX] = {};
    CBF_ParseFileName(name, kFileType);
    CBF_EndOfCommand();
    // The name is parsed in either case, so the command's text is also consumed when it is not to
    // be executed.
    if (!CBF_IsExecuting())
        return;
    HIST_SetRecentTag(":edit");
    WinRecord *w = WIN_Create(BMPEDIT_WINDOW_FLAGS, 0, 1, 0, 0, sizeof(BitmapEditWindow));
    if (w == nullptr)
        return;
    // The data must exist before the tag is set, as WindowData goes by the tag.
    auto *d = new (w->privateData.get()) BitmapEditWindow{};
    w->tag = BMPEDIT_TAG;
    InitState(d->s, name);
    w->cb.draw = BMPEDIT_Draw;
    w->cb.event = BMPEDIT_HandleEvent;
    w->cb.poll = BMPEDIT_Poll;
    w->cb.close = CloseEditor;
    w->helpKey = "@(=):bitmapedit";
    w->elements = BMPEDIT_Elements;
    w->elementMask = 0xFFFFFFFFu;
    w->elementsChanged = true;
    WIN_SetHostElements(w, BMPEDIT_Elements, 0xFFFFFFFFu);
    // The controls take rows of their own above the grid.
    WIN_MeasureElements(w);
    // Read before BMPEDIT_Layout, which replaces contentHeight with the height of the grid area.
    w->elementRows = w->contentHeight;
    BMPEDIT_Layout(w, d->s);
    WIN_OpenWindow();
    // The low seven bits carry the slot and leave 0x80 free for the toggle in BMPEDIT_Draw; slot 5
    // gives 0xFB05.
    d->s.graphicAttr = kGraphicAttrBase | (uint32_t(w->slot) & 0x7F);
    w->updateFlags |= WIN_UPD_POLL;
}

// Elements get the event first, then the mouse, the copy request, the cursor keys and typed
// letters; 1 means handled.
int BMPEDIT_HandleEvent(WinRecord *w, int code)
{
    BitmapEditWindow *d = WindowData(w);
    if (d == nullptr)
        return 0;
    BitmapEditState &s = d->s;
    if (WIN_HandleElementClick(w, code) != 0)
        return 1;
    switch (code) {
    case WIN_EV_PRESS: case WIN_EV_MIDDLE_PRESS: case WIN_EV_RIGHT_PRESS: {
        int button = code == WIN_EV_PRESS ? 0 : code == WIN_EV_MIDDLE_PRESS ? 1 : 2;
        if (BMPEDIT_Click(w, button) == 0)
            return 0;
        WIN_TakeSelection(w);
        return 1;
    }
    case WIN_EV_DRAG:
        return BMPEDIT_Drag(w);
    case WIN_EV_CONTEXT_MENU: case WIN_EV_HEADER_CONTEXT_MENU: case WIN_EV_UNMARKED_CONTEXT_MENU:
        // No context menu: the dispatcher shows none without a current window.
        WIN_Current = nullptr;
        return 0;
    case WIN_EV_COPY: {
        char text[ICON_PIXELS * 3];
        BMPEDIT_IconText(s, text);
        std::snprintf(WIN_SelectionText, sizeof WIN_SelectionText, "[%s]", text);
        WIN_SelectWholeRows(w);
        return 1;
    }
    default:
        break;
    }
    static constexpr struct {
        int key, direction;
    } kKeys[] = {{WIN_EV_KEY_RIGHT, 0}, {WIN_EV_KEY_DOWN, 1}, {WIN_EV_KEY_LEFT, 2}, {WIN_EV_KEY_UP, 3}};
    for (const auto &k : kKeys)
        if (code == k.key) {
            BMPEDIT_MoveCursor(s, k.direction);
            Redraw(w);
            return 1;
        }
    // A typed palette letter paints the cursor's pixel and moves on to the right, so a row can be
    // typed like text; other characters are left unhandled.
    if (code >= WIN_EV_CHAR_FIRST && code <= WIN_EV_CHAR_LAST && ICON_IsPaletteLetter(code - WIN_EV_CHAR_FIRST) >= 0) {
        s.pixels.p[s.cursorRow * ICON_SIZE + s.cursorCol] = char(code - WIN_EV_CHAR_FIRST);
        BMPEDIT_MoveCursor(s, 0);
        MarkChanged(w, s);
        return 1;
    }
    return 0;
}

void BMPEDIT_Poll(WinRecord *w)
{
    BitmapEditWindow *d = WindowData(w);
    if (d == nullptr)
        return;
    BitmapEditState &s = d->s;
    w->updateFlags |= WIN_UPD_POLL;
    const FileViewSync &sync = FILEVIEW_Sync();
    // Follows a published position when tracking is on, the offset is new and lies in the file,
    // and the position names this file or none.
    if (s.track != 0 && sync.offsetState == 1 && sync.offset != d->check.syncSeen && sync.offset >= 0 &&
        sync.offset < int64_t(s.fileSize) &&
        (sync.file[0] == '\0' || FILE_ComparePaths(sync.file, s.fileName) == 0)) {
        // Noted before the load, so one position is not loaded again at each poll. The load itself
        // waits for BMPEDIT_Draw, which takes loadRequest.
        d->check.syncSeen = sync.offset;
        s.loadRequest = uint32_t(sync.offset);
        Redraw(w);
    }
    const uint32_t now = OS_GetTicks();
    // The signed difference also works when the tick counter wraps: now 5 and deadline 0xFFFFFFFB
    // give 10, so the time is up.
    if ((s.options & BMP_OPT_CURSOR) != 0 && int32_t(now - s.blinkDeadline) >= 0) {
        s.options ^= BMP_OPT_BLINK;
        s.blinkDeadline = now + BMPEDIT_BLINK_MS;
        Redraw(w);
    }
}
