// Menu tests run against the fake host: texts are parsed and installed
// directly or through the MENU commands, and what reaches the host is read
// back with the display-protocol reader.
#pragma once

#include "core/dialogs/menu.h"
#include "host/screen/reader/display_reader.h"
#include "tests/fakehost/fake_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct DspStatusFields;

namespace menutest {

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Parses and installs a text under a name; the message key shown ("" none).
    std::string Load(const std::string &text, const std::string &name = "t.men");
    // Runs a command text; the message key shown ("" none).
    std::string Type(const std::string &line);
    // Every complete menu op (20, 0x34) the host received since the last call.
    std::vector<screen::ReadMenu> SentMenus();
    // The raw op bytes of every packet since the last call.
    std::vector<std::vector<uint8_t>> TakePackets();
    void PutFile(const std::string &name, const std::string &text);

    fakehost::FakeHost host;
    size_t seen_ = 0;
    int (*savedStatus_)(::DspStatusFields *, int) = nullptr;
};

// The items of a list as "label" or "label(children...)", ids left out.
std::string Shape(const std::vector<screen::ReadMenuItem> &items);

} // namespace menutest
