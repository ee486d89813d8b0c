// The built-in editor under any stream of keys, pointer actions, undo and
// redo: the first input byte sets the indentation, the bytes up to a 0xFF
// are the loaded text, the rest a stream of actions (two bytes each). After
// every key no changed line reaches the limit and a result of 0 left the
// text as it was; at the end undoing everything gives the loaded text back.
#include "fuzz/fuzz_editor.h"
#include "tools/edit_lines.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Clip {
    std::string content;
    std::string building;
};

Clip g_clip;

void Send(void *, int mode, const uint8_t *data, int length)
{
    if (mode == 0)
        g_clip.building.clear();
    if (data != nullptr && length > 0)
        g_clip.building.append(reinterpret_cast<const char *>(data), size_t(length));
    if (mode == 2)
        g_clip.content = g_clip.building;
}

size_t Fetch(void *, uint64_t offset, char *buffer, size_t size)
{
    if (offset >= g_clip.content.size())
        return 0;
    const size_t n = std::min(size, g_clip.content.size() - size_t(offset));
    std::memcpy(buffer, g_clip.content.data() + offset, n);
    return n;
}

const EditClipboard kClip = {.send = Send, .fetch = Fetch, .context = nullptr, .lineEnd = "\n"};

// Codes the window manager sends for editing and cursor keys.
const int kKeys[] = {18, 32, 259, 264, 265, 269, 278, 280, 513, 514, 516, 520, 522, 523, 524, 525, 529,
                     532, 538, 539, 540, 541, 545, 546, 548, 552, 554, 555, 556, 557};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t setting = data[0];
    const fuzz::MarkedInput input = fuzz::SplitAtMarker(data + 1, size - 1);
    const std::string &text = input.text;
    const uint8_t *actions = input.rest;
    const size_t actionBytes = input.restSize;

    EditorState ed;
    ed.clipboard = &kClip;
    ed.tabMode = (setting & 0x80) != 0;
    ed.indentWidth = setting % 33;
    g_clip.content.clear();
    EDIT_BuildLines(&ed, text.data(), text.size());
    bool longLoaded = false;
    for (const EditLine &line : ed.lines)
        longLoaded = longLoaded || line.length >= EDIT_LINE_LIMIT;
    for (size_t i = 0; i + 1 < actionBytes; i += 2) {
        const uint8_t op = actions[i], arg = actions[i + 1];
        const std::string before = EDIT_LinesText(&ed);
        int result = -1;
        switch (op % 8) {
        case 0: result = EDIT_EditKey(&ed, 288 + arg % 224); break;
        case 1: result = EDIT_EditKey(&ed, kKeys[arg % (sizeof kKeys / sizeof kKeys[0])]); break;
        case 2: EDIT_CursorKey(&ed, kKeys[arg % (sizeof kKeys / sizeof kKeys[0])]); break;
        case 3: EDIT_PointerPress(&ed, arg % 16, arg / 16, (op & 8) != 0); break;
        case 4: EDIT_PointerDrag(&ed, arg % 16, arg / 16); break;
        case 5: (op & 8) ? EDIT_SelectAll(&ed) : EDIT_SelectWord(&ed); break;
        case 6: (arg & 1) ? EDIT_Undo(&ed) : EDIT_Redo(&ed); break;
        case 7: g_clip.content.assign(size_t(arg) * 64, char('a' + op % 3)); break;
        default: break;
        }
        if (result == 0 && EDIT_LinesText(&ed) != before)
            std::abort();
        // Only a line read longer than the limit may be that long.
        if (!longLoaded)
            for (const EditLine &line : ed.lines)
                if (line.length >= EDIT_LINE_LIMIT)
                    std::abort();
    }
    while (EDIT_Undo(&ed)) {
    }
    if (EDIT_LinesText(&ed) != text)
        std::abort();
    return 0;
}
