// The PDF viewer link against stub viewers: a script on PATH (as xdg-open or
// as the alternative viewer) or named by KV7PDFVIEWER records the arguments
// it was started with, so a path with blanks, quotes, '$' or ';' shows up as
// exactly one argument or the test fails.
#include "help/host/pdf_viewer.h"
#include "host/platform/platform.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// Global because the message sink is a plain function with no argument for a target; SetUp empties
// it for the next test.
std::vector<std::string> g_messages;
void Collect(const char *text)
{
    g_messages.emplace_back(text);
}

// Saves an environment variable and puts it back.
class EnvGuard {
public:
    // Only the pointer to the name is kept, so the name must outlive the guard; the fixture passes
    // literals. The value is copied, as a later setenv may invalidate what getenv returned.
    explicit EnvGuard(const char *name) : name_(name)
    {
        const char *v = std::getenv(name);
        if (v)
            old_ = v;
    }
    ~EnvGuard()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char *name_;
    // No value means the variable was not set at all, which the destructor restores with unsetenv;
    // an empty string is put back as an empty string.
    std::optional<std::string> old_;
};

// Gives each test a fresh folder that serves as PATH, as TMPDIR and as the place of the log. A
// test creates stubs with Stub, sends requests with Serve or Configure, and reads what was started
// with Calls.
class PdfViewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "kv7-pdfv-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so the pattern has to be a writable
        // string and is the folder's name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        log_ = dir_ + "/argv.log";
        unsetenv("KV7PDFVIEWER");
        // The stubs take the log's path from this variable when they run, so it must be set before
        // any request starts one.
        setenv("KV7_STUB_LOG", log_.c_str(), 1);
        // The stubs' folder alone, so no installed viewer answers.
        setenv("PATH", dir_.c_str(), 1);
        // The plug-in's port file is looked for here.
        setenv("TMPDIR", dir_.c_str(), 1);
        // The viewer state is global and outlives a test, so it is reset here as well as in
        // TearDown.
        PDFV_Reset();
        PDFV_SetMessageSink(Collect);
        // Calls reads the log right after a request, so the stub must have finished writing by
        // then.
        PDFV_SetWaitForViewer(true);
        g_messages.clear();
    }
    void TearDown() override
    {
        PDFV_SetWaitForViewer(false);
        PDFV_SetMessageSink(nullptr);
        PDFV_Reset();
        fs::remove_all(dir_);
    }

    // A stub that appends its name and arguments, each ended by a newline
    // marker line, to the log.
    std::string Stub(const std::string &name)
    {
        std::string file = dir_ + "/" + name;
        // The quoted "$@" keeps each argument whole, and the brackets show where it begins and
        // ends, even when it is empty. The script uses shell built-ins only, because PATH holds
        // nothing but the stubs' folder.
        std::ofstream(file) << "#!/bin/sh\n"
                               "{ printf '%s\\n' \"${0##*/}\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done;"
                               " printf -- '--\\n'; } >> \"$KV7_STUB_LOG\"\n";
        ::chmod(file.c_str(), 0755);
        return file;
    }

    // The calls the stubs recorded: name first, then the arguments.
    std::vector<Args> Calls()
    {
        // Turns the log back into argument lists: "own", "[/a.pdf]" and "--" on three lines give
        // {"own", "/a.pdf"}. A log that does not exist, because no stub ran, gives an empty list.
        std::vector<Args> calls;
        std::ifstream in(log_);
        std::stringstream all;
        all << in.rdbuf();
        std::string text = all.str();
        Args current;
        std::string arg;
        bool inArg = false, atLineStart = true;
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (inArg) {
                // An argument ends at "]\n"; one may hold newlines itself.
                if (c == ']' && i + 1 < text.size() && text[i + 1] == '\n') {
                    current.push_back(arg);
                    inArg = false;
                    // Steps onto the newline after the bracket; the loop's own step then lands on
                    // the first character of the next line.
                    ++i;
                    atLineStart = true;
                } else {
                    arg += c;
                }
                // Text inside an argument never reaches the line handling below, so an argument
                // with a line "--" in it does not end the call.
                continue;
            }
            if (atLineStart && c == '[') {
                inArg = true;
                arg.clear();
                atLineStart = false;
                continue;
            }
            size_t eol = text.find('\n', i);
            std::string line = text.substr(i, eol - i);
            // The marker closes a call; any other line outside brackets is the stub's name.
            if (line == "--") {
                calls.push_back(current);
                current.clear();
            } else {
                current.push_back(line);
            }
            i = eol;
            atLineStart = true;
        }
        return calls;
    }

    // Builds a request's data: the lead bytes first, then each text with a zero after it.
    // Data({"a", "b"}, {4}) gives the bytes 4, 'a', 0, 'b', 0.
    static std::vector<uint8_t> Data(std::initializer_list<std::string> texts, std::vector<uint8_t> lead = {})
    {
        std::vector<uint8_t> d = lead;
        for (const std::string &t : texts) {
            d.insert(d.end(), t.begin(), t.end());
            d.push_back(0);
        }
        return d;
    }

    // Sends op 63, whose first data byte is the sub-code, and returns the answer. As used below, 0
    // resets, 1 sets the program, 2 to 4 set the open, named and print templates, and 5 detects a
    // viewer.
    static uint16_t Configure(uint8_t sub, const std::string &text)
    {
        std::vector<uint8_t> d = Data({text}, {sub});
        return PDFV_ServeOp(63, d.data(), d.size(), true);
    }

    // Drops the answer, since the tests judge these ops by calls, messages and PDFV_State.
    // helpMain is the help setting that the pre-start, op 73, depends on.
    static void Serve(uint8_t op, const std::vector<uint8_t> &d, bool helpMain = true)
    {
        PDFV_ServeOp(op, d.data(), d.size(), helpMain);
    }

    std::string dir_, log_;
    // As members they save the caller's values before SetUp changes them, and put them back after
    // TearDown has run.
    EnvGuard path_{"PATH"}, own_{"KV7PDFVIEWER"}, logVar_{"KV7_STUB_LOG"}, tmp_{"TMPDIR"};
};

