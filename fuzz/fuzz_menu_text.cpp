// Arbitrary definition files through the menu loader: the bytes become a
// text as the loader reads a file (deciphered, line ends normalised), the
// text is parsed and merged into a base menu, the menus are sent, and every
// packet must read back whole with the display-protocol reader. Removing
// the text again must leave the base menus as they were.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/dialogs/menu.h"
#include "core/interp/err.h"
#include "core/interp/host.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "fuzz/display_read.h"
#include "fuzz/stub_host.h"
#include "tools/edit.h"

namespace {

std::vector<screen::ReadMenu> g_menus;

void Dispatch(uint8_t *request, uint8_t *reply)
{
    for (auto &op : ReadDisplayRequest(request).ops)
        if (op.menuComplete)
            g_menus.push_back(op.menu);
    HOST_PutU16(reply, 0);
}

const HostServices kServices = STUB_Services({.dispatchRequest = Dispatch});

const char kBase[] = "MENU\n(\nPOPUP \"&File\"\n(\nMENUITEM \"a\" \"R\"\nADDHERE\n)\nPOPUP \"&Edit\"\n(\n)\n)\n"
                     "TOOLBAR\n(\nTOOLITEM \"t\" \":EXIT\" \"R\"\n)\n";

std::vector<screen::ReadMenu> Send()
{
    g_menus.clear();
    g_displayReadError = false;
    g_displayReader.pendingMenu = {};
    MENU_SendMenuUpdate();
    STUB_Check(!g_displayReadError);
    return g_menus;
}

bool Same(const std::vector<screen::ReadMenu> &a, const std::vector<screen::ReadMenu> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i].items == b[i].items))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        STUB_Start(kServices);
        DSP_HostProtocolVersion = 88;
        return true;
    }();
    (void)ready;
    if (size > 64 * 1024)
        return 0;
    std::string text;
    if (!EDIT_TextFromFileBytes(std::vector<uint8_t>(data, data + size), text).empty())
        return 0;
    try {
        MENU_DropAll();
        MENU_LoadText(kBase, sizeof kBase - 1, "base.men");
        const auto before = Send();
        MENU_LoadText(text.c_str(), text.size(), "f.men");
        Send();
        // Without DELETE and REPLACE an addition comes off again cleanly.
        if (text.find("DELETE") == std::string::npos && text.find("REPLACE") == std::string::npos &&
            MENU_InstalledBlocks() == 2) {
            MENU_RemoveFile("f.men");
            STUB_Check(Same(Send(), before));
        }
    } catch (const ErrUnwind &) {
    } catch (const StubQuit &) {
    }
    MENU_DropAll();
    return 0;
}
