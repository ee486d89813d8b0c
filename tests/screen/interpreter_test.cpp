// The packet interpreter: how packets end, what is refused, the retired ops,
// the answers (capabilities, clipboard, title) and the work left pending.
#include "tests/screen/screen_fixture.h"

#include <QClipboard>

namespace screentest {
namespace {

using InterpreterTest = ScreenTest;

QString FrameTitle()
{
    return screenqt::frame.window->windowTitle();
}

TEST_F(InterpreterTest, EmptyPacketAnswersAndWantsAnAnswer)
{
    // Cleared first, so that the true read below can only come from the empty packet. The two
    // sends after it flip the flag again, to false with op 14 and back to true with op 13, which
    // means each expectation sees a change.
    SCREEN_AnswerWanted = false;
    std::vector<uint8_t> reply = Send({});
    EXPECT_EQ(HOST_GetU16(reply.data()), 0);
    EXPECT_TRUE(SCREEN_AnswerWanted);
    Send(Ops().B(14));
    EXPECT_FALSE(SCREEN_AnswerWanted);
    Send(Ops().B(13));
    EXPECT_TRUE(SCREEN_AnswerWanted);
}

TEST_F(InterpreterTest, OpsRunInOrderUntilAnOpThatEndsThePacket)
{
    // Op 19 is skipped with its payload, op 56 goes on, op 14 ends.
    Send(Ops().B(19).B(1).T("old").B(56).T("Main Title").B(14).B(56).T("never"));
    // Had the packet gone on past op 14, the second op 56 would have left "never" here. The widget
    // and the stored setting are compared separately because either could be updated without the
    // other.
    EXPECT_EQ(FrameTitle(), "Main Title");
    EXPECT_EQ(SCREEN_Settings.title, "Main Title");

    // A packet whose first op is 30 creates the window and ignores the rest.
    WindowSetup setup;
    Ops ops = CreateWindowOps(setup);
    // Appended to a complete op 30, so this op is well formed and would change the title if it
    // were reached. The title still being "Main Title" at the end, left over from the first
    // packet, is the proof that it was not.
    ops.B(56).T("after the window");
    std::vector<uint8_t> reply = Send(ops);
    EXPECT_EQ(HOST_GetU16(reply.data()), 0);
    EXPECT_TRUE(SCREEN_Windows[1].live);
    EXPECT_EQ(FrameTitle(), "Main Title");
}

// The attribute in front of graphic cells says how their bytes are coded,
// so one stream can mix true-colour pixels (251), four-channel layers with
// their extras (248), eight-channel layers (255) and vector elements (240).
TEST_F(InterpreterTest, GraphicCellsAreReadInTheCodingOfTheirAttribute)
{
    Send(CreateWindowOps(WindowSetup{}));
    Ops ops;
    // Inside op 31 the byte 2 sets the write position, here 0, 0. The second stream below sends 2,
    // 0, 1 and its cell is found at Find(0, 1). The four cells that follow carry no position of
    // their own and land in columns 0 to 3.
    ops.B(31).B(1).B(2).B(0).B(0);
    ops.B(1).B(251).B(64).B(2).B(1).B(2).B(3).B(0);          // two pixels 1,2,3
    ops.B(1).B(248).B(0x41).B(0x11).B(0xFF).B(240);          // channel 0, row 1
    ops.B(1).B(255).B(0x81).B(0x01).B(0xAA).B(240).B(0x01).B(0x55).B(240); // channels 0 and 7, row 0
    ops.B(1).B(240).B(0x09).B(0x33);                         // layer 0 of a vector element
    // The 4 still belongs to the cell stream. Read as an op it would be one of the retired ones,
    // and the program would end here instead of reaching op 14.
    ops.B(4).B(14);
    Send(ops);
    // Checked before any record is looked at, because Find gives a null pointer for a cell that is
    // not there and the lines below dereference its result.
    ASSERT_EQ(SCREEN_RefusedPackets, 0u);
    // This reference is used again after the second Send, so the reader's grid for window 1 has to
    // stay the same object while new cells arrive.
    const screen::ReadGrid &g = SCREEN_Reader().Grid(1);
    // The fourth cell exists only if the three codings before it consumed the right number of
    // bytes, since each attribute entry is found where the previous cell ends.
    ASSERT_NE(g.Find(3, 0), nullptr);
    const std::vector<uint8_t> &pixels = g.Find(0, 0)->record;
    ASSERT_EQ(pixels.size(), 769u) << "16 x 16 pixels of three bytes and the overlay character";
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 7), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 0}));
    const std::vector<uint8_t> &four = g.Find(1, 0)->record;
    // A plane is 16 bytes, one for each row: 4 x 16 = 64, and 12 bytes of extras make 76. Row 1 of
    // channel 0 is therefore index 1, and its neighbour at index 2 stays 0.
    ASSERT_EQ(four.size(), 76u) << "four planes and the 12 bytes of extras";
    EXPECT_EQ(four[1], 0xFF);
    EXPECT_EQ(four[2], 0);
    const std::vector<uint8_t> &eight = g.Find(2, 0)->record;
    ASSERT_EQ(eight.size(), 128u) << "eight planes";
    EXPECT_EQ(eight[0], 0xAA);
    // Plane 7 begins at 7 x 16 = 112, so the byte sent for row 0 of that channel is found there
    // and not next to channel 0.
    EXPECT_EQ(eight[7 * 16], 0x55);
    const std::vector<uint8_t> &vector = g.Find(3, 0)->record;
    ASSERT_EQ(vector.size(), 12u);
    EXPECT_EQ(vector[0], 0x33);

    // An attribute entry changed to another mode changes how its cells are read.
    uint8_t reply[64];
    // Attribute 240 was read as a vector element just before. After this line the bytes 0x41,
    // 0x11, 0xFF, 240 that followed attribute 248 above must give the same result behind 240: a
    // record of 76 bytes with 0xFF at index 1.
    SCREEN_ParseConfigLine("ATTR 240 = 17301568", reply); // 0x01080040: mode 2
    Send(Ops().B(31).B(1).B(2).B(0).B(1).B(1).B(240).B(0x41).B(0x11).B(0xFF).B(240).B(4).B(14));
    ASSERT_EQ(SCREEN_RefusedPackets, 0u);
    EXPECT_EQ(g.Find(0, 1)->record.size(), 76u);
    EXPECT_EQ(g.Find(0, 1)->record[1], 0xFF);
}

