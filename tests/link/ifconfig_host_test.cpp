// IFCONFIG without a unit's host fields: the host shown is this one, its
// addresses as the operating-system driver answers them, through the fake
// host.
#include "link/ifconfig.h"
#include "link/qbx.h"

#include "core/interp/cbf.h"
#include "core/interp/host.h"
#include "core/windows/win.h"
#include "tests/fakehost/fake_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks that the host's IP and Ethernet addresses come from the operating-system driver when no
// unit answers, and that they get as far as the screen. The fake host's driverAnswers callback
// plays the driver: code 12 asks for the IP address, code 13 for the Ethernet address. Both tests
// set it before IFCONFIG reads the addresses. The first then asks for the element texts directly,
// the second opens the window and reads what was drawn.
TEST(IfconfigThisHost, TheHostFieldsComeFromTheDriversAddresses)
{
    fakehost::FakeHost host;
    host.Start();
    // The IP answer has its first number in the last byte: 01 00 A8 C0 is 192.168.0.1. The
    // Ethernet answer carries two bytes before the address, so it needs 8; with 7 the text stays
    // empty while the IP is still shown.
    const struct {
        const char *why;
        std::vector<uint8_t> ip, ethernet;
        const char *ipText, *ethernetText;
    } cases[] = {
        {"both answered", {0x01, 0x00, 0xA8, 0xC0}, {0, 0, 0x02, 0x00, 0x4B, 0x56, 0x00, 0x09}, "192.168.0.1",
         "02-00-4B-56-00-09"},
        {"no addresses", {}, {}, "", ""},
        {"a short Ethernet answer", {0x05, 0x00, 0x00, 0x0A}, {0, 0, 1, 2, 3, 4, 5}, "10.0.0.5", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        host.driverAnswers = [&c](uint8_t row, uint8_t code, const std::vector<uint8_t> &, std::vector<uint8_t> &data) {
            if (row != 0 || (code != 12 && code != 13))
                return false;
            data = code == 12 ? c.ip : c.ethernet;
            // An empty answer still counts as answered, which is how the "no addresses" row
            // differs from a refused request.
            return true;
        };
        IFCONFIG_Refresh();
        EXPECT_FALSE(IFCONFIG_State().present) << "no unit answers";
        EXPECT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_HOST_IP), c.ipText);
        EXPECT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_HOST_ETHERNET), c.ethernetText);
    }
}

} // namespace

namespace {

// The window's values reach a graphic host as the element states of its
// dialog, and a character host as cells.
TEST(IfconfigWindow, ValuesReachTheHost)
{
    fakehost::FakeHost host;
    host.Start();
    host.driverAnswers = [](uint8_t row, uint8_t code, const std::vector<uint8_t> &, std::vector<uint8_t> &data) {
        if (row != 0 || (code != 12 && code != 13))
            return false;
        data = code == 12 ? std::vector<uint8_t>{0x07, 0x00, 0xA8, 0xC0}
                          : std::vector<uint8_t>{0, 0, 0x02, 0x00, 0x4B, 0x56, 0x00, 0x09};
        return true;
    };
    const int before = WIN_Count();
    CBF_ExecuteString("IFCONFIG.state");
    ASSERT_EQ(WIN_Count(), before + 1);
    WinRecord *w = WIN_Current;
    w->updateFlags |= WIN_UPD_CONTENT | WIN_UPD_CELLS;
    // The corners are the last visible column and row and 0,0, so the whole view is drawn again.
    WIN_ApplyLostRect(w->slot, w->view.visCols - 1, w->view.visRows - 1, 0, 0);
    WIN_UpdateScreen(WIN_UPDATE_PENDING);
    w->updateFlags |= WIN_UPD_CONTENT;
    WIN_UpdateScreen(WIN_UPDATE_PENDING);
    EXPECT_TRUE(host.screenErrors.empty());

    screen::ReadDialog &dialog = host.screenReader.Dialog(w->slot);
    ASSERT_FALSE(dialog.elements.empty()) << "the records were sent";
    // Texts are gathered without their ids, so the check does not depend on how the elements are
    // numbered.
    std::vector<std::string> texts;
    for (const auto &[id, state] : dialog.states)
        texts.push_back(state.text);
    for (const char *value : {"192.168.0.7", "02-00-4B-56-00-09", "0"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), value), texts.end()) << value;
    // The IP field takes no text without a configuration: it is greyed.
    bool greyedField = false;
    for (const auto &[id, state] : dialog.states)
        greyedField |= state.code == 6 && state.state == 2;
    EXPECT_TRUE(greyedField);

    // The same values in the window's cells.
    const screen::ReadGrid *g = host.screenReader.FindGrid(w->slot);
    // An ASSERT, because the grid is dereferenced below.
    ASSERT_NE(g, nullptr);
    std::string cells;
    for (int r = 0; r < g->rows; ++r) {
        for (int c = 0; c < g->cols; ++c) {
            const screen::ReadCell *cell = g->Find(c, r);
            // Unwritten and unprintable cells become blanks to keep the columns in place, and the
            // line break after each row stops a match from running over two rows.
            cells += cell != nullptr && cell->written && cell->ch >= 0x20 && cell->ch < 0x7F ? char(cell->ch) : ' ';
        }
        cells += '\n';
    }
    EXPECT_NE(cells.find("192.168.0.7"), std::string::npos) << cells;
    EXPECT_NE(cells.find("host ip address"), std::string::npos) << cells;
    CBF_ExecuteString("IFCONFIG.CLOSE");
    EXPECT_EQ(WIN_Count(), before);
}

} // namespace
