// Arbitrary element lists through the dialog transfer and the cell drawing:
// the bytes pick the protocol version, the window's units and records of
// every kind (placement modes, extents, value words, texts of any length,
// nested lists), whose value operations answer texts of any length. The
// '1' part, the state stream and the '2' changes are sent twice with the
// texts changed in between, and every packet must read back whole with the
// display-protocol reader; the elements are then drawn into the window.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/dialogs/dlg.h"
#include "core/interp/err.h"
#include "core/interp/host.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "fuzz/display_read.h"
#include "fuzz/stub_host.h"

namespace {

const HostServices kServices = STUB_Services({.dispatchRequest = DisplayReadDispatch});

// Texts the records and value operations use, cut from the input.
std::vector<std::string> g_texts;
std::string g_valueText;
uint8_t g_bytes[64];

int Value(const ElementRecord *e, char *text, int *state, const char *parameter)
{
    if (parameter != nullptr)
        return 0;
    const size_t n = std::min(g_valueText.size(), size_t(WIN_TEXT_BUFFER - 1));
    std::memcpy(text, g_valueText.data(), n);
    text[n] = '\0';
    *state = int(e->mask >> 4) & 0x303;
    return int(n) ^ int(e->mask & 3);
}

struct Reader {
    const uint8_t *p;
    size_t n;
    uint8_t Byte() { return n > 0 ? (--n, *p++) : 0; }
    uint32_t Word()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | Byte();
        return v;
    }
};

// A list of up to 40 records; kinds 50, 51 and 53 nest the next list.
void BuildList(Reader &in, std::vector<std::vector<ElementRecord>> &lists, int depth)
{
    const size_t at = lists.size();
    lists.emplace_back();
    const int count = in.Byte() % 40;
    for (int i = 0; i < count && in.n > 0; ++i) {
        ElementRecord e;
        e.classWord = in.Byte() | 1u;
        e.kind = in.Byte() % 54;
        const uint8_t modes = in.Byte();
        e.x = (uint32_t(modes & 3) << 30) | in.Byte();
        e.y = (uint32_t(modes >> 2 & 3) << 30) | in.Byte();
        e.xExtent = (uint32_t(modes >> 4 & 3) << 30) | in.Byte();
        e.yExtent = (uint32_t(modes >> 6) << 30) | in.Byte();
        e.mask = in.Byte() % 2 == 0 ? in.Byte() : in.Word() & 0x1FFF;
        const uint8_t flags = in.Byte();
        if (flags & 1)
            e.value = Value;
        if (flags & 2)
            e.variable = &g_bytes[flags % sizeof g_bytes];
        if (!g_texts.empty())
            e.text = g_texts[flags % g_texts.size()].c_str();
        e.helpKey = nullptr;
        if ((e.kind == DLG_K_SUBDIALOG || e.kind == DLG_K_TABBOX || e.kind == DLG_K_TABPAGE) && depth < 3) {
            const size_t child = lists.size();
            BuildList(in, lists, depth + 1);
            if (e.kind == DLG_K_SUBDIALOG)
                e.nested = reinterpret_cast<const ElementRecord *>(child);
            else
                e.pages = reinterpret_cast<const ElementRecord *>(child);
        } else if (e.kind >= DLG_K_TABBOX) {
            e.kind = DLG_K_TEXT;
        }
        lists[at].push_back(e);
    }
    lists[at].emplace_back();
}

// Child lists were named by their index while the vectors grew; now that
// they stand still, the indices become pointers.
void Link(std::vector<std::vector<ElementRecord>> &lists)
{
    for (auto &list : lists)
        for (ElementRecord &e : list) {
            if (e.kind == DLG_K_SUBDIALOG && e.classWord != 0)
                e.nested = lists[reinterpret_cast<size_t>(e.nested)].data();
            else if ((e.kind == DLG_K_TABBOX || e.kind == DLG_K_TABPAGE) && e.classWord != 0)
                e.pages = lists[reinterpret_cast<size_t>(e.pages)].data();
        }
}

void SendUpdate(WinRecord *w)
{
    DLG_UpdateWindow(w);
    DSP_BeginPacket();
    DSP_AppendDialogChanges(w);
    DSP_EndAndSend(DSP_OP_END);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        STUB_Start(kServices);
        WIN_Init();
        return true;
    }();
    (void)ready;
    if (size < 4 || size > 32 * 1024)
        return 0;
    Reader in{data, size};
    DSP_HostProtocolVersion = 40 + in.Byte() % 50;
    g_displayReader = screen::DisplayReader{};
    g_displayReader.version = DSP_HostProtocolVersion;
    const bool fine = (in.Byte() & 1) != 0;
    // Texts: a length byte (times 17, so labels reach past 4095) and bytes.
    g_texts.clear();
    for (int i = in.Byte() % 6; i >= 0; --i) {
        const size_t n = std::min(size_t(in.Byte()) * 17, in.n);
        std::string t(reinterpret_cast<const char *>(in.p), n);
        t.erase(std::remove(t.begin(), t.end(), '\0'), t.end());
        in.p += n;
        in.n -= n;
        g_texts.push_back(t);
    }
    g_valueText = g_texts[0];
    std::vector<std::vector<ElementRecord>> lists;
    BuildList(in, lists, 0);
    Link(lists);

    g_displayReadError = false;
    try {
        WinRecord *w = WIN_Create(fine ? DLG_WF_WINDOW : 4, 0, 0, 0, 0, 0);
        if (w == nullptr)
            return 0;
        WIN_OpenWindow();
        WIN_SetHostElements(w, lists[0].data(), 0xFFFFFFFFu);
        w->elementsToSend = true;
        SendUpdate(w);
        g_valueText = g_texts.back() + g_valueText;
        for (uint8_t &b : g_bytes)
            b = uint8_t(b + 1);
        SendUpdate(w);
        WIN_Current = w;
        DLG_DrawWindowElements();
        WIN_CloseAll();
    } catch (const ErrUnwind &) {
        WIN_CloseAll();
    }
    STUB_Check(!g_displayReadError);
    return 0;
}