TEST_F(InterpreterTest, RetiredOpsEndTheProgramWithTheIncompatibilityBox)
{
    for (uint8_t op : {4, 6, 7, 9, 12, 15, 16, 18, 23, 29, 81, 253}) {
        // Emptied for each op, so that the count of one box below belongs to this round alone.
        boxes.clear();
        try {
            Send(Ops().B(56).T("before").B(op).B(56).T("after"));
            // Reached only when Send returns normally. The end of the program arrives here as an
            // Exited exception, which lets the loop go on to the next op.
            ADD_FAILURE() << "op " << int(op) << " must end the program";
        } catch (const Exited &e) {
            EXPECT_NE(e.code, 0) << int(op);
        }
        ASSERT_EQ(boxes.size(), 1u) << int(op);
        EXPECT_EQ(boxes[0].text, "Software Incompatibility,\nPlease reset unit and try again.");
        EXPECT_EQ(SCREEN_Settings.title, "before") << "the ops before it ran";
    }
}

TEST_F(InterpreterTest, MalformedPacketsAreRefusedNeverReadPast)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> ops;
    };
    // A complete op 30 shortened by three bytes, so the op number is valid and the data runs out
    // inside the payload.
    std::vector<uint8_t> cut30 = CreateWindowOps(WindowSetup{});
    cut30.resize(cut30.size() - 3);
    // Each case starts with a known op and lacks the end of its payload. Op 80, for example, gets
    // five bytes where the clipboard test sends three words, so its last word is half there.
    const Case cases[] = {
        {"text without its NUL", {56, 'a', 'b'}},
        {"window op cut short", cut30},
        {"op 80 without its count", {80, 0, 0, 0, 0, 1}},
        {"status text without NUL", {254, 'x', 'y'}},
        {"cell stream cut", {31, 1, 'a', 'b'}},
    };
    for (const Case &c : cases) {
        // Reset for each case, so that exactly one refusal is counted for one packet. The reply
        // must also carry length 0, meaning that a refused packet still gets a well-formed empty
        // answer.
        SCREEN_RefusedPackets = 0;
        std::vector<uint8_t> reply = Send(c.ops);
        EXPECT_EQ(SCREEN_RefusedPackets, 1u) << c.what;
        EXPECT_EQ(HOST_GetU16(reply.data()), 0) << c.what;
    }
    // The shortened op 30 was meant for window 1. It must not leave a half-made window behind, so
    // the refusal has to come before the record is marked live.
    EXPECT_FALSE(SCREEN_Windows[1].live);

    // The work area holds 16640 bytes: a packet of that size is read, one
    // byte more is refused before anything is copied.
    SCREEN_RefusedPackets = 0;
    // Laid out to the byte: op 56 at 0, the text at 1 to 16637, its NUL at 16638 and op 14 at
    // 16639. The packet is accepted whole although the title then keeps 255 of the 16637
    // characters.
    std::vector<uint8_t> big(16640, 0);
    big[0] = 56;
    std::fill(big.begin() + 1, big.end() - 2, 'x');
    big[16638] = 0;
    big[16639] = 14;
    Send(big);
    EXPECT_EQ(SCREEN_RefusedPackets, 0u);
    EXPECT_EQ(SCREEN_Settings.title.size(), 255u) << "the title buffer keeps 255 characters";
    // The added byte would be harmless by content, because the op 14 in front of it already ends
    // the packet. What gets the packet refused is its size of 16641.
    big.push_back(14);
    Send(big);
    EXPECT_EQ(SCREEN_RefusedPackets, 1u);
}

