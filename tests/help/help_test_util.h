// Fixture archives for the help tests: the fake host's small archive, with
// one table or line changed per case.
#pragma once

#include "core/interp/err.h"
#include "help/gen/help_writer.h"
#include "help/help.h"
#include "tests/fakehost/fake_host.h"

#include <string>
#include <vector>

namespace helptest {

// The fixture's tables and members, unpadded.
inline HelpWriterInput BaseInput()
{
    HelpWriterInput in = fakehost::FixtureArchiveInput();
    in.padTo = 0;
    return in;
}

inline HelpWriterTable *Table(HelpWriterInput &in, const std::string &name)
{
    for (auto &t : in.tables)
        if (t.name == name)
            return &t;
    return nullptr;
}

inline void SetLines(HelpWriterInput &in, const std::string &name, std::vector<std::string> lines)
{
    Table(in, name)->lines = std::move(lines);
}

// Opens an archive from bytes: the failure text, or null.
inline const char *Open(const std::string &bytes)
{
    return HELP_OpenArchiveSource(HELP_MemorySource(bytes), "memory/help.kv7");
}

inline const char *Open(const HelpWriterInput &in)
{
    return Open(HELPW_Build(in));
}

// An "_error." line with the default order.
inline std::string ErrorLine(const std::string &key, const std::string &text,
                             const std::string &order = "0,1,2,3,4,5,6,7,8,9")
{
    return HELPW_Quote({key, "0", "G1", text, order});
}

// The characters of the message line's cells.
inline std::string LineText()
{
    std::string s;
    for (int i = 0; i < MSG_Line.cellCount; ++i)
        s += char(MSG_Line.cells[i] & 0xFF);
    return s;
}

// The requests to the PDF viewer link (ops 70 to 75) among the display
// packets the fake host recorded, read again from the first packet.
inline std::vector<screen::ReadOp> PdfRequests(const fakehost::FakeHost &host)
{
    screen::DisplayReader reader;
    std::vector<screen::ReadOp> found;
    for (const auto &packet : host.displayPackets)
        for (auto &op : reader.ReadPacket(packet.data(), packet.size()).ops)
            if (op.op >= 70 && op.op <= 75)
                found.push_back(op);
    return found;
}

} // namespace helptest
