/*
 * Drives the parser, evaluator and event dispatcher against a fake host and hands results back as
 * strings, element records or printed lines. SetUp points a hook at the fixture's line list, so
 * script output gathers there until Steps returns it and empties the list. Run stores a script,
 * starts it through Type and then collects through Steps. Click and SendValue build event words
 * that Deliver queues and dispatches at once. TearDown resets the shared state before it checks
 * that no definition is still alive.
 */
#include "tests/dialogs/dlg_fixture.h"

#include "core/dialogs/action_record.h"
#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/main.h"
#include "core/script/scm.h"
#include "core/script/scm_internal.h"
#include "core/values/par.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "tools/edit.h"

#include <cstring>

namespace dlgtest {

namespace {

std::vector<std::string> *g_lines = nullptr;

// A continued text replaces the last line whole: "ab" and then a continued "abc" leave the single
// line "abc". Once Steps has emptied the list, a continued text starts a new entry.
void CollectLine(int, const char *text, bool continued)
{
    if (g_lines == nullptr)
        return;
    if (continued && !g_lines->empty())
        g_lines->back() = text;
    else
        g_lines->push_back(text);
}

} // namespace

void DialogTest::SetUp()
{
    host.Start();
    g_lines = &lines;
    SCM_AreaLineHook = CollectLine;
    DLG_DropAll();
    EDIT_FreeAllBuffers();
    DSP_Host.hostPixelW = 0;
    DSP_Host.hostPixelH = 0;
}

// The hook goes first, so nothing printed while windows close reaches the list. The live count
// comes last, after windows, definitions and edit buffers have been released.
void DialogTest::TearDown()
{
    SCM_AreaLineHook = nullptr;
    g_lines = nullptr;
    WIN_CloseAll();
    DLG_DropAll();
    EDIT_FreeAllBuffers();
    SCM_Init();
    EXPECT_EQ(DLG_LiveDefinitions(), 0) << "a definition block outlived every holder";
}

ParseOutcome DialogTest::Parse(std::string text)
{
    if (text.empty() || text.back() != '\n')
        text += '\n';
    ParseOutcome out;
    try {
        DLG_ParseText(text.c_str(), text.size());
    } catch (const ErrUnwind &e) {
        out.key = e.key;
        out.line = DLG_ErrorLine();
        out.column = e.column;
    }
    return out;
}

std::string DialogTest::Type(const std::string &line)
{
    MSG_Clear();
    CBF_ExecuteString(line.c_str());
    // A script that ends or waits leaves the loop early; 200 steps bound one that does neither.
    for (int i = 0; i < 200 && SCM_Running; ++i)
        host.Step();
    return MSG_Text();
}

std::string DialogTest::Eval(const std::string &expression)
{
    MSG_Clear();
    if (CBF_EvaluateText(expression.c_str(), PAR_ANY_VALUE, 0) == 0) {
        const char *key = CBF_LastErrorKey();
        return std::string("error:") + (key != nullptr ? key : "");
    }
    if (PAR_Result.type == PAR_STRING)
        return PAR_Result.value.s;
    if (PAR_Result.type == PAR_BOOLEAN)
        return PAR_Result.value.i != 0 ? "TRUE()" : "FALSE()";
    return std::to_string(PAR_Result.value.i);
}

const ElementRecord &DialogTest::At(uint32_t i)
{
    static const ElementRecord none;
    DialogDefinition *d = DLG_Current();
    // An index equal to elementCount is allowed, because one record of zeros follows the last
    // element.
    if (d == nullptr || i > d->elementCount) {
        ADD_FAILURE() << "no element " << i;
        return none;
    }
    return d->elements[i];
}

void DialogTest::PutFile(const std::string &name, const std::string &text)
{
    host.files[name[0] == '/' ? name : host.workingDir + "/" + name] = text;
}

std::vector<std::string> DialogTest::Run(const std::string &script, int steps)
{
    PutFile("t.cmm", script);
    Type("DO t.cmm");
    return Steps(steps);
}

std::vector<std::string> DialogTest::Steps(int n)
{
    // A script that waits is not running: every step is taken.
    for (int i = 0; i < n; ++i)
        host.Step();
    std::vector<std::string> out = lines;
    lines.clear();
    return out;
}

WinRecord *DialogTest::WindowOf(const DialogDefinition *d)
{
    // A null d matches nothing; otherwise a window without a dialog could be returned for it.
    for (int i = 0; i < WIN_Count(); ++i)
        if (WIN_ListAt(i)->dialog == d && d != nullptr)
            return WIN_ListAt(i);
    return nullptr;
}

namespace {

void Deliver(const std::vector<uint16_t> &words)
{
    // Leftover events are dropped first, so the event taken and dispatched is the one built here.
    WIN_ClearEventQueue();
    WIN_AppendEvents(words.data(), int(words.size()));
    WIN_TakeNextEvent();
    MAIN_DispatchEvent();
}

} // namespace

void DialogTest::Click(WinRecord *w, int index)
{
    Deliver({0x620A, uint16_t(w->slot), uint16_t(index)});
}

void DialogTest::SendValue(WinRecord *w, int index, const std::string &text)
{
    std::vector<uint16_t> words = {0x6211, uint16_t(w->slot), uint16_t(text.size()), 0, 1, uint16_t(index)};
    // Two bytes go into each word, low byte first: "abc" gives 0x6261 and 0x0063. The casts to
    // uint8_t keep bytes above 127 from being sign-extended.
    for (size_t i = 0; i < text.size(); i += 2)
        words.push_back(uint16_t(uint8_t(text[i]) | (i + 1 < text.size() ? uint8_t(text[i + 1]) << 8 : 0)));
    Deliver(words);
}

int ValueByte(const ElementRecord &e)
{
    const DlgElementState *s = DLG_StateOf(&e);
    return s != nullptr ? s->value : -1;
}

int DisabledByte(const ElementRecord &e)
{
    const DlgElementState *s = DLG_StateOf(&e);
    return s != nullptr ? s->disabled : -1;
}

std::string LabelOf(const ElementRecord &e)
{
    const DlgElementState *s = DLG_StateOf(&e);
    return s != nullptr && s->label != nullptr ? s->label : "";
}

std::string ActionOf(const ElementRecord &e)
{
    const DlgElementState *s = DLG_StateOf(&e);
    if (s == nullptr || s->rest[0] == ActionRecord::kNone)
        return "";
    if (s->rest[0] != ActionRecord::kBlock)
        return std::string("cmd:") + reinterpret_cast<const char *>(s->rest);
    uint32_t lines = 0, length = 0;
    // The line count and byte length follow the kind byte at offsets 1 and 5, where they may be
    // unaligned, so they are copied out. The length bounds the body because zero bytes separate
    // its lines.
    std::memcpy(&lines, s->rest + 1, 4);
    std::memcpy(&length, s->rest + 5, 4);
    std::string body(reinterpret_cast<const char *>(s->rest + ActionRecord::kBlockHeader), length);
    for (char &c : body)
        if (c == '\0')
            c = '|';
    return "block:" + std::to_string(lines) + ":" + body;
}

} // namespace dlgtest