TEST_F(InterpreterTest, CapabilityReplyCarriesVersionAndCellMetrics)
{
    std::vector<uint8_t> reply = Send(Ops().B(3));
    // The first two bytes of the reply are its length, so the offsets used with d count from the
    // start of the record.
    const uint8_t *d = reply.data() + 2;
    // The language text starts at offset 384, behind the 256 entries of the lead table at 128.
    // When empty it is a lone NUL: 384 + 1 = 385.
    EXPECT_EQ(HOST_GetU16(reply.data()), 385) << "record, lead table and an empty language";
    EXPECT_EQ(d[0], ' ');
    EXPECT_EQ(d[1], 88);
    EXPECT_EQ(d[2], 136);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(d + 3)), "Windows Screen");
    EXPECT_EQ(d[66], SCREEN_Metrics.medium.width);
    EXPECT_EQ(d[67], SCREEN_Metrics.medium.height);
    EXPECT_EQ(d[80], SCREEN_Metrics.medium.height);
    EXPECT_EQ(d[88], SCREEN_Metrics.small.width);
    EXPECT_EQ(d[89], SCREEN_Metrics.small.height);
    EXPECT_EQ(d[90], SCREEN_Metrics.large.width);
    EXPECT_EQ(d[91], SCREEN_Metrics.large.height);
    EXPECT_EQ(d[85], 1) << "MDI by default";
    EXPECT_EQ(d[86], 0x73);
    // With equal heights the metric checks above could not tell the medium font from the small
    // one.
    EXPECT_GT(SCREEN_Metrics.medium.height, SCREEN_Metrics.small.height);

    struct Case {
        const char *columns;
        uint8_t byte;
        uint16_t word;
    };
    // The width is reported twice, as a byte at offset 64 and as a word at offset 70. 252 fits
    // both. 253 gives 254 in the byte and 256 in the word, 1000 passes through in the word, and
    // 1001 is held at 1000.
    const Case cases[] = {{"COLUMNS=252", 252, 252}, {"COLUMNS=253", 254, 256}, {"COLUMNS=1000", 254, 1000},
                          {"COLUMNS=1001", 254, 1000}};
    for (const Case &c : cases) {
        uint8_t ignored[64];
        SCREEN_ParseConfigLine(c.columns, ignored);
        reply = Send(Ops().B(3));
        EXPECT_EQ(reply[2 + 64], c.byte) << c.columns;
        EXPECT_EQ(HOST_GetU16(reply.data() + 2 + 70), c.word) << c.columns;
    }

    uint8_t ignored[64];
    SCREEN_ParseConfigLine("LANGUAGE=JP", ignored);
    SCREEN_ParseConfigLine("FDI", ignored);
    reply = Send(Ops().B(3));
    // "JP" takes two more bytes than the empty language: 384 + 2 + 1 = 387.
    EXPECT_EQ(HOST_GetU16(reply.data()), 387);
    EXPECT_EQ(reply[2 + 85], 0);
    // The index adds the two length bytes, the table's offset 128 and the character code itself.
    // 0x81 starts a double-byte character in this code page, while 0x41, the letter A, stands
    // alone.
    EXPECT_NE(reply[2 + 128 + 0x81], 0) << "a lead byte of code page 932";
    EXPECT_EQ(reply[2 + 128 + 0x41], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(reply.data() + 2 + 384)), "JP");
}

