// What the fuzz targets of the editor windows do with one input, shared with
// the normal tests that replay their seeds. Each returns normally for any
// input; a broken invariant aborts.
//
// EditorEvents: the built-in (character-cell) editor window under a stream
// of window events, as the window manager hands them over:
//
//   byte 0      the data area (columns 8 + bits 0..5, rows 1 + bits 6, 7 * 8)
//   bytes ..    the file's text up to a 0xFF byte
//   rest        events, two bytes each: a kind and its argument
//
// After every event no line that was shorter than the limit when loaded
// reaches it, and the window draws; at the end undoing everything gives the
// loaded text back.
//
// EditorTransfer: the native editor window's text coming back in 0x620D
// events (pieces, end offsets, "unchanged", the first visible line) with
// offsets, counts and slots the input chooses; the buffer's text must be
// what a plain model of in-order pieces says after every event.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "tests/fakehost/fake_host.h"
#include "tools/edit.h"
#include "tools/edit_lines.h"

namespace fuzz {

inline void Require(bool ok)
{
    if (!ok)
        std::abort();
}

// An input cut at its first 0xFF byte: the bytes before it as a text, and
// the bytes after it (all bytes are text when there is no 0xFF).
struct MarkedInput {
    std::string text;
    const uint8_t *rest;
    size_t restSize;
};

inline MarkedInput SplitAtMarker(const uint8_t *data, size_t size)
{
    const uint8_t *end = size != 0 ? static_cast<const uint8_t *>(std::memchr(data, 0xFF, size)) : nullptr;
    const size_t textSize = end != nullptr ? size_t(end - data) : size;
    const size_t skip = textSize + (end != nullptr ? 1 : 0);
    return MarkedInput{std::string(reinterpret_cast<const char *>(data), textSize), data + skip, size - skip};
}

inline void RunLine(const std::string &line)
{
    try {
        CBF_ExecuteString(line.c_str());
    } catch (const ErrUnwind &) {
    }
}

inline WinRecord *FirstEditorWindow()
{
    for (int i = 0; i < WIN_Count(); ++i)
        if (EDIT_IsEditorWindow(WIN_ListAt(i)))
            return WIN_ListAt(i);
    return nullptr;
}

// A clean start on the host: no windows, no buffers, LF lines under /work.
inline void ResetEditor(fakehost::FakeHost &host, const std::string &text, int protocol, int editorType)
{
    WIN_CloseAll();
    EDIT_FreeAllBuffers();
    WIN_ClearEventQueue();
    FILE_SetConventions(FILE_EOL_LF, '/', false);
    FILE_SetDirectory(FILE_DIR_WORKING, "/work");
    host.files["/work/f.txt"] = text;
    host.displayPackets.clear();
    DSP_HostProtocolVersion = protocol;
    SETUP_Editor.type = editorType;
}

inline void EndEditor()
{
    WIN_CloseAll();
    EDIT_FreeAllBuffers();
    WIN_ClearEventQueue();
    DSP_HostProtocolVersion = 0;
}

inline void DrawEditor(WinRecord *w, int cols, int rows)
{
    w->view.visCols = w->view.shownCols + cols;
    w->view.visRows = w->view.shownRows + rows;
    WIN_AllocBuffer(w, std::max(cols, w->contentWidth), rows);
    WIN_Current = w;
    w->cb.draw(w);
}

inline bool AnyLineAtLimit(const EditorState *e)
{
    for (const EditLine &line : e->lines)
        if (line.length >= EDIT_LINE_LIMIT)
            return true;
    return false;
}

inline void EditorEvents(fakehost::FakeHost &host, const uint8_t *data, size_t size)
{
    if (size == 0 || size > 65536)
        return;
    const int cols = 8 + (data[0] & 0x3F), rows = 1 + (data[0] >> 6) * 8;
    const MarkedInput input = SplitAtMarker(data + 1, size - 1);
    const std::string &text = input.text;
    const uint8_t *events = input.rest;
    const size_t eventBytes = input.restSize;

    // Headless: the built-in form whatever the setting says.
    ResetEditor(host, text, 0, 0);
    RunLine("EDIT /work/f.txt");
    WinRecord *w = FirstEditorWindow();
    if (w == nullptr) {
        EndEditor();
        return;
    }
    DrawEditor(w, cols, rows);
    EditorState *e = EDIT_WindowEditor(w);
    Require(e != nullptr);
    const std::string loaded = EDIT_LinesText(e);
    const bool longLoaded = AnyLineAtLimit(e);

    // Codes of keys the window takes: editing, cursor and selection keys,
    // select all, redo, undo.
    static const int kKeys[] = {18,  32,  257, 259, 264, 265, 269, 278, 280, 281, 282, 513, 514, 516, 520, 522,
                                523, 524, 525, 529, 532, 538, 539, 540, 541, 545, 546, 548, 552, 554, 555, 556,
                                557};
    static const int kPointer[] = {2, 104, 3, 105, 4, 117, 119};
    for (size_t i = 0; i + 1 < eventBytes; i += 2) {
        const uint8_t kind = events[i], arg = events[i + 1];
        WIN_Current = w;
        switch (kind % 6) {
        case 0: w->cb.event(w, 256 + arg); break;   // a typed character
        case 1: w->cb.event(w, kKeys[arg % (sizeof kKeys / sizeof kKeys[0])]); break;
        case 2:
            // The pointer over a cell (left of the text: the gutter).
            WIN_Selection.pointerCol = w->fixedCols + int(arg % 48) - 4;
            WIN_Selection.pointerRow = w->fixedRows + int(arg / 48);
            w->cb.event(w, kPointer[kind / 6 % (sizeof kPointer / sizeof kPointer[0])]);
            break;
        case 3:
            WIN_PanDY = int(arg) - 128;
            WIN_PanDX = int(kind / 6 % 8) - 4;
            if (w->cb.scroll != nullptr)
                w->cb.scroll(w);
            WIN_PanDX = WIN_PanDY = 0;
            break;
        case 4: DrawEditor(w, 8 + arg % 120, 1 + arg / 120 * 30); break;
        default: w->cb.event(w, kind / 6 % 2 ? 257 : 282); break;
        }
        e = EDIT_WindowEditor(w);
        Require(e != nullptr);
        Require(longLoaded || !AnyLineAtLimit(e));
    }
    DrawEditor(w, cols, rows);
    while (EDIT_Undo(e)) {
    }
    Require(EDIT_LinesText(e) == loaded);
    EndEditor();
}

// The model of the native window's transfer: pieces in order from 0, an end
// offset equal to what arrived replaces the text.
struct TransferModel {
    std::string text;
    std::string incoming;
    bool receiving = false;

