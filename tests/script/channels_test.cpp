// Script file channels: OPEN, READ, WRITE, WRITEB, CLOSE, APPEND, the channel
// argument forms and limits, and the channel functions.
#include "tests/script/script_fixture.h"

#include "core/script/scm_internal.h"

#include <string>

using namespace scripttest;

// Each case is one whole script, checked for its printed lines and, where it is refused, for the
// message key and position. The lines count from 1 and the columns from 0: in "OPEN #120" column 5
// is the '#'.
TEST_F(ScriptTest, ChannelScripts)
{
    // The end of a file shows only after a READ that found nothing. In the first case the third
    // READ leaves &c empty and FILE.EOF gives TRUE, while in the second case the only line has
    // been read and the answer is still FALSE. PRINT pads "TRUE " to the width of "FALSE", so
    // "TRUE  []" has one padding blank and one from the script. Channel 120 gives a different key
    // as a command argument than as an argument of FILE.EOF.
    const std::vector<Case> cases = {
        {.name = "write then read back",
         .script = "OPEN #1 out.txt /Create\nWRITE #1 \"line \" 1.\nWRITE #1 \"two\"\nCLOSE #1\n"
                   "OPEN #1 out.txt /Read\nREAD #1 %LINE &a\nREAD #1 &b\nREAD #1 &c\nPRINT \"[&a][&b][&c]\"\n"
                   "PRINT FILE.EOF(1)\nCLOSE #1\n",
         .lines = {"[line 1][two][]", "TRUE "}},
        {.name = "READ splits words and quoted strings",
         .script = "OPEN #2 in.txt /Read\nREAD #2 &a &b &c\nPRINT \"[&a][&b][&c]\"\nPRINT FILE.EOF(2)\n",
         .lines = {"[w1][\"two words\"][w3]", "FALSE"}},
        {.name = "the three channel forms name one channel",
         .script = "OPEN #10 in.txt /Read\nPRINT FILE.OPEN(10.)\nCLOSE #0x0A\nPRINT FILE.OPEN(10.)\n"
                   "OPEN #10. in.txt /Read\nPRINT FILE.OPEN(0xA)\n",
         .lines = {"TRUE ", "FALSE", "TRUE "}},
        {.name = "channel 119 is the last",
         .script = "OPEN #119 in.txt /Read\nPRINT FILE.OPEN(119.)\n",
         .lines = {"TRUE "}},
        {.name = "channel 120 is refused",
         .script = "OPEN #120 in.txt /Read\n",
         .lines = {},
         .message = "##cbf_valtoolarge",
         .line = 1,
         .column = 5},
        {.name = "channel 0x7F is refused",
         .script = "CLOSE #0x7F\n",
         .lines = {},
         .message = "##cbf_valtoolarge",
         .line = 1,
         .column = 6},
        {.name = "a channel without '#'",
         .script = "CLOSE 1\n",
         .lines = {},
         .message = "##cbf_serror",
         .line = 1,
         .column = 6},
        {.name = "a channel with five digits",
         .script = "CLOSE #00001\n",
         .lines = {},
         .message = "##cbf_serror",
         .line = 1},
        {.name = "READ of a free channel",
         .script = "READ #3 &a\n",
         .lines = {},
         .message = "#scm_filenopen",
         .line = 1},
        {.name = "WRITE to a free channel",
         .script = "WRITE #3 \"x\"\n",
         .lines = {},
         .message = "#scm_filenopen",
         .line = 1},
        {.name = "FILE.EOF of a free channel",
         .script = "PRINT FILE.EOF(4.)\n",
         .lines = {},
         .message = "#scm_filenopen",
         .line = 1},
        {.name = "FILE.EOF above the channels",
         .script = "PRINT FILE.EOF(120.)\n",
         .lines = {},
         .message = "#scm_filenotoobig",
         .line = 1},
        {.name = "OPEN of a missing file",
         .script = "OPEN #1 missing.txt /Read\n",
         .lines = {},
         .message = "#FILE_ERRNFD",
         .line = 1},
        {.name = "READ at the end sets the last-read flag",
         .script = "OPEN #1 in.txt /Read\nREAD #1 &a\nPRINT EOF()\nREAD #1 &a\nPRINT FILE.EOFLASTREAD() \" [&a]\"\n",
         .lines = {"FALSE", "TRUE  []"}},
    };
    // One line only: the last case needs its second READ to run into the end of the file.
    PutFile("in.txt", "w1 \"two words\" w3\n");
    for (const Case &c : cases)
        Check(c);
}