TEST_F(InterpreterTest, CommonCodesWithoutReplyAreReportedAndCarriedOut)
{
    // The second argument false sends the packet without a reply. The missing reply brings up the
    // box, yet the configuration line is still applied, which op 79 confirms below.
    Send(Ops().B(2).T("TITLE=Configured"), false);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Fatal dispatch error #858");
    EXPECT_EQ(SCREEN_Settings.title, "Configured");
    std::vector<uint8_t> reply = Send(Ops().B(79));
    EXPECT_EQ(HOST_GetU16(reply.data()), 260);
    EXPECT_EQ(reply[2], 1) << "the title came from the configuration";
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(reply.data() + 4)), "Configured");
}

TEST_F(InterpreterTest, ClipboardReadInPieces)
{
    QGuiApplication::clipboard()->setText("ab\r\nc");
    std::vector<uint8_t> reply = Send(Ops().B(80).W(0).W(0).W(10));
    // This length counts its own two bytes, unlike the one in the capability reply. "ab\nc" is 4
    // characters and the NUL makes 5, which gives 7.
    ASSERT_EQ(HOST_GetU16(reply.data()), 2 + 5) << "CR removed, the NUL counted";
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(reply.data() + 2), 5), std::string("ab\nc\0", 5));
    // The offset counts in the text after the CR is removed. Index 3 is then 'c', whereas in the
    // clipboard's own text it would be the line feed. A count of 1 leaves no room for the NUL, so
    // the length is 2 + 1.
    reply = Send(Ops().B(80).W(3).W(0).W(1));
    EXPECT_EQ(HOST_GetU16(reply.data()), 3);
    EXPECT_EQ(reply[2], 'c');
    reply = Send(Ops().B(80).W(6).W(0).W(10));
    // Only the length word itself is left, which is how a caller reading piece by piece sees that
    // nothing more follows.
    EXPECT_EQ(HOST_GetU16(reply.data()), 2) << "an offset beyond the text";

    // Pieces of op 59 reach the clipboard with mode 2.
    Send(Ops().B(59).B(0).T("one "));
    Send(Ops().B(59).B(1).T("two "));
    Send(Ops().B(59).B(2).T("three"));
    // The pieces are joined in the order sent and replace the text that the first half of the test
    // put on the clipboard.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "one two three");
}

