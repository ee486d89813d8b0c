/*
 * Runs a script inside the fake host and gathers what it left behind into an Outcome. Type,
 * TypeAsUser and Run all end in RunLine, which points the shared g_lines at the new Outcome,
 * starts the line and steps the host until the script stops or the step limit is reached. Finish
 * then copies the interpreter's global state and ends the capture. Check builds on Run: it
 * executes a case twice, by the text path and by the cached path, and compares both with each
 * other and with the table.
 */
#include "tests/script/script_fixture.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/main.h"
#include "core/script/scm_internal.h"
#include "core/values/par.h"


namespace scripttest {

namespace {

std::vector<std::string> *g_lines = nullptr;

void CollectLine(int area, const char *text, bool continued)
{
    (void)area;
    if (g_lines == nullptr)
        return;
    // A continued call replaces the last collected line instead of adding one, so text has to
    // carry the whole line so far. With nothing collected yet it starts a new line.
    if (continued && !g_lines->empty())
        g_lines->back() = text;
    else
        g_lines->push_back(text);
}

} // namespace

void ScriptTest::SetUp()
{
    host.Start();
    SCM_AreaLineHook = CollectLine;
}

void ScriptTest::TearDown()
{
    SCM_AreaLineHook = nullptr;
    g_lines = nullptr;
    SCM_Init();
}

void ScriptTest::PutFile(const std::string &name, const std::string &text)
{
    // A name with a leading slash is used as it stands, others go below the working directory:
    // with /work, t.cmm becomes /work/t.cmm. The name must not be empty for this test to mean
    // anything.
    host.files[name[0] == '/' ? name : host.workingDir + "/" + name] = text;
}

std::string ScriptTest::File(const std::string &name) const
{
    auto it = host.files.find(name[0] == '/' ? name : host.workingDir + "/" + name);
    return it == host.files.end() ? "<none>" : it->second;
}

// The state after a line or some steps, and the end of the line capture.
static Outcome &Finish(Outcome &out)
{
    out.running = SCM_Running != 0;
    out.message = MSG_Text();
    out.argument = MSG_Argument() ? MSG_Argument() : "";
    out.line = SCM_LastStatementLine();
    out.column = SCM_LastErrorColumn();
    out.depth = SCM_FrameIndex(SCM_CurrentFrame);
    // The pointer refers to the caller's local Outcome, so it must be cleared before that goes out
    // of scope; lines arriving between runs are dropped.
    g_lines = nullptr;
    return out;
}

Outcome ScriptTest::Type(const std::string &line, int stepLimit)
{
    return RunLine(line, false, stepLimit);
}

Outcome ScriptTest::TypeAsUser(const std::string &line, int stepLimit)
{
    return RunLine(line, true, stepLimit);
}

Outcome ScriptTest::RunLine(const std::string &line, bool typed, int stepLimit)
{
    Outcome out;
    g_lines = &out.lines;
    // Cleared first, so that a message found afterwards comes from this line and not from an
    // earlier one.
    MSG_Clear();
    MSG_SetArgument("");
    if (typed) {
        CBF_SetTypedText(line.c_str(), -1);
        CBF_SubmitTypedLine();
    } else {
        CBF_ExecuteString(line.c_str());
    }
    for (int i = 0; i < stepLimit && SCM_Running; ++i)
        host.Step();
    return Finish(out);
}

Outcome ScriptTest::Steps(int n)
{
    Outcome out;
    g_lines = &out.lines;
    // Unlike RunLine this takes all n steps even when no script runs, and keeps the message
    // already set.
    for (int i = 0; i < n; ++i)
        host.Step();
    return Finish(out);
}

Outcome ScriptTest::Run(const std::string &script, const std::string &args, int stepLimit)
{
    PutFile("t.cmm", script);
    return Type("DO t.cmm" + (args.empty() ? std::string() : " " + args), stepLimit);
}

} // namespace scripttest

namespace scripttest {

namespace {

// The global frame's macros as "&name=text".
std::vector<std::string> Globals()
{
    std::vector<std::string> out;
    for (MacroRecord *m = SCM_Frames[0].macros; m != nullptr; m = m->next)
        out.push_back(m->name + "=" + SCM_MacroText(m));
    return out;
}

} // namespace

void ScriptTest::Check(const Case &c)
{
    // The case runs through the text path alone first, from the same files
    // and radix: cached statements must leave exactly what it leaves.
    const auto files = host.files;
    const uint8_t radix = PAR_RadixMode;
    SCM_Init();
    if (resetBeforeRun != nullptr)
        resetBeforeRun();
    SCM_TextPathOnly = true;
    const Outcome t = Run(c.script, c.args);
    const std::vector<std::string> textGlobals = Globals();
    const std::string textLastMacro = SCM_LastMacroName();
    SCM_TextPathOnly = false;
    // Files the first run wrote or changed are put back, as is the radix, so that the second run
    // cannot differ merely because of them.
    host.files = files;
    PAR_RadixMode = radix;
    SCM_Init();
    if (resetBeforeRun != nullptr)
        resetBeforeRun();
    Outcome o = Run(c.script, c.args);
    EXPECT_EQ(o.lines, t.lines) << c.name << ": cached and text path differ";
    EXPECT_EQ(o.message, t.message) << c.name << ": cached and text path differ";
    EXPECT_EQ(o.argument, t.argument) << c.name << ": cached and text path differ";
    EXPECT_EQ(o.line, t.line) << c.name << ": cached and text path differ";
    EXPECT_EQ(o.column, t.column) << c.name << ": cached and text path differ";
    EXPECT_EQ(o.depth, t.depth) << c.name << ": cached and text path differ";
    EXPECT_EQ(Globals(), textGlobals) << c.name << ": cached and text path differ";
    EXPECT_EQ(SCM_LastMacroName(), textLastMacro) << c.name << ": cached and text path differ";
    EXPECT_EQ(o.lines, c.lines) << c.name;
    EXPECT_FALSE(o.running) << c.name;
    // Without an expected message, plain text such as "halt" is accepted, but a key starting with
    // "#", "!#" or "@(=)#" counts as a failure.
    if (c.message == nullptr) {
        EXPECT_TRUE(o.message.empty() || (o.message[0] != '#' && o.message.rfind("!#", 0) != 0 &&
                                          o.message.rfind("@(=)#", 0) != 0))
            << c.name << ": " << o.message;
        EXPECT_EQ(o.depth, 0) << c.name << ": the script did not end";
        return;
    }
    EXPECT_EQ(o.message, c.message) << c.name;
    if (c.line != 0) {
        EXPECT_EQ(o.line, c.line) << c.name;
    }
    if (c.column >= 0) {
        EXPECT_EQ(o.column, c.column) << c.name;
    }
    if (c.argument != nullptr) {
        EXPECT_EQ(o.argument, c.argument) << c.name;
    }
}

} // namespace scripttest
