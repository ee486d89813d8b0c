// The command line: argument groups, comma forms, quote recovery, the usage
// text and the limit of entries per group.
#include "host_fixture.h"

namespace {

// Argument lists are parsed into four global groups, and the tests compare those groups entry by
// entry or check the exit code and text when parsing ends the program. An option moves the words
// after it into its own group, and the comma forms feed the configuration and startup groups
// together. Where raw text is given, it restores quotes that the argument list no longer shows.
// The last tests hold the groups to their size limit.
class CmdLineTest : public HostTest {};

// The four lists are the expected groups. A filled group begins with "kv7", and an empty list
// means that the group was never started. A null raw leaves the parser with the argument list
// alone.
struct GroupCase {
    const char *name;
    Lines args;
    const char *raw;
    Lines plain, config, startup, toolkit;
};

TEST_F(CmdLineTest, Groups)
{
    // In the row with "my.cfg,start.cmm" and "x", the text before the comma becomes the
    // configuration file and the text after it the startup script, while "x" goes to both groups.
    // When the comma comes last or stands alone, the script is the next argument and is kept in
    // the configuration group as well.
    const GroupCase cases[] = {
        {"config with arguments", {"-c", "my.cfg", "a", "b c"}, nullptr, {"kv7"}, {"kv7", "my.cfg", "a", "\"b c\""}, {}, {"kv7"}},
        {"attached file name", {"-cmy.cfg"}, nullptr, {"kv7"}, {"kv7", "my.cfg"}, {}, {"kv7"}},
        {"upper case option", {"-Cmy.cfg", "-Sx.cmm"}, nullptr, {"kv7"}, {"kv7", "my.cfg"}, {"kv7", "x.cmm"}, {"kv7"}},
        {"comma in the file name", {"-c", "my.cfg,start.cmm", "x"}, nullptr, {"kv7"},
         {"kv7", "my.cfg", "x"}, {"kv7", "start.cmm", "x"}, {"kv7"}},
        {"comma at the end of the file name", {"-c", "my.cfg,", "s.cmm", "y"}, nullptr, {"kv7"},
         {"kv7", "my.cfg", "s.cmm", "y"}, {"kv7", "s.cmm", "y"}, {"kv7"}},
        {"comma form alone", {",start.cmm"}, nullptr, {"kv7"}, {"kv7", ""}, {"kv7", "start.cmm"}, {"kv7"}},
        {"comma form after -c", {"-c", "my.cfg", ",s.cmm", "z"}, nullptr, {"kv7"},
         {"kv7", "my.cfg", "s.cmm", "z"}, {"kv7", "s.cmm", "z"}, {"kv7"}},
        {"lone comma then a script", {"-c", "my.cfg", ",", "s.cmm"}, nullptr, {"kv7"},
         {"kv7", "my.cfg", "s.cmm"}, {"kv7", "s.cmm"}, {"kv7"}},
        {"lone comma as last argument", {"a", ","}, nullptr, {"kv7", "a", ","}, {}, {}, {"kv7"}},
        {"double comma as last argument", {"a", ",,"}, nullptr, {"kv7", "a", ",,"}, {}, {}, {"kv7"}},
        {"second -c is an argument", {"-c", "a.cfg", "-c", "b"}, nullptr, {"kv7"}, {"kv7", "a.cfg", "-c", "b"}, {}, {"kv7"}},
        {"lone -c at the end", {"x", "-c"}, nullptr, {"kv7", "x", "-c"}, {}, {}, {"kv7"}},
        {"startup script with arguments", {"-s", "start.cmm", "a", "b c"}, nullptr, {"kv7"}, {},
         {"kv7", "start.cmm", "a", "\"b c\""}, {"kv7"}},
        {"-s drops a final comma of the config group", {"-c", "my.cfg", "arg,", "-s", "x.cmm"}, nullptr, {"kv7"},
         {"kv7", "my.cfg", "arg"}, {"kv7", "x.cmm"}, {"kv7"}},
        {"-s keeps a double comma", {"-c", "my.cfg", "arg,,", "-s", "x.cmm"}, nullptr, {"kv7"},
         {"kv7", "my.cfg", "arg,,"}, {"kv7", "x.cmm"}, {"kv7"}},
        {"toolkit options", {"-session", "abc", "-synchronous", "p", ""}, nullptr, {"kv7", "p", "\"\""}, {}, {},
         {"kv7", "-session", "abc", "-synchronous"}},
        {"tab quoted", {"-s", "s.cmm", "a\tb"}, nullptr, {"kv7"}, {}, {"kv7", "s.cmm", "\"a\tb\""}, {"kv7"}},
        // Quotes recovered from the raw text.
        {"quoted word keeps its quotes", {"-s", "s.cmm", "abc", "def"}, "kv7 -s s.cmm \"abc\" def", {"kv7"}, {},
         {"kv7", "s.cmm", "\"abc\"", "def"}, {"kv7"}},
        {"quote inside a word is not a quoted argument", {"-s", "s.cmm", "abc"}, "kv7 -s s.cmm x\"abc\"", {"kv7"}, {},
         {"kv7", "s.cmm", "abc"}, {"kv7"}},
        {"escaped quotes are dropped first", {"-s", "s.cmm", "q"}, "kv7 -s s.cmm \\\"q\\\"", {"kv7"}, {},
         {"kv7", "s.cmm", "\"q\""}, {"kv7"}},
        {"single quotes written as double", {"-s", "s.cmm", "'x'"}, "kv7 -s s.cmm \"x\"", {"kv7"}, {},
         {"kv7", "s.cmm", "\"x\""}, {"kv7"}},
        {"config file name loses its quotes", {"-c", "my.cfg"}, "kv7 -c \"my.cfg\"", {"kv7"}, {"kv7", "my.cfg"}, {}, {"kv7"}},
        {"drive path script in single quotes", {"-s", "'C:x.cmm'"}, "kv7 -s 'C:x.cmm'", {"kv7"}, {},
         {"kv7", "\"C:x.cmm\""}, {"kv7"}},
    };
    for (const GroupCase &c : cases) {
        SCOPED_TRACE(c.name);
        ParseArgs(c.args, c.raw);
        EXPECT_EQ(HOST_PlainGroup.entries, c.plain);
        EXPECT_EQ(HOST_ConfigGroup.entries, c.config);
        EXPECT_EQ(HOST_StartupGroup.entries, c.startup);
        EXPECT_EQ(HOST_ToolkitGroup.entries, c.toolkit);
    }
}

TEST_F(CmdLineTest, ConfigFileNameWithBlanksIsNeverQuoted)
{
    // The file name must stay usable as a path, so its blank brings no quotes, while the argument
    // "x y" after it is quoted like any other.
    ParseArgs({"-c", "my config.kv7", "x y"});
    EXPECT_EQ(HOST_ConfigGroup.entries, (Lines{"kv7", "my config.kv7", "\"x y\""}));
}

TEST_F(CmdLineTest, UsageTextEndsWithCodeZero)
{
    for (const char *option : {"-?", "-h", "-H"}) {
        SCOPED_TRACE(option);
        ::testing::internal::CaptureStdout();
        // The option stands after a complete -c with its file name and must still be recognised,
        // not stored as an argument of that group.
        EXPECT_EQ(RunToExit([&] { ParseArgs({"-c", "x.cfg", option}); }), 0);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("\nkv7 [<-option> <filename> <arguments>] [<-option> <filename> <arguments>]\n\n"
                           "   Available options:\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("   -c Define KV7 configuration file. Default               : config.kv7 \n"),
                  std::string::npos);
        EXPECT_NE(out.find("   -h This output. \n"), std::string::npos);
    }
}

TEST_F(CmdLineTest, AtMostThirtyEntriesPerGroup)
{
    Lines args = {"-c", "my.cfg"};
    // The group also holds "kv7" and the file name, so two fewer arguments fill it exactly. The
    // option -c itself takes no entry.
    for (int i = 0; i < HOST_MAX_GROUP_ENTRIES - 2; ++i)
        args.push_back("a" + std::to_string(i));
    ParseArgs(args);
    EXPECT_EQ(HOST_ConfigGroup.Count(), HOST_MAX_GROUP_ENTRIES);

    args.push_back("one-too-many");
    std::string err;
    EXPECT_EQ(RunToExit([&] { ParseArgs(args); }, &err), 2);
    // The message counts arguments only: the limit of 30 less the program name and the file name
    // gives 28.
    EXPECT_NE(err.find("\n\nError: Max. number of (28) arguments per option exceeded!\n"), std::string::npos) << err;
}

TEST_F(CmdLineTest, BothGroupsModeCountsTheConfigurationGroupToo)
{
    // -c x.cfg,s.cmm fills both groups; the configuration group is the fuller
    // one and must not grow past the limit either.
    Lines args = {"-c", "x.cfg,", "s.cmm"};
    // The startup group gets "kv7", "s.cmm" and 28 arguments, 30 entries, which just fits. The
    // configuration group also holds "x.cfg" and reaches 31, so a check of the startup group alone
    // would let this pass.
    for (int i = 0; i < 28; ++i)
        args.push_back("a");
    EXPECT_EQ(RunToExit([&] { ParseArgs(args); }), 2);
}

} // namespace
