/*
 * Checks the byte layout of packed actions in both directions. An empty action is a single zero
 * byte, a command is its zero-terminated text, and a block is a 9-byte header followed by its
 * body. The first test compares the output of Put with literal bytes or with records built by
 * Block; the second passes Put's output to Get and checks the fields.
 */
#include "core/dialogs/action_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct PutCase {
    const char *name;
    ActionRecord::Kind kind;
    std::string text;
    std::string bytes; // the whole record
};

// Builds the expected block by hand: marker 1, line count at byte 1, body length at byte 5, both
// in host byte order. The closing zero is not part of the length.
std::string Block(uint32_t lines, std::string body)
{
    std::string out(9, '\0');
    out[0] = 1;
    uint32_t length = uint32_t(body.size());
    std::memcpy(&out[1], &lines, 4);
    std::memcpy(&out[5], &length, 4);
    return out + body + std::string(1, '\0');
}

TEST(ActionRecord, PutPacksEachKind)
{
    using std::string_literals::operator""s;
    // The s suffix keeps embedded zeros. A command whose first byte is 0 or 1 gets a space in
    // front, or it would read as none or as a block.
    const PutCase cases[] = {
        {"none", ActionRecord::kNone, "", "\0"s},
        {"empty command is none", ActionRecord::kCommand, "", "\0"s},
        {"command", ActionRecord::kCommand, "PRINT 1", "PRINT 1\0"s},
        {"command starting with the block byte", ActionRecord::kCommand, "\x01x", " \x01x\0"s},
        {"command starting with a zero", ActionRecord::kCommand, "\0x"s, " \0x\0"s},
        {"block of one line", ActionRecord::kBlock, "  )", Block(0, "  )")},
        {"block with LF", ActionRecord::kBlock, "A\nB\n)", Block(2, "A\0B\0)"s)},
        {"block with CR LF", ActionRecord::kBlock, "A\r\nB\r\n)", Block(2, "A\0B\0)"s)},
        {"lone CR stays", ActionRecord::kBlock, "A\rB\n)", Block(1, "A\rB\0)"s)},
        {"CR at the very end stays", ActionRecord::kBlock, "A\r", Block(0, "A\r")},
    };
    for (const PutCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ActionRecord::Put(c.kind, c.text), c.bytes);
    }
}

TEST(ActionRecord, GetReadsWhatPutWrote)
{
    std::string block = ActionRecord::Put(ActionRecord::kBlock, "X\r\nYZ\n)");
    ActionRecord b = ActionRecord::Get(block.data());
    EXPECT_EQ(b.kind, ActionRecord::kBlock);
    // Counts line ends, not lines: three lines have two.
    EXPECT_EQ(b.lines, 2u);
    EXPECT_EQ(b.length, 6u);
    EXPECT_EQ(std::string(b.text, b.length), std::string("X\0YZ\0)", 6));
    // The text points into the record, so the string must outlive it.
    EXPECT_EQ(b.text, block.data() + 9);

    std::string command = ActionRecord::Put(ActionRecord::kCommand, "\x01go");
    ActionRecord c = ActionRecord::Get(command.data());
    EXPECT_EQ(c.kind, ActionRecord::kCommand);
    // Get leaves the added space in place.
    EXPECT_STREQ(c.text, " \x01go");

    std::string none = ActionRecord::Put(ActionRecord::kNone);
    EXPECT_EQ(ActionRecord::Get(none.data()).kind, ActionRecord::kNone);
    ActionRecord null = ActionRecord::Get(nullptr);
    EXPECT_EQ(null.kind, ActionRecord::kNone);
    EXPECT_STREQ(null.text, "");
}

} // namespace
