/*
 * Gives each menu test a started fake host with installed menus and edit buffers dropped, and
 * turns what the host receives into values a test can compare. Load and Type clear the message
 * first and return what is left afterwards. TakePackets and SentMenus share the seen_ position, so
 * packets taken through one are gone for the other.
 */
#include "tests/dialogs/menu_fixture.h"

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/script/scm_internal.h"
#include "core/windows/dsp.h"
#include "tools/edit.h"

#include <algorithm>
#include <iterator>

namespace menutest {

void MenuTest::SetUp()
{
    host.Start();
    MENU_DropAll();
    EDIT_FreeAllBuffers();
    DSP_HostProtocolVersion = 88;
    // The mode's tools join the toolbar only where a test asks for them.
    std::fill(std::begin(DEVMOD_FieldCallbacks), std::end(DEVMOD_FieldCallbacks), nullptr);
    savedStatus_ = DSP_StatusCallback;
    DSP_StatusCallback = nullptr;
    // Packets sent during startup count as already taken.
    seen_ = host.displayPackets.size();
}

void MenuTest::TearDown()
{
    DSP_StatusCallback = savedStatus_;
    DEVMOD_FieldCallbacks[0] = nullptr;
    MENU_DropAll();
    MENU_ForgetPopup();
    EDIT_FreeAllBuffers();
    SCM_Init();
}

std::string MenuTest::Load(const std::string &text, const std::string &name)
{
    MSG_Clear();
    MENU_LoadText(text.c_str(), text.size(), name.c_str());
    return MSG_Text();
}

std::string MenuTest::Type(const std::string &line)
{
    MSG_Clear();
    CBF_ExecuteString(line.c_str());
    // The limit of 200 steps keeps a script that never ends from hanging the test.
    for (int i = 0; i < 200 && SCM_Running; ++i)
        host.Step();
    return MSG_Text();
}

std::vector<std::vector<uint8_t>> MenuTest::TakePackets()
{
    std::vector<std::vector<uint8_t>> out(host.displayPackets.begin() + long(seen_), host.displayPackets.end());
    seen_ = host.displayPackets.size();
    return out;
}

std::vector<screen::ReadMenu> MenuTest::SentMenus()
{
    // One reader takes all packets of the call, so a menu continued over several packets is joined
    // and listed once.
    screen::DisplayReader reader;
    std::vector<screen::ReadMenu> menus;
    for (const auto &p : TakePackets()) {
        screen::ReadResult r = reader.ReadPacket(p.data(), p.size());
        EXPECT_EQ(r.error, "");
        for (auto &op : r.ops)
            if (op.menuComplete)
                menus.push_back(op.menu);
    }
    return menus;
}

void MenuTest::PutFile(const std::string &name, const std::string &text)
{
    host.files[name[0] == '/' ? name : host.workingDir + "/" + name] = text;
}

std::string Shape(const std::vector<screen::ReadMenuItem> &items)
{
    std::string s;
    for (const auto &i : items) {
        if (!s.empty())
            s += ' ';
        s += i.kind == 16 ? std::string("-") : i.label;
        // Brackets appear even without children: an empty "&Help" popup gives "&Help()".
        if ((i.kind & 4) != 0)
            s += "(" + Shape(i.children) + ")";
    }
    return s;
}

} // namespace menutest