// Each row writes f.txt, runs its script and compares the whole text of f.txt afterwards, so line
// ends count too.
TEST_F(ScriptTest, ChannelFilesAfterTheScript)
{
    // %CONTinue takes back the line end of the WRITE before it: "a" and "b" give "ab\n". WRITEB
    // adds no line end, so 0x41 0x42 "cd" leaves exactly four bytes. In the row with g.txt only
    // the first file is compared; "one\n" shows that the second WRITE no longer went there.
    const struct {
        const char *name;
        std::string before; // file text before the script ("<none>": no file)
        const char *script;
        std::string after;
    } rows[] = {
        {"create replaces", "old\n", "OPEN #1 f.txt /Create\nWRITE #1 \"new\"\nCLOSE #1\n", "new\n"},
        {"write appends to an existing file", "old\n", "OPEN #1 f.txt /Write\nWRITE #1 \"more\"\nCLOSE #1\n",
         "old\nmore\n"},
        {"write over the end-of-file mark", "old\n\x1A", "OPEN #1 f.txt /Write\nWRITE #1 \"more\"\nCLOSE #1\n",
         "old\nmore\n"},
        {"continue the last line", "", "OPEN #1 f.txt /Create\nWRITE #1 \"a\"\nWRITE #1 %CONTinue \"b\"\nCLOSE #1\n",
         "ab\n"},
        {"APPEND adds one line", "first\n", "APPEND f.txt \"second \" 2.\n", "first\nsecond 2\n"},
        {"a time in its full precision", "", "OPEN #1 f.txt /Create\nWRITE #1 1s \"|\" 0y1x0\nCLOSE #1\n",
         "1.000000000s|000001x0\n"},
        {"a time range in full precision", "", "OPEN #1 f.txt /Create\nWRITE #1 1s--2s\nCLOSE #1\n",
         "1.000000000s--2.000000000s\n"},
        {"WRITEB writes bytes", "", "OPEN #1 f.txt /Create /Binary\nWRITEB #1 0x41 0x42 \"cd\"\nCLOSE #1\n", "ABcd"},
        {"OPEN of an open channel closes the first file", "",
         "OPEN #1 f.txt /Create\nWRITE #1 \"one\"\nOPEN #1 g.txt /Create\nWRITE #1 \"two\"\nCLOSE #1\n", "one\n"},
        {"the script's channels close at its end", "", "OPEN #1 f.txt /Create\nWRITE #1 \"unclosed\"\n",
         "unclosed\n"},
    };
    for (const auto &r : rows) {
        SCM_Init();
        PutFile("f.txt", r.before);
        Outcome o = Run(r.script);
        // Only a '#' at the very start marks an error here; other message text is accepted.
        EXPECT_EQ(o.message.rfind('#', 0), std::string::npos) << r.name << ": " << o.message;
        EXPECT_EQ(File("f.txt"), r.after) << r.name;
        // This must hold for the row without a CLOSE as well, where the end of the script has to
        // free the channel.
        EXPECT_EQ(SCM_ChannelStream(1), -1) << r.name;
    }
}

TEST_F(ScriptTest, ChannelOpenedByATypedCommandSurvivesTheScripts)
{
    PutFile("in.txt", "a\nb\n");
    Type("OPEN #5 in.txt /Read");
    // This READ takes "a". The channel must keep its position when the script ends, or the next
    // script would not get "b".
    Run("READ #5 &x\nPRINT \"&x\"\n");
    EXPECT_NE(SCM_ChannelStream(5), -1);
    Outcome o = Run("READ #5 &x\nPRINT \"&x\"\n");
    EXPECT_EQ(o.lines, std::vector<std::string>{"b"});
    // END closes the channel that the ends of both scripts left open.
    Type("END");
    EXPECT_EQ(SCM_ChannelStream(5), -1);
}