TEST_F(InterpreterTest, StatusTextLeavesTheReplyAndPostsOnceShown)
{
    std::vector<uint8_t> reply = Send(Ops().B(254).T("Loading"));
    // The bytes are still 0xEE, so op 254 wrote no length at all. Other packets without an answer
    // write a length of 0 here.
    EXPECT_EQ(reply[0], 0xEE);
    EXPECT_EQ(reply[1], 0xEE);
    ASSERT_FALSE(SCREEN_StatusBar.fields.empty());
    EXPECT_EQ(SCREEN_StatusBar.fields[0].text, "Loading");
    EXPECT_TRUE(CoreEvents().empty()) << "posted after the packet, not during it";
    SCREEN_RunPendingWork();
    EXPECT_EQ(CoreEvents(), std::vector<uint16_t>({0x6217}));
}

TEST_F(InterpreterTest, HostDialogRequestRunsAfterThePacketAndPostsItsAnswer)
{
    // The value the box will return. It differs from the kind and from the other words of the
    // event, so it can be recognised as the last word posted.
    boxAnswer = 3;
    Send(Ops().B(22).B(6).T("Save changes?").T("Editor").T("").T(""));
    EXPECT_TRUE(boxes.empty()) << "nothing modal inside a packet";
    SCREEN_RunPendingWork();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, 6);
    EXPECT_EQ(boxes[0].text, "Save changes?");
    EXPECT_EQ(boxes[0].title, "Editor");
    // The second word carries the request's kind in its high byte, 6 here, and the answer 3 comes
    // last.
    EXPECT_EQ(CoreEvents(), std::vector<uint16_t>({0x620C, 0x0601, 0, 3}));
}

TEST_F(InterpreterTest, DialogPathsSplitIntoDirectoryAndFile)
{
    struct Case {
        const char *path, *directory, *file;
    };
    // A relative path with a directory part is joined to the base and keeps its closing slash,
    // while a bare name returns the base as given. A path with a drive letter does not get the
    // base, and "C:run.log" splits behind the colon.
    const Case cases[] = {
        {"/data/trace.ad", "/data/", "trace.ad"},
        {"sub/trace.ad", "/work/sub/", "trace.ad"},
        {"trace.ad", "/work", "trace.ad"},
        {"C:\\logs\\run.log", "C:\\logs\\", "run.log"},
        {"C:run.log", "C:", "run.log"},
        {"/data/", "/data/", ""},
    };
    for (const Case &c : cases) {
        ScreenDialogPath place = SCREEN_SplitDialogPath(c.path, "/work");
        EXPECT_EQ(place.directory, c.directory) << c.path;
        EXPECT_EQ(place.file, c.file) << c.path;
    }
}

