// IFCONFIG without a unit's host fields: the host shown is this one, its
// addresses as the operating-system driver answers them, through the fake
// host.
#include "link/ifconfig.h"
#include "link/qbx.h"

#include "core/interp/host.h"
#include "tests/fakehost/fake_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(IfconfigThisHost, TheHostFieldsComeFromTheDriversAddresses)
{
    fakehost::FakeHost host;
    host.Start();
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
            return true;
        };
        IFCONFIG_Refresh();
        EXPECT_FALSE(IFCONFIG_State().present) << "no unit answers";
        EXPECT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_HOST_IP), c.ipText);
        EXPECT_EQ(IFCONFIG_ElementValue(IFCONFIG_VALUE_HOST_ETHERNET), c.ethernetText);
    }
}

} // namespace