// Paths and texts that a shell would split, expand or end early.
const char *const kAwkward[] = {
    "/tmp/my manuals/guide one.pdf",
    "/tmp/\"quoted\" name.pdf",
    "/tmp/it's.pdf",
    "/tmp/$HOME/$(touch pwned).pdf",
    "/tmp/a.pdf; touch pwned",
    "/tmp/back`tick`.pdf",
    "/tmp/tab\there.pdf",
    "/tmp/new\nline.pdf",
    "/tmp/star*?.pdf",
};

// The own viewer gets the path, a letter for the kind of request and then that request's values,
// with no template in between.
TEST_F(PdfViewer, OwnViewerGetsEachValueAsOneArgument)
{
    setenv("KV7PDFVIEWER", Stub("own viewer").c_str(), 1);
    for (const char *path : kAwkward) {
        SCOPED_TRACE(path);
        // Stubs append to the log, so it is removed to leave only the calls for this path.
        fs::remove(log_);
        Serve(70, Data({path, std::string("dest ") + path}));
        // The lead bytes 12 and 3 come out as the arguments "12" and "3"; the byte before them is
        // not passed on.
        Serve(71, Data({path, "find; me"}, {0, 12, 3}));
        // The two texts change places on the way: the second, "$tag", is passed before the first.
        Serve(75, Data({path, "text one", "$tag"}, {4}));
        Serve(74, Data({path}, {1, 0})); // the own viewer offers no printing
        EXPECT_EQ(Calls(), (std::vector<Args>{{"own viewer", path, "N", std::string("dest ") + path},
                                              {"own viewer", path, "K", "find; me", "12", "3"},
                                              {"own viewer", path, "I", "$tag", "text one"}}));
    }
    // Kind 0 is the desktop viewer, 1 the one named by KV7PDFVIEWER and 2 the alternative one set
    // with Configure.
    EXPECT_EQ(PDFV_State.kind, 1);
    EXPECT_FALSE(fs::exists(dir_ + "/pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

// xdg-open has no way to take a destination or a search text, so these are dropped and the
// document is still opened, without a message.
TEST_F(PdfViewer, DesktopViewerGetsThePathAloneAsOneArgument)
{
    Stub("xdg-open");
    for (const char *path : kAwkward) {
        SCOPED_TRACE(path);
        fs::remove(log_);
        Serve(70, Data({path, "a destination"}));
        Serve(71, Data({path, "text"}, {0, 5, 0}));
        Serve(75, Data({path, "t1", "t2"}, {0}));
        EXPECT_EQ(Calls(), (std::vector<Args>{{"xdg-open", path}, {"xdg-open", path}, {"xdg-open", path}}));
    }
    EXPECT_EQ(PDFV_State.kind, 0);
    EXPECT_EQ(g_messages, Args{});
}

// A path that begins with '-' gets "./" in front, which names the same file but cannot be taken
// for an option.
TEST_F(PdfViewer, DesktopViewerNeverReadsAPathAsAnOption)
{
    Stub("xdg-open");
    Serve(70, Data({"--help.pdf", ""}));
    EXPECT_EQ(Calls(), (std::vector<Args>{{"xdg-open", "./--help.pdf"}}));
}

// SetUp leaves an empty folder as the whole PATH, so the search for xdg-open fails and one message
// names it.
TEST_F(PdfViewer, WithoutXdgOpenNothingStartsAndTheUserIsTold)
{
    Serve(70, Data({"/tmp/a.pdf", ""}));
    EXPECT_EQ(Calls(), std::vector<Args>{});
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_NE(g_messages[0].find("xdg-open"), std::string::npos);
}

TEST_F(PdfViewer, OwnViewerThatCannotStartIsReported)
{
    setenv("KV7PDFVIEWER", (dir_ + "/missing").c_str(), 1);
    Serve(70, Data({"/tmp/a.pdf", ""}));
    EXPECT_EQ(g_messages, Args{"Error occurred while trying to start alternative viewer"});
}

TEST_F(PdfViewer, PreStartNeedsTheHelpSettingAndOpensNoWindow)
{
    Stub("xdg-open");
    // With the help setting off the request must leave the state untouched; the same data with the
    // setting on stores the second text as the plug-in folder and sets the background flag.
    Serve(73, Data({"/tmp/a.pdf", "/opt/plugins"}), false);
    EXPECT_EQ(PDFV_State.pluginDirectory, "");
    EXPECT_FALSE(PDFV_State.background);
    Serve(73, Data({"/tmp/a.pdf", "/opt/plugins"}), true);
    EXPECT_EQ(PDFV_State.pluginDirectory, "/opt/plugins");
    EXPECT_TRUE(PDFV_State.background);
    EXPECT_EQ(Calls(), std::vector<Args>{});
}

TEST_F(PdfViewer, OwnViewerStaysQuietWhileTheBackgroundFlagIsSet)
{
    setenv("KV7PDFVIEWER", Stub("own").c_str(), 1);
    Serve(73, Data({"/tmp/a.pdf", ""}));
    EXPECT_EQ(PDFV_State.kind, 1);
    std::vector<uint8_t> open = Data({"/tmp/a.pdf", "d"});
    // Called directly and not through op 70, so the flag set by op 73 still holds and the viewer
    // is not started.
    PDFV_OpenDocument(open.data(), open.size());
    EXPECT_EQ(Calls(), std::vector<Args>{});
    Serve(70, open); // a start in the foreground clears the flag
    EXPECT_EQ(Calls(), (std::vector<Args>{{"own", "/tmp/a.pdf", "N", "d"}}));
}

// In a template %1 is the path, %2 the request's letter, %3 the destination, search text or tag,
// and %4 a further text. The template is split into words before values go in, so the blanks and
// quotes in the path do not split it.
TEST_F(PdfViewer, AlternativeViewerTemplatesBecomeSeparateWords)
{
    Stub("alt viewer");
    ASSERT_EQ(Configure(1, "alt viewer"), 1);
    EXPECT_EQ(PDFV_State.kind, 2);
    ASSERT_EQ(Configure(2, "--mode=%2 %1"), 1);
    ASSERT_EQ(Configure(3, "\"--named=%3 at %4\" -%2 %1"), 1);
    ASSERT_EQ(Configure(4, "--print %1 %2%"), 1);
    const std::string path = "/tmp/my \"odd\" $dir; x/manual.pdf";
    Serve(70, Data({path, "   "}));             // blanks only: the open template
    Serve(70, Data({path, "  chapter 2 "}));    // the named one, trimmed
    // A search uses the named template with the letter K. It has no value for %4, so the word ends
    // after "at ".
    Serve(71, Data({path, "find it"}, {0, 7, 0}));
    // The second path has no place in the print template and is dropped. "%2%" gives "P%", as a
    // '%' with no digit after it stays.
    Serve(74, Data({path, "/tmp/second.pdf"}, {2, 1}));
    // The tag goes to %3 and the text to %4, so "tag 2" appears before "text1".
    Serve(75, Data({path, "text1", "tag 2"}, {4}));
    EXPECT_EQ(Calls(), (std::vector<Args>{
                           {"alt viewer", "--mode=O", path},
                           {"alt viewer", "--named=chapter 2 at ", "-N", path},
                           {"alt viewer", "--named=find it at ", "-K", path},
                           {"alt viewer", "--print", path, "P%"},
                           {"alt viewer", "--named=tag 2 at text1", "-I", path},
                       }));
}

// One template and the words it must give with the values of the test below.
struct ExpandCase {
    const char *name;
    const char *tmpl;
    Args expected;
};

TEST_F(PdfViewer, TemplateExpansion)
{
    // The values for %1 to %4 in order; nullopt means the request has none, which is not the same
    // as an empty text.
    const std::optional<std::string> values[4] = {"/p a/x.pdf", "N", std::nullopt, "t 4"};
    // A lone %3 without a value gives no word, while quotes or other characters around it keep the
    // word. In "%x%%1" the "%x" stays, the next '%' stays because another '%' follows it, and then
    // %1 is replaced.
    const ExpandCase cases[] = {
        {"path alone", "%1", {"/p a/x.pdf"}},
        {"unknown placeholder kept", "%5 %1", {"%5", "/p a/x.pdf"}},
        {"percent at the end kept", "%1 %", {"/p a/x.pdf", "%"}},
        {"percent before a letter kept", "%x%%1", {"%x%/p a/x.pdf"}},
        {"missing value gives no word", "%1 %3 -%2", {"/p a/x.pdf", "-N"}},
        {"missing value inside a word", "--dest=%3", {"--dest="}},
        {"quotes group and go", "\"a  b\" c\"d e\"f", {"a  b", "cd ef"}},
        {"empty quotes stay a word", "\"\" %1", {"", "/p a/x.pdf"}},
        {"quoted placeholder", "\"%3\"", {""}},
        {"unclosed quote runs to the end", "\"%4 and more", {"t 4 and more"}},
        {"blanks and tabs between words", " \t%2\t %4 ", {"N", "t 4"}},
        {"value with quotes is not re-split", "%1", {"/p a/x.pdf"}},
        {"empty template", "", {}},
    };
    for (const ExpandCase &c : cases)
        EXPECT_EQ(PDFV_ExpandTemplate(c.tmpl, values), c.expected) << c.name;
    // Quotes group only in the template: those inside a value are kept as characters, and its
    // blanks do not end the word.
    const std::optional<std::string> quoted[4] = {"a \"b\" c", std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(PDFV_ExpandTemplate("x%1y", quoted), Args{"xa \"b\" cy"});
}

// A program may have 259 characters and a template 256. One more is refused with the answer 0, and
// the former value stays as it was and is not cut.
TEST_F(PdfViewer, ConfigureLimits)
{
    const std::string program259(259, 'p'), program260(260, 'p');
    EXPECT_EQ(Configure(1, program259), 1);
    EXPECT_EQ(PDFV_State.program, program259);
    EXPECT_EQ(Configure(1, program260), 0);
    EXPECT_EQ(PDFV_State.program, program259);
    const std::string template256(256, 't'), template257(257, 't');
    for (uint8_t sub : {2, 3, 4}) {
        SCOPED_TRACE(int(sub));
        EXPECT_EQ(Configure(sub, template256), 1);
        EXPECT_EQ(Configure(sub, template257), 0);
    }
    // Still the 256 characters, although the longer text was sent after them.
    EXPECT_EQ(PDFV_State.openTemplate, template256);
    EXPECT_EQ(PDFV_State.destTemplate, template256);
    EXPECT_EQ(PDFV_State.printTemplate, template256);
}

TEST_F(PdfViewer, OwnViewerPathLimit)
{
    // Pads the file name so that folder, slash and name make exactly 259 characters: a folder of
    // 20 leaves 238 for the name.
    const std::string at = dir_ + "/" + std::string(259 - dir_.size() - 1, 'v');
    ASSERT_EQ(at.size(), 259u);
    Stub(at.substr(dir_.size() + 1));
    setenv("KV7PDFVIEWER", at.c_str(), 1);
    Serve(70, Data({"/tmp/a.pdf", ""}));
    EXPECT_EQ(PDFV_State.kind, 1);
    EXPECT_EQ(Calls().size(), 1u);

    PDFV_Reset();
    Stub("xdg-open");
    // At 260 characters the value is refused with one message. Had it been cut to 259, it would
    // name the stub created above, and the wrong program would start.
    setenv("KV7PDFVIEWER", (at + "w").c_str(), 1);
    Serve(70, Data({"/tmp/a.pdf", ""}));
    EXPECT_EQ(PDFV_State.kind, 0); // not cut to another program's path
    EXPECT_EQ(g_messages.size(), 1u);
}

TEST_F(PdfViewer, ConfigureKindsAndDetect)
{
    EXPECT_EQ(Configure(1, "viewer"), 1);
    EXPECT_EQ(PDFV_State.kind, 2);
    // An empty program name switches back to the desktop viewer, just as sub-code 0 does below.
    EXPECT_EQ(Configure(1, ""), 1);
    EXPECT_EQ(PDFV_State.kind, 0);
    EXPECT_EQ(Configure(1, "viewer"), 1);
    EXPECT_EQ(Configure(0, ""), 1);
    EXPECT_EQ(PDFV_State.kind, 0);
    // Sub-codes outside the known range, and a request with no data at all, are answered with 0.
    EXPECT_EQ(Configure(6, ""), 0);
    EXPECT_EQ(Configure(255, ""), 0);
    EXPECT_EQ(PDFV_ServeOp(63, nullptr, 0, true), 0);

    EXPECT_EQ(Configure(5, ""), 0); // neither
    // Detection answers 2 for xdg-open on PATH and 1 for KV7PDFVIEWER, which wins when both are
    // there.
    Stub("xdg-open");
    EXPECT_EQ(Configure(5, ""), 2);
    // The variable alone decides: this file is not created here, and detection still reports it.
    setenv("KV7PDFVIEWER", "/opt/anything", 1);
    EXPECT_EQ(Configure(5, ""), 1);
    fs::remove(dir_ + "/xdg-open");
    EXPECT_EQ(Configure(5, ""), 1);
    // An empty variable counts as not set.
    setenv("KV7PDFVIEWER", "", 1);
    EXPECT_EQ(Configure(5, ""), 0);
    EXPECT_EQ(Calls(), std::vector<Args>{}); // detecting starts nothing
}

TEST_F(PdfViewer, PathSearchNeedsAnExecutableFile)
{
    Stub("viewer");
    // Written without an execute bit, so it is found by name but must not count as a program.
    std::ofstream(dir_ + "/plain") << "x";
    fs::create_directory(dir_ + "/sub");
    // A folder that does not exist and an empty entry come first; the search has to go on past
    // both.
    setenv("PATH", ("/nonexistent::" + dir_).c_str(), 1);
    EXPECT_TRUE(PDFV_OnPath("viewer"));
    EXPECT_FALSE(PDFV_OnPath("plain"));
    EXPECT_FALSE(PDFV_OnPath("missing"));
    EXPECT_FALSE(PDFV_OnPath("sub/viewer"));
    EXPECT_FALSE(PDFV_OnPath("sub")); // a folder is no program
    EXPECT_FALSE(PDFV_OnPath(""));
}

TEST_F(PdfViewer, RequestDataWithoutTerminatorsEndsAtItsLength)
{
    setenv("KV7PDFVIEWER", Stub("own").c_str(), 1);
    // The path's zero is missing: the text ends at the end of the data, and
    // the byte after the data (a guard) is never taken.
    std::vector<uint8_t> buffer = {'/', 'a', '.', 'p', 'd', 'f', 'X'};
    // Even without data the viewer is started, with an empty path and an empty destination.
    Serve(70, {});
    // The length 6 leaves out the 'X', so the path has to end at "/a.pdf".
    PDFV_ServeOp(70, buffer.data(), 6, true);
    // The third lead byte is missing and reads as 0, hence "9" and "0" in the expected call; the
    // path and the search text are empty.
    std::vector<uint8_t> page = {0, 9};
    PDFV_ServeOp(71, page.data(), page.size(), true);
    EXPECT_EQ(Calls(), (std::vector<Args>{{"own", "", "N", ""},
                                          {"own", "/a.pdf", "N", ""},
                                          {"own", "", "K", "", "9", "0"}}));
}

// A UDP socket on the loopback address plays the plug-in.
class PluginLink : public PdfViewer {
protected:
    void SetUp() override
    {
        // First the base, which creates dir_ and points TMPDIR at it; PortFile writes there.
        PdfViewer::SetUp();
        // Port 0 lets the system choose a free port, which comes back in port_.
        fd_ = PLAT_UdpOpen(PLAT_LOOPBACK, 0, &port_);
        ASSERT_GE(fd_, 0);
        // A port whose two bytes differ, so that one sent in the wrong byte
        // order misses the socket (the first socket stays open meanwhile,
        // so the next one gets another port).
        if (port_ >> 8 == (port_ & 0xFF)) {
            // A port such as 20560, 0x5050, reads the same with its bytes swapped and would hide a
            // wrong byte order.
            int first = fd_;
            fd_ = PLAT_UdpOpen(PLAT_LOOPBACK, 0, &port_);
            PLAT_CloseSocket(first);
            ASSERT_GE(fd_, 0);
        }
    }
    void TearDown() override
    {
        PLAT_CloseSocket(fd_);
        PdfViewer::TearDown();
    }
    // Removing the old file first drops its mode, or a link of that name, before the next case.
    // The mode is set by chmod because the one given at creation is narrowed by the umask.
    void PortFile(const std::string &text, mode_t mode = 0600)
    {
        std::string file = dir_ + "/IPC_UDP_Config.txt";
        fs::remove(file);
        std::ofstream(file) << text;
        ::chmod(file.c_str(), mode);
    }
    // The datagram waiting on the socket ("" when none is there: every send
    // is done before the call returns, so a datagram sent is waiting).
    std::string Received()
    {
        if (PLAT_SocketReadable(fd_, 0) != 1)
            return "";
        // Larger than any UDP datagram can be, so a datagram that is too long shows its full size
        // and is not cut to fit.
        std::string d(70000, 0);
        PlatAddress from;
        int n = PLAT_ReceiveFrom(fd_, d.data(), d.size(), &from);
        EXPECT_EQ(from.address, PLAT_LOOPBACK);
        return d.substr(0, size_t(std::max(n, 0)));
    }
    // Reads four bytes with the lowest first: 42, 0, 0, 0 gives 42. The cast to uint8_t keeps a
    // byte above 127 from being sign-extended into the higher bits. The string must hold at least
    // at + 4 bytes.
    static uint32_t U32(const std::string &d, size_t at)
    {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | uint8_t(d[at + size_t(i)]);
        return v;
    }
    int fd_ = -1;
    uint16_t port_ = 0;
};

// The datagram has an 8-byte tag, the code at offset 8, the payload's length at 9, the payload
// from 13 and its CRC-32 at the end. That makes 17 bytes around the payload.
TEST_F(PluginLink, EachRequestIsOneDatagramWithTagCodeLengthAndCrc)
{
    Stub("xdg-open");
    PortFile(std::to_string(port_) + "\n");
    struct Case {
        uint8_t op, code;
        std::vector<uint8_t> data;
    };
    // Each row gives a viewer op, the code the plug-in must see for it, and data that must arrive
    // unchanged.
    const Case cases[] = {
        {70, 10, Data({"/tmp/a b.pdf", "dest"})},
        {71, 11, Data({"/tmp/a.pdf", "find"}, {0, 42, 0})},
        {74, 12, Data({"/tmp/a.pdf"}, {1, 1})},
        {75, 13, Data({"/tmp/a.pdf", "t1", "t2"}, {4})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.op));
        Serve(c.op, c.data);
        std::string d = Received();
        ASSERT_EQ(d.size(), 17 + c.data.size());
        EXPECT_EQ(d.substr(0, 8), std::string("KV7PDFV\1", 8));
        EXPECT_EQ(uint8_t(d[8]), c.code);
        EXPECT_EQ(U32(d, 9), c.data.size());
        EXPECT_EQ(d.substr(13, c.data.size()), std::string(c.data.begin(), c.data.end()));
        // The checksum covers the payload alone and not the tag, code or length before it.
        EXPECT_EQ(U32(d, 13 + c.data.size()), uint32_t(crc32(0, c.data.data(), uInt(c.data.size()))));
    }
    // Nothing may be left over, which shows that each request sent exactly one datagram.
    EXPECT_EQ(Received(), "");
}

TEST_F(PluginLink, PayloadLimitAndEmptyPayload)
{
    PortFile(std::to_string(port_));
    // The answer is the number of bytes sent; without a payload that is the bare frame of 17.
    EXPECT_EQ(PDFV_SendPluginRequest(10, nullptr, 0), 17);
    std::string d = Received();
    ASSERT_EQ(d.size(), 17u);
    EXPECT_EQ(U32(d, 13), 0u); // the CRC-32 of nothing

    // The digits 1 to 9 are the customary check input for CRC-32, with the result 0xCBF43926. It
    // lies at offset 22, after 13 bytes of header and 9 of payload.
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(PDFV_SendPluginRequest(10, check, 9), 26);
    EXPECT_EQ(U32(Received(), 22), 0xCBF43926u);

    std::vector<uint8_t> big(4096, 'x');
    // 4095 bytes is the longest payload. Its CRC starts at 13 + 4095 = 4108, and the datagram has
    // 4112 bytes in all.
    EXPECT_EQ(PDFV_SendPluginRequest(12, big.data(), 4095), 4095 + 17);
    d = Received();
    ASSERT_EQ(d.size(), 4112u);
    EXPECT_EQ(U32(d, 4108), uint32_t(crc32(0, big.data(), 4095)));
    // One byte more is refused with -1, and nothing is sent, not even a shortened payload.
    EXPECT_EQ(PDFV_SendPluginRequest(12, big.data(), 4096), -1);
    EXPECT_EQ(Received(), "");
}

// The file is used only when it is a plain file that group and others cannot write and that starts
// with a port from 1 to 65535. Otherwise the send answers -5 and no datagram goes out.
TEST_F(PluginLink, PortFilesThatMayNotBeUsedAreIgnored)
{
    const std::string port = std::to_string(port_);
    struct Case {
        const char *name;
        std::string text;
        mode_t mode;
        bool used;
    };
    // Ten characters is the longest number read in full; port 20000 would be padded to
    // "0000020000".
    const Case cases[] = {
        {"the user's", port, 0600, true},
        {"readable by all", port, 0644, true},
        {"ten characters", std::string(10 - port.size(), '0') + port, 0600, true},
        {"others may write", port, 0602, false},
        {"group may write", port, 0620, false},
        {"no digits", "port " + port, 0600, false},
        {"zero", "0", 0600, false},
        {"past 65535", "65536", 0600, false},
        {"empty", "", 0600, false},
    };
    for (const Case &c : cases) {
        PortFile(c.text, c.mode);
        int sent = PDFV_SendPluginRequest(10, nullptr, 0);
        EXPECT_EQ(Received().size(), c.used ? 17u : 0u) << c.name;
        EXPECT_EQ(sent, c.used ? 17 : -5) << c.name;
    }
    // A link in place of the file is not followed.
    std::string target = dir_ + "/elsewhere.txt";
    std::ofstream(target) << port;
    fs::remove(dir_ + "/IPC_UDP_Config.txt");
    // The target holds a good port number, so a datagram would arrive if the link were followed.
    fs::create_symlink(target, dir_ + "/IPC_UDP_Config.txt");
    EXPECT_EQ(PDFV_SendPluginRequest(10, nullptr, 0), -5);
    // Without the file a request still opens the document and says nothing.
    fs::remove(dir_ + "/IPC_UDP_Config.txt");
    // With no plug-in to reach, the desktop viewer still opens the document, and the user gets no
    // message about the port file.
    Stub("xdg-open");
    Serve(70, Data({"/tmp/a.pdf", ""}));
    EXPECT_EQ(Calls(), (std::vector<Args>{{"xdg-open", "/tmp/a.pdf"}}));
    EXPECT_EQ(g_messages, Args{});
    EXPECT_EQ(Received(), "");
}

// Every datagram above reaches the socket's own port, whose two bytes
// differ, so a port sent in the wrong byte order would miss it. The port
// 20000 itself is read as such (not bound here: the socket server's tests
// may use it).
TEST_F(PluginLink, PortFileNumbers)
{
    // Checks what SetUp arranged, since the datagram tests of this fixture lean on it.
    ASSERT_NE(port_ >> 8, port_ & 0xFF);
    // Reading stops at the first character that is no digit, and after ten characters:
    // "00000200001" is read as "0000020000", which is 20000, while all eleven would give 200001,
    // past the highest port.
    const std::pair<const char *, uint16_t> cases[] = {
        {"20000", 20000}, {"20000\n", 20000}, {"65535", 65535}, {"1", 1},
        {"20000abc", 20000}, {"00000200001", 20000}, // only 10 characters are read
    };
    for (const auto &[text, port] : cases) {
        PortFile(text);
        EXPECT_EQ(PDFV_PluginPort(), port) << text;
    }
}

} // namespace