TEST_F(InterpreterTest, ChoosersRunAfterThePacketAndPostTheirResults)
{
    struct Seen {
        int kind = 0;
        ScreenDialogPath place;
        std::string title, extension;
    };
    // Static, because the hooks below have no captures and can reach only variables that outlive
    // the function's locals. Both are set again at the start of the test for the same reason:
    // static values survive from one run to the next.
    static Seen seen;
    static bool accept;
    seen = Seen{};
    accept = true;
    SCREEN_ChooserHook = [](int kind, const ScreenDialogPath &place, const std::string &title,
                            const std::string &extension, uint8_t, std::string *result) {
        seen = Seen{kind, place, title, extension};
        *result = accept ? "/data/out.ad" : "";
        // Cancel has two forms: kind 4 returns false, the other kinds return true with an empty
        // result.
        return accept || kind != 4;
    };
    // Op 78 sets the subtitle that is added to the chooser's title, which is why "Save Trace"
    // arrives at the hook as "Save Trace [2]".
    Send(Ops().B(78).T(" [2]").B(14));
    Send(Ops().B(22).B(2).T("Save Trace").T("/data/trace.ad").T("ad").T("ad"));
    EXPECT_EQ(seen.kind, 0) << "nothing modal inside a packet";
    // Drops what was posted up to here, so that the single event counted below is the chooser's
    // result.
    posted.clear();
    SCREEN_RunPendingWork();
    EXPECT_EQ(seen.kind, 2);
    EXPECT_EQ(seen.title, "Save Trace [2]");
    EXPECT_EQ(seen.place.directory, "/data/");
    EXPECT_EQ(seen.place.file, "trace.ad");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0][0], 0x620C);
    // The high byte is the kind, 2, and the low byte the length of the path: "/data/out.ad" has 12
    // characters.
    EXPECT_EQ(posted[0][1], 0x0200 | 12);

    // A path longer than the answer holds is refused with a box and answered
    // as cancelled, never cut to another file's name; 255 bytes still go.
    static std::string longPath;
    SCREEN_ChooserHook = [](int, const ScreenDialogPath &, const std::string &, const std::string &, uint8_t,
                            std::string *result) {
        *result = longPath;
        return true;
    };
    // The length shares its word with the kind and has one byte, so 255 is the largest that can be
    // told. At 256 the low byte must be 0, the cancelled answer, and a box must appear.
    for (size_t length : {size_t(255), size_t(256)}) {
        longPath = "/" + std::string(length - 1, 'p');
        boxes.clear();
        posted.clear();
        Send(Ops().B(22).B(1).T("Open").T("/data/*.cmm").T("cmm").T("cmm"));
        SCREEN_RunPendingWork();
        ASSERT_EQ(posted.size(), 1u) << length;
        EXPECT_EQ(posted[0][1], 0x0100 | (length == 255 ? 255 : 0)) << length;
        EXPECT_EQ(boxes.size(), length == 255 ? 0u : 1u) << length;
    }
    // Puts the recording hook back, since the length cases replaced it with one that only returns
    // longPath.
    SCREEN_ChooserHook = [](int kind, const ScreenDialogPath &place, const std::string &title,
                            const std::string &extension, uint8_t, std::string *result) {
        seen = Seen{kind, place, title, extension};
        *result = accept ? "/data/out.ad" : "";
        return accept || kind != 4;
    };

    // A colour chooser closed with Cancel posts nothing; print set-up answers
    // cancelled; kind 12 is consumed without a result.
    accept = false;
    Send(Ops().B(22).B(4).T("\x05").T("").T("").T(""));
    posted.clear();
    SCREEN_RunPendingWork();
    EXPECT_EQ(seen.kind, 4);
    EXPECT_TRUE(posted.empty());
    Send(Ops().B(22).B(5).T("").T("").T("").T(""));
    SCREEN_RunPendingWork();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], std::vector<uint16_t>({0x620C, 0x0501, 0, 0}));
    posted.clear();
    Send(Ops().B(22).B(12).T("").T("").T("").T(""));
    // Checked before the work is run: kind 12 is not even queued, in contrast to the kinds above
    // that wait for SCREEN_RunPendingWork.
    EXPECT_FALSE(SCREEN_WorkPending());
    SCREEN_RunPendingWork();
    EXPECT_TRUE(posted.empty());
    // Removes the hook, which would otherwise stay installed for the tests that run afterwards.
    SCREEN_ChooserHook = nullptr;
}

TEST_F(InterpreterTest, EventsRaisedDuringAPacketWaitForTheNextPass)
{
    // A box shown inside a packet runs the event loop; what a window posts
    // meanwhile must not reach the core while the reply buffer is in use.
    SCREEN_BoxHook = [](int, const char *, const char *) {
        // Runs while the packet is still being interpreted, because the failing window creation
        // below shows its box at once.
        SCREEN_PostEventCode(0x6214);
        return 1;
    };
    WindowSetup setup;
    setup.index = 200; // beyond the 128 records: the create-error box
    std::vector<uint8_t> reply = Send(CreateWindowOps(setup));
    EXPECT_EQ(HOST_GetU16(reply.data()), 0);
    EXPECT_TRUE(CoreEvents().empty());
    // The event is held in the queue and not lost. It reaches the core only when
    // SCREEN_RunPendingWork is called after the packet.
    EXPECT_EQ(SCREEN_QueuedEvents(), 1);
    EXPECT_EQ(HOST_CoreWaiting, 1) << "the dispatch state is restored after the packet";
    SCREEN_RunPendingWork();
    EXPECT_EQ(CoreEvents(), std::vector<uint16_t>({0x6214}));
}

