// The recent-command list in the screen update: it goes to the host (op
// 'B') once it changed, newest first, only to hosts of version 50 and up,
// and the host's recent-command event runs the entry it names.
#include "tests/windows/display_fixture.h"

#include "core/interp/file.h"
#include "core/interp/history.h"
#include "core/windows/win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fakehost::FakeHost;

// Builds the event of a typed line: four header words with the length given twice, then two
// characters per word, low byte first. "abc" ends in 0x6261, 0x0063; an odd last character leaves
// the high byte zero.
std::vector<uint16_t> CommandLine(const std::string &text)
{
    std::vector<uint16_t> words = {0x6202, uint16_t(text.size()), uint16_t(text.size()), 0};
    for (size_t i = 0; i < text.size(); i += 2) {
        // Going through uint8_t keeps characters above 0x7F from being sign-extended into the high
        // byte.
        uint16_t w = uint8_t(text[i]);
        if (i + 1 < text.size())
            w |= uint16_t(uint8_t(text[i + 1])) << 8;
        words.push_back(w);
    }
    return words;
}

class RecentList : public ::testing::Test {
protected:
    // Starts the host with the given version. The reply must be in place before Start, and tests
    // call this before they type anything.
    void Begin(int version)
    {
        host.capabilityReply = displaytest::CapabilityReply(version);
        host.Start();
        host.Step(2);
        HIST_SetRecentSize(HIST_FILE_SIZE_DEFAULT);
    }
    void TearDown() override { WIN_CloseAll(); }

    // Enters a line as the host would and steps until it has run and its screen update is among
    // the packets.
    void Type(const std::string &line)
    {
        host.PostEvent(CommandLine(line));
        host.Step(2);
    }

    // Every recent list the packets since the last clear carried.
    std::vector<std::vector<std::string>> SentLists()
    {
        // Packets pile up until a test clears them, so the last list is the current one.
        std::vector<std::vector<std::string>> lists;
        screen::DisplayReader reader;
        for (const auto &p : host.displayPackets)
            for (const auto &op : reader.ReadPacket(p.data(), p.size()).ops)
                if (op.op == DSP_OP_RECENT)
                    lists.push_back(op.texts);
        return lists;
    }

    FakeHost host;
};

TEST_F(RecentList, TwoSetFileLinesGoOutNewestFirstAndTheEventRunsOne)
{
    Begin(88);
    const std::string dir = FILE_Directory(FILE_DIR_WORKING);
    // Doubled quotes inside a quoted argument stand for one quote. This entry's directory is the
    // working directory, so its line in the list shows none, while the next entry's line ends in
    // (/elsewhere).
    Type("HISTory.Set FILE \":edit\" \"HISTory.Set CMD \"\"first\"\"\" \"" + dir + "\"");
    Type("HISTory.Set FILE \":dump\" \"HISTory.Set CMD \"\"second\"\"\" \"/elsewhere\"");
    const auto lists = SentLists();
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists.back(), (std::vector<std::string>{"[:dump]HISTory.Set CMD \"second\" (/elsewhere)",
                                                      "[:edit]HISTory.Set CMD \"first\""}));
    // Sending the list clears the flag, which is why the next update carries none.
    EXPECT_FALSE(HIST_RecentChanged);

    // Unchanged: no list in the next update.
    host.displayPackets.clear();
    DSP_SendScreenUpdate();
    EXPECT_TRUE(SentLists().empty());

    // 0x4181 runs the older entry (0x4180 the newest) in its directory.
    auto inHistory = [](const std::string &text) {
        for (int age = 0; age < HIST_CommandCount(); ++age)
            if (const char *c = HIST_CommandAt(age); c != nullptr && text == c)
                return true;
        return false;
    };
    // The typed line does contain "first", but the lookup compares whole commands, so it is found
    // only after the entry itself has run.
    EXPECT_FALSE(inHistory("first"));
    host.PostEvent({0x4181});
    host.Step(2);
    EXPECT_TRUE(inHistory("first")) << "the older entry ran";
    EXPECT_FALSE(inHistory("second"));
}

// Long lines: the list keeps to 4096 bytes of the packet, the newest lines
// first, each line whole.
TEST(RecentListVersion, LongListsKeepTheNewestLinesThatFit)
{
    displaytest::DisplayHost display(88);
    HIST_SetRecentSize(HIST_FILE_SIZE_MAX);
    for (int i = 0; i < HIST_FILE_SIZE_MAX; ++i)
        HIST_AddRecent(":edit", (std::to_string(i) + std::string(200, 'c')).c_str(),
                       ("/d" + std::string(900, 'd')).c_str());
    std::string all;
    // The reference text: lines newest first, each closed by a zero byte, which the loop below
    // steps over with size() + 1.
    HIST_ListRecent(all);
    std::vector<std::string> sent;
    screen::DisplayReader reader;
    for (const auto &p : display.Update())
        for (const auto &op : reader.ReadPacket(p.data(), p.size()).ops)
            if (op.op == DSP_OP_RECENT)
                sent = op.texts;
    // A line is 7 bytes of "[:edit]", 2 digits, 200 letters, 2 for " (", 902 of directory and 1
    // for ")": 1,114, or 1,115 with its zero. Three make 3,345 bytes; four would make 4,460, over
    // the 4,096 allowed.
    ASSERT_EQ(sent.size(), 3u) << "three lines of 1,115 bytes fit, a fourth does not";
    size_t at = 0, bytes = 0;
    for (const std::string &line : sent) {
        EXPECT_EQ(line, std::string(all.c_str() + at));
        at += line.size() + 1;
        bytes += line.size() + 1;
    }
    // One byte more than the lines and their zeros is counted against the limit.
    EXPECT_LE(bytes + 1, 4096u);
    EXPECT_EQ(sent[0].substr(0, 9), "[:edit]29") << "newest first";
    // The size is global, so the default is put back for later tests.
    HIST_SetRecentSize(HIST_FILE_SIZE_DEFAULT);
}

TEST(RecentListVersion, HostsBelowVersion50GetNoList)
{
    // The two versions on either side of the limit.
    for (int version : {49, 50}) {
        displaytest::DisplayHost display(version);
        HIST_SetRecentSize(HIST_FILE_SIZE_DEFAULT);
        // The version in the text makes the second round add a different command from the first.
        HIST_AddRecent(":edit", ("EDIT v" + std::to_string(version)).c_str(), "/work");
        int lists = 0;
        screen::DisplayReader reader;
        for (const auto &p : display.Update())
            for (const auto &op : reader.ReadPacket(p.data(), p.size()).ops)
                lists += op.op == DSP_OP_RECENT;
        // Exactly one list is expected at version 50, so a list sent twice in the update would
        // fail too.
        EXPECT_EQ(lists, version >= 50 ? 1 : 0) << version;
    }
}

} // namespace
