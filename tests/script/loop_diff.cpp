/*
 * Turns a byte string into a script full of loops, branches, macro assignments and subroutine
 * calls, and checks that the interpreter ends in the same state with SCM_TextPathOnly on and off.
 * GenerateLoopScript feeds the bytes through Choices to Generator, which writes the text.
 * CompareLoopRuns takes such a script, has RunLoopScript run it once per setting, and reports both
 * results if they differ. The interpreter state and g_lines are global, so two runs must not
 * overlap.
 */
#include "tests/script/loop_diff.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/main.h"
#include "core/script/scm_internal.h"
#include "core/values/par.h"
#include "tests/fakehost/fake_host.h"

#include <algorithm>
#include <sstream>

namespace scripttest {

namespace {

// The bytes as a stream of small choices; 0 once they run out.
class Choices {
public:
    Choices(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    // Takes one byte per choice, so a byte of 37 with range 16 gives 5. The range must be above
    // zero.
    int Pick(int range) { return pos_ < size_ ? data_[pos_++] % range : 0; }
    bool Left() const { return pos_ < size_; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

// "3" names a macro whose reference also reads as '&' and a literal.
constexpr const char *kVars[] = {"a", "b", "c", "s", "3"};
// Generator repeats the lengths of these tables as literal Pick ranges. Adding or removing an
// entry means changing that range too: too large reads past the table, too small leaves the last
// entries unused.
constexpr const char *kOps[] = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>"};
constexpr const char *kCompares[] = {"==", "!=", "<", ">", "<=", ">="};
// Values that change a macro's kind or that only the text path reads.
constexpr const char *kOtherValues[] = {"\"txt\"", "0x10", "1.5", "-3.", "TRUE()", "10", "&a+1.", "(1.+2.)",
                                       "5. ", "&b-&c", "-&a", "~5."};
constexpr const char *kRadix[] = {"Hex", "Decimal", "Classic"};

class Generator {
public:
    explicit Generator(Choices &c) : c_(c) {}

    std::string Script()
    {
        out_ << "&a=1.\n&b=2.\n&c=3.\n&s=0.\n";
        // Asks for 2 to 7 top-level statements. With no input bytes Body writes none, and the
        // script is just the fixed lines around it.
        Body(0, 2 + c_.Pick(6));
        out_ << "PRINT \"&a &b &c &s\"\nENDDO\n"
             << "sub:\n  ENTRY &p &q\n  &s=&s+&p\n  IF &q==2.\n    RETURN \"two\"\n  RETURN &s\n"
             // Fewer and more names than words, a nested call, a callee
             // that shadows one macro of its caller and sets another, a
             // RETURN without a value.
             << "one:\n  ENTRY &p\n  RETURN &p &p\n"
             << "three:\n  ENTRY &p &q &t\n  &s=&s+1.\n  RETURN &t\n"
             << "nest:\n  ENTRY &p\n  GOSUB sub &p 2.\n  ENTRY &r\n  RETURN &r\n"
             << "shadow:\n  LOCAL &a\n  ENTRY &a &b\n  &a=&a+1.\n  RETURN &a\n"
             << "none:\n  RETURN\n"
             // Arguments read as text: the ARG functions and ENTRY %LINE.
             << "args:\n  PRINT SCRIPTUM.ARG.SIZE() \" \" SCRIPTUM.ARG(0.)\n  ENTRY &p %LINE &q\n  RETURN &q &p\n";
        return out_.str();
    }

private:
    Choices &c_;
    std::ostringstream out_;
    int loops_ = 0;

    void Body(int depth, int count)
    {
        // Without the Left check, used-up input would pad the script with copies of "&a=0.", which
        // is what a run of zero picks produces.
        for (int i = 0; i < count && c_.Left(); ++i)
            Statement(depth);
    }

    std::string Var() { return kVars[c_.Pick(5)]; }

    // Parentheses stop at depth 3, where "7." stands in for the group. Signs are not capped by
    // depth, but each one uses up input, and once the bytes are gone the pick of 0 yields the
    // literal "0.", which ends the recursion. Bytes 1 and 25 give "4.", since 25 % 21 is 4.
    std::string Term(int depth)
    {
        switch (c_.Pick(9)) {
        case 0: case 1: case 2:
            return std::to_string(c_.Pick(21)) + ".";
        case 3: case 4: case 5:
            return "&" + Var();
        case 6:
            return depth < 3 ? "(" + Expression(depth + 1) + ")" : "7.";
        case 7:
            return std::string(c_.Pick(2) ? "-" : "~") + Term(depth + 1);
        default:
            switch (c_.Pick(4)) {
            case 0: return "0x3";
            case 1: return "9";
            case 2: return "70.";
            default: return "2.";
            }
        }
    }

    std::string Expression(int depth)
    {
        std::string e = Term(depth);
        for (int n = c_.Pick(3); n > 0; --n)
            e += std::string(kOps[c_.Pick(10)]) + Term(depth);
        return e;
    }

    // The depth limit must stay, because used-up input keeps picking case 0, which calls itself
    // twice. From depth 0 that ends as "((TRUE())&&(TRUE()))&&((TRUE())&&(TRUE()))".
    std::string Condition(int depth)
    {
        switch (c_.Pick(5)) {
        case 0:
            return depth < 2 ? "(" + Condition(depth + 1) + ")&&(" + Condition(depth + 1) + ")" : "TRUE()";
        case 1:
            return depth < 2 ? "!(" + Condition(depth + 1) + ")" : "FALSE()";
        case 2:
            return "(" + Expression(depth) + ")" + kCompares[c_.Pick(6)] + Term(depth);
        default:
            return Expression(depth) + kCompares[c_.Pick(6)] + Expression(depth);
        }
    }

    // The words a call passes: macros, literals, a quoted string, commas
    // inside parentheses, an expression, none.
    std::string Argument()
    {
        switch (c_.Pick(7)) {
        case 0: return " &" + Var();
        case 1: return " " + std::to_string(c_.Pick(4)) + ".";
        case 2: return " \"x y\"";
        case 3: return " (1.,&" + Var() + ")";
        case 4: return " &" + Var() + "+1.";
        case 5: return "";
        default: return " &" + Var() + " &" + Var();
        }
    }

    void Call()
    {
        static constexpr const char *kSubs[] = {"sub", "one", "three", "nest", "shadow", "none", "args"};
        const int which = c_.Pick(8);
        // This form gives sub both its words and copies the result into &c, where later statements
        // can use it. A second word of "2." takes the branch in sub that returns "two" instead of
        // &s.
        if (which == 7) {
            out_ << "GOSUB sub &" << Var() << " " << c_.Pick(4) << ".\nENTRY &r\n  &c=&r\n";
            return;
        }
        out_ << "GOSUB " << kSubs[which] << Argument();
        // A second Argument comes in one case of four. As each may write none, one or two words, a
        // call passes zero to four.
        if (c_.Pick(4) == 0)
            out_ << Argument();
        // "one" returns two words, "args" its arguments turned round.
        out_ << (which == 1 ? "\nENTRY &r &w\n" : which == 6 ? "\nENTRY &r %LINE &w\n" : "\nENTRY &r\n");
    }

    void Block(int depth)
    {
        out_ << "(\n";
        Body(depth + 1, 1 + c_.Pick(3));
        out_ << ")\n";
    }

    // Values 0 to 3 all write an assignment, so these make up a quarter of the choices. A loop
    // picked at depth 3 or deeper writes nothing but still counts towards the total in Body.
    void Statement(int depth)
    {
        switch (c_.Pick(16)) {
        case 0: case 1: case 2: case 3:
            out_ << "  &" << Var() << "=" << Expression(0) << "\n";
            return;
        case 4:
            out_ << "IF " << Condition(0) << "\n";
            Block(depth);
            if (c_.Pick(2)) {
                out_ << "ELSE\n";
                Block(depth);
            }
            return;
        case 5:
            // Loops nest at most three deep, which keeps the run short: three nested WHILE loops
            // of four rounds run the innermost body 64 times.
            if (depth < 3) {
                // The number is kept in k because loops inside the body advance loops_ before the
                // increment below is written. No other generated statement names a &k macro, so
                // only that increment moves the counter: a limit of "3." runs the body for 0, 1
                // and 2.
                const int k = loops_++;
                out_ << "&k" << k << "=0.\nWHILE &k" << k << "<" << 1 + c_.Pick(4) << ".\n(\n";
                Body(depth + 1, 1 + c_.Pick(4));
                out_ << "  &k" << k << "=&k" << k << "+1.\n)\n";
            }
            return;
        case 6:
            if (depth < 3) {
                out_ << "RePeaT " << 1 + c_.Pick(3) << ".\n";
                Block(depth);
            }
            return;
        case 7:
            Call();
            return;
        case 8:
            out_ << "PRINT \"&a &b &c &s\"\n";
            return;
        case 9:
            out_ << "SETUP.RADIX " << kRadix[c_.Pick(3)] << "\n";
            return;
        case 10:
            out_ << "  &" << Var() << "=" << kOtherValues[c_.Pick(12)] << "\n";
            return;
        case 11:
            out_ << "IF " << Condition(0) << "\n  &" << Var() << "=" << Expression(0) << "\n";
            return;
        case 12:
            out_ << "PRINT " << Expression(0) << "\n";
            return;
        case 13:
            out_ << "PRIVATE &" << Var() << "\n";
            return;
        case 14:
            // A locked block sees no macros; LOCAL makes one of its own.
            out_ << "(\n  PMACRO.LOCK\n  LOCAL &" << Var() << "\n";
            Body(depth + 1, 1 + c_.Pick(2));
            out_ << "  PMACRO.UNLOCK\n)\n";
            return;
        default:
            out_ << "(\n  PMACRO.EXPLICIT\n";
            Body(depth + 1, 1 + c_.Pick(2));
            out_ << "  PMACRO.IMPLICIT\n)\n";
            return;
        }
    }
};

// Where Collect stores its lines. It points into the LoopRun local to RunLoopScript, so it has to
// be null again before that function returns.
std::vector<std::string> *g_lines = nullptr;

// A continued call replaces the last entry, so "ab" followed by a continued "abc" leaves only
// "abc". If nothing is recorded yet, a continued line is added as a new one.
void Collect(int, const char *text, bool continued)
{
    if (g_lines == nullptr)
        return;
    if (continued && !g_lines->empty())
        g_lines->back() = text;
    else
        g_lines->push_back(text);
}

std::string Join(const std::vector<std::string> &v)
{
    std::string s;
    for (const std::string &x : v)
        s += "  " + x + "\n";
    return s;
}

} // namespace

// The bytes are the only source of variation, so input that showed a difference can be replayed.
// The data is read in place, not copied, and may be null if size is 0.
std::string GenerateLoopScript(const uint8_t *data, size_t size)
{
    Choices c(data, size);
    return Generator(c).Script();
}

// Stores the script as t.cmm in the host's working directory, replacing an earlier one, and steps
// the host until the script stops or stepLimit is reached. Afterwards the line hook is the
// caller's again, while SCM_TextPathOnly is false and the radix mode is hex whatever they were
// before.
LoopRun RunLoopScript(fakehost::FakeHost &host, const std::string &script, bool textPathOnly, int stepLimit)
{
    SCM_Init();
    PAR_RadixMode = PAR_RADIX_HEX;
    SCM_TextPathOnly = textPathOnly;
    LoopRun run;
    g_lines = &run.lines;
    auto *previousHook = SCM_AreaLineHook;
    SCM_AreaLineHook = Collect;
    host.files[host.workingDir + "/t.cmm"] = script;
    MSG_Clear();
    MSG_SetArgument("");
    CBF_ExecuteString("DO t.cmm");
    for (int i = 0; i < stepLimit && SCM_Running; ++i)
        host.Step();
    // Still running here means the step limit ended the loop. All results have to be read before
    // the SCM_Init below resets the interpreter.
    run.running = SCM_Running != 0;
    run.message = MSG_Text();
    run.line = SCM_LastStatementLine();
    run.column = SCM_LastErrorColumn();
    run.depth = SCM_FrameIndex(SCM_CurrentFrame);
    run.lastMacro = SCM_LastMacroName();
    for (MacroRecord *m = SCM_Frames[0].macros; m != nullptr; m = m->next)
        run.globals.push_back(m->name + "=" + SCM_MacroText(m));
    g_lines = nullptr;
    SCM_AreaLineHook = previousHook;
    SCM_TextPathOnly = false;
    SCM_Init();
    PAR_RadixMode = PAR_RADIX_HEX;
    return run;
}

// Returns an empty string when the runs match, otherwise the script followed by both results. If
// neither run finishes, the states compared are those after the same number of host steps.
std::string CompareLoopRuns(fakehost::FakeHost &host, const std::string &script)
{
    const LoopRun text = RunLoopScript(host, script, true);
    const LoopRun cached = RunLoopScript(host, script, false);
    if (text == cached)
        return "";
    std::ostringstream d;
    d << "script:\n" << script << "text path: " << text.message << " line " << text.line << " column " << text.column
      << (text.running ? " running" : "") << " depth " << text.depth << " last " << text.lastMacro << "\n"
      << Join(text.lines) << Join(text.globals) << "cached: " << cached.message << " line " << cached.line
      << " column " << cached.column << (cached.running ? " running" : "") << " depth " << cached.depth << " last "
      << cached.lastMacro << "\n"
      << Join(cached.lines) << Join(cached.globals);
    return d.str();
}

} // namespace scripttest