TEST_F(InterpreterTest, DeferredMessageAndFocusAfterAClose)
{
    HOST_PostDeferredMessage("first");
    // There is one place for a deferred message: the second replaces the first, and a single event
    // is posted for both.
    HOST_PostDeferredMessage("newer");
    EXPECT_TRUE(SCREEN_WorkPending());
    SCREEN_RunPendingWork();
    ASSERT_EQ(posted.size(), 1u);
    // Behind the code and the length 5 the characters are packed two to a word, the first in the
    // low byte. The odd last one, 'r', has a word to itself.
    EXPECT_EQ(posted[0], std::vector<uint16_t>({0x6222, 5, 'n' | 'e' << 8, 'w' | 'e' << 8, 'r'}));
    EXPECT_FALSE(SCREEN_WorkPending());

    // After a window closes the keyboard goes back to the command line.
    WindowSetup setup;
    Send(CreateWindowOps(setup));
    // The focus is moved into the window first, so that closing it with op 35 has something to
    // give back.
    screenqt::ChildWidget(setup.index)->setFocus();
    Send(Ops().B(35).B(uint8_t(setup.index)));
    SCREEN_RunPendingWork();
    EXPECT_TRUE(screenqt::frame.edit->hasFocus() || QApplication::focusWidget() == screenqt::frame.edit);
}

TEST_F(InterpreterTest, TitlesKeepAtMost4711Characters)
{
    // The pair marks the limit from both sides: 4711 must come through uncut and 4712 must lose
    // one character.
    for (size_t n : {size_t(4711), size_t(4712)}) {
        WindowSetup setup;
        setup.title = std::string(n, 't');
        Send(CreateWindowOps(setup));
        EXPECT_EQ(SCREEN_Windows[1].title.size(), 4711u) << n;
    }
    // The subtitle is appended before the cut.
    Send(Ops().B(78).T(" [B]").B(14));
    WindowSetup setup;
    setup.title = "Trace\tList";
    Send(CreateWindowOps(setup));
    // The tab in the title has become a blank, and the subtitle set by op 78 follows the window's
    // own text.
    EXPECT_EQ(SCREEN_Windows[1].title, "Trace List [B]");
}

TEST_F(InterpreterTest, PasteSendsAtMost4095Characters)
{
    for (size_t n : {size_t(4095), size_t(4096)}) {
        QGuiApplication::clipboard()->setText(QString(int(n), 'p'));
        posted.clear();
        // Op 54 only requests the paste. The clipboard text goes out as an event when the pending
        // work is run.
        Send(Ops().B(54).B(0));
        SCREEN_RunPendingWork();
        ASSERT_EQ(posted.size(), 1u) << n;
        EXPECT_EQ(posted[0][0], 0x6213);
        EXPECT_EQ(posted[0][2], 7) << "kind 7: a paste";
        EXPECT_EQ(posted[0][3], 4095) << n;
    }
}

TEST_F(InterpreterTest, AtMost50SoftkeysAreApplied)
{
    Ops ops;
    ops.B(32);
    // One entry more than there are keys. Each begins with the byte 1 and the list ends with 0, so
    // K0 to K49 fill the 50 keys and K50 has no place.
    for (int i = 0; i < 51; ++i)
        ops.B(1).T("K" + std::to_string(i));
    ops.B(0).B(14);
    Send(ops);
    EXPECT_EQ(screenqt::frame.softkeys[49]->text(), "K49");
    EXPECT_EQ(screenqt::frame.softkeys.size(), 50u);
}

TEST_F(InterpreterTest, WindowIndexLimitIs127)
{
    WindowSetup setup;
    setup.index = 127;
    Send(CreateWindowOps(setup));
    EXPECT_TRUE(SCREEN_Windows[127].live);
    EXPECT_TRUE(boxes.empty());
    // The first index without a record, since the records run from 0 to 127. The boxes were still
    // empty after 127, so the one counted here belongs to 128.
    setup.index = 128;
    Send(CreateWindowOps(setup));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "FATAL window create error");
}

} // namespace
} // namespace screentest
