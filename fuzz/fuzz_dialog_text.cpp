// Arbitrary dialog texts through the language and the dialog windows: the
// bytes become a text as the loader reads a file, the text is parsed, the
// definition is opened in a window, sent to the host (every packet must
// read back whole with the display-protocol reader) and drawn into cells;
// then every element takes values from the host cut from the input, as long
// as the input gives them, and the window is sent again. Every text and
// state block must lie inside the definition's block, and closing the
// window and dropping the registers must free every definition.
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
#include "tools/edit.h"

namespace {

const HostServices kServices = STUB_Services({.dispatchRequest = DisplayReadDispatch});

bool Inside(const DialogDefinition *d, const void *p, size_t n)
{
    const char *c = static_cast<const char *>(p);
    return c >= d->strings && c + n <= d->strings + d->stringBytes;
}

void CheckBlock(const DialogDefinition *d)
{
    for (uint32_t i = 0; i < d->elementCount; ++i) {
        const ElementRecord &e = d->elements[i];
        if (e.text != nullptr)
            STUB_Check(Inside(d, e.text, std::strlen(e.text) + 1));
        if (e.variable != nullptr)
            STUB_Check(Inside(d, DLG_StateOf(&e), sizeof(DlgElementState)));
    }
    STUB_Check(d->elements[d->elementCount].classWord == 0);
}

void SendUpdate(WinRecord *w)
{
    g_displayReadError = false;
    DLG_UpdateWindow(w);
    DSP_BeginPacket();
    DSP_AppendDialogChanges(w);
    DSP_EndAndSend(DSP_OP_END);
    STUB_Check(!g_displayReadError);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        STUB_Start(kServices);
        WIN_Init();
        DSP_HostProtocolVersion = 88;
        return true;
    }();
    (void)ready;
    if (size > 64 * 1024)
        return 0;
    // A value text from the tail: after a zero byte, when there is one.
    const uint8_t *zero = static_cast<const uint8_t *>(std::memchr(data, 0, size));
    const size_t textSize = zero != nullptr ? size_t(zero - data) : size;
    std::string values = zero != nullptr ? std::string(reinterpret_cast<const char *>(zero + 1), size - textSize - 1)
                                         : std::string();
    std::string text;
    if (!EDIT_TextFromFileBytes(std::vector<uint8_t>(data, data + textSize), text).empty())
        return 0;
    g_displayReader = screen::DisplayReader{};
    g_displayReader.version = DSP_HostProtocolVersion;
    try {
        if (DLG_ParseDefinition(text.c_str(), text.size(), "f.dlg") && DLG_Current() != nullptr) {
            DialogDefinition *d = DLG_Current();
            CheckBlock(d);
            WinRecord *w = DLG_OpenWindow();
            if (w != nullptr) {
                SendUpdate(w);
                WIN_Current = w;
                DLG_DrawWindowElements();
                static char buffer[WIN_TEXT_BUFFER];
                size_t at = 0;
                for (uint32_t i = 0; i < d->elementCount && w->dialog == d; ++i) {
                    const ElementRecord *e = &d->elements[i];
                    if (e->value == nullptr)
                        continue;
                    size_t n = std::min<size_t>(values.size() - std::min(at, values.size()), WIN_TEXT_BUFFER - 1);
                    std::string value = values.substr(std::min(at, values.size()), n);
                    value.erase(std::remove(value.begin(), value.end(), '\0'), value.end());
                    at += n / 2 + 1;
                    buffer[0] = '\0';
                    WIN_Current = w;
                    try {
                        e->value(e, buffer, nullptr, value.c_str());
                    } catch (const ErrUnwind &) {
                    }
                    STUB_Check(std::strlen(buffer) < WIN_TEXT_BUFFER);
                    int state = 0;
                    e->value(e, buffer, &state, nullptr);
                }
                if (w->dialog == d) {
                    CheckBlock(d);
                    SendUpdate(w);
                }
            }
        }
    } catch (const ErrUnwind &) {
    } catch (const StubQuit &) {
    }
    WIN_CloseAll();
    DLG_DropAll();
    STUB_Check(DLG_LiveDefinitions() == 0);
    return 0;
}