    void Apply(int64_t offset, const std::string &data)
    {
        const int64_t count = int64_t(data.size());
        if (offset == EDIT_TEXT_UNCHANGED && count == 0) {
            receiving = false;
            incoming.clear();
            return;
        }
        if (offset < EDIT_TEXT_UNCHANGED)
            return;
        const uint64_t have = receiving ? incoming.size() : 0;
        if (count > 0) {
            if ((offset != 0 && uint64_t(offset) != have) || uint64_t(offset) + uint64_t(count) > (uint64_t(1) << 31))
                return;
            if (offset == 0)
                incoming.clear();
            incoming += data;
            receiving = true;
            return;
        }
        if (uint64_t(offset) != have)
            return;
        text = incoming;
        incoming.clear();
        receiving = false;
    }
};

inline void EditorTransfer(fakehost::FakeHost &host, const uint8_t *data, size_t size)
{
    if (size > 65536)
        return;
    ResetEditor(host, "first\nsecond\n", 88, 0);
    RunLine("EDIT /work/f.txt");
    WinRecord *w = FirstEditorWindow();
    if (w == nullptr) {
        EndEditor();
        return;
    }
    EditBuffer *b = EDIT_WindowBuffer(w);
    Require(b != nullptr);
    TransferModel model;
    model.text.assign(b->text != nullptr ? b->text : "", size_t(b->length));
    size_t at = 0;
    auto take = [&](size_t n) {
        uint64_t v = 0;
        for (size_t k = 0; k < n && at < size; ++k)
            v |= uint64_t(data[at++]) << (8 * k);
        return v;
    };
    while (at < size) {
        const uint8_t kind = uint8_t(take(1));
        int64_t offset = 0;
        std::string piece;
        int countWord = -1;
        switch (kind % 5) {
        case 0:
        case 1: {
            // A piece where the text goes on (or at 0), of up to 255 bytes.
            offset = kind % 5 == 0 && model.receiving ? int64_t(model.incoming.size()) : 0;
            const size_t n = size_t(take(1));
            for (size_t k = 0; k < n && at < size; ++k)
                piece += char(data[at++]);
            break;
        }
        case 2:
            // Any offset, any count word (more than the words that came
            // drops the event), up to 63 bytes.
            offset = int32_t(uint32_t(take(4)));
            countWord = int(take(2));
            for (size_t k = 0, n = kind / 5 % 64; k < n && at < size; ++k)
                piece += char(data[at++]);
            break;
        case 3:
            // The end of the text: where it ended, or anywhere.
            offset = kind / 5 % 2 ? int32_t(uint32_t(take(4))) : int64_t(model.receiving ? model.incoming.size() : 0);
            break;
        default:
            // Nothing changed, or the first visible line.
            offset = kind / 5 % 2 ? EDIT_TEXT_UNCHANGED : -2 - int64_t(take(2));
            break;
        }
        const bool otherSlot = kind >= 250;
        std::vector<uint16_t> words = {0x620D, uint16_t(otherSlot ? (w->slot + 1) % WIN_MAX_WINDOWS : w->slot),
                                       uint16_t(uint32_t(offset)), uint16_t(uint32_t(offset) >> 16),
                                       uint16_t(countWord >= 0 ? countWord : int(piece.size()))};
        for (size_t k = 0; k < piece.size(); k += 2)
            words.push_back(uint16_t(uint8_t(piece[k]) | (k + 1 < piece.size() ? uint8_t(piece[k + 1]) << 8 : 0)));
        WIN_AppendEvents(words.data(), int(words.size()));
        WIN_ClearEventQueue();
        // What the event carried, as the window manager reads it: the
        // count's bytes of the data words (a count past them drops it).
        const size_t count = words[4];
        if (!otherSlot && count <= (words.size() - 5) * 2) {
            std::string carried(count, '\0');
            for (size_t k = 0; k < count; ++k)
                carried[k] = char(words[5 + k / 2] >> (8 * (k % 2)));
            model.Apply(int32_t(uint32_t(words[2]) | uint32_t(words[3]) << 16), carried);
        }
        Require(EDIT_WindowBuffer(w) == b);
        Require(std::string(b->text != nullptr ? b->text : "", size_t(b->length)) == model.text);
    }
    EndEditor();
}

} // namespace fuzz
