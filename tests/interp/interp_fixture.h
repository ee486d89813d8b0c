// A test command table, a second mode with its own table, and a fixture that
// installs them behind the fake host. Handlers read their arguments first
// and record themselves only while the line executes, as every handler must.
#pragma once

#include "tests/fakehost/fake_host.h"

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/history.h"
#include "core/interp/host.h"
#include "core/windows/win.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace interptest {

// What the handlers of the test tables did while executing.
extern std::vector<std::string> Calls;
// Results of nested command texts run by NEST.
extern std::vector<int> NestResults;

extern CmdEntry TestTable[];
extern CmdEntry SetupTable[];
extern CmdEntry HistTable[];
extern CmdEntry StgTable[];
extern CmdEntry ModeTable[]; // options of MODE
extern DeviceModule StgModule;
extern uint8_t OnOffFlag;

// A 63-character command name.
extern const char *const LongName63;

// The placeholder one ARG command reads its argument under (see
// InterpTest::UseArgCommand), and the placeholder's history buffer.
extern CmdEntry ArgPlaceholder[];
extern char ArgHistory[256];

// Runs fn (an argument helper reading the text) as an executed line under
// an error trap; the key raised ("" = none).
std::string RunHelper(const std::string &text, const std::function<void()> &fn);

// Opens a 10 x 2 window on the page (hidden unless the page is current)
// and names it; WinResist with resist.
WinRecord *OpenNamedWindow(const char *name, int page = 0, bool resist = false);

class InterpTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Types a line into the command line and presses Enter.
    void Type(const std::string &text);
    // Makes the text the command line's typed text (cursor behind it) and
    // parses it for guidance.
    void Guide(const std::string &text);
    // The display texts of the first n softkeys after a parse.
    std::vector<std::string> Softkeys(int n);
    // Presses the softkey shown with the display text among the first n: the
    // CBF_ExecuteSoftkey result, -1 (and a failure) when none shows it.
    int PressSoftkey(const std::string &display, int n = 20);

    // Makes table the main mode's table and sets the command line up again.
    void UseTopLevelTable(CmdEntry *table);
    // Makes the main mode's table the mode prefixes and one command, name,
    // that reads one word under ArgPlaceholder (of the history kind, its
    // history buffer emptied) and records the word.
    void UseArgCommand(const char *name, int historyKind);

    // The error column relative to the typed text (-1 none).
    int ErrorColumn() const;

    fakehost::FakeHost host;

private:
    CmdEntry *savedTable_ = nullptr;
};

// InterpTest with the window system started on the table; every window is
// closed and the pages reset afterwards. Open makes a named window.
class WindowCommandTest : public InterpTest {
protected:
    explicit WindowCommandTest(CmdEntry *table) : table_(table) {}
    void SetUp() override
    {
        InterpTest::SetUp();
        UseTopLevelTable(table_);
        WIN_Init();
    }
    void TearDown() override
    {
        WIN_CloseAll();
        WIN_ResetPages();
        InterpTest::TearDown();
    }
    static WinRecord *Open(const char *name, int page = 0, bool resist = false)
    {
        return OpenNamedWindow(name, page, resist);
    }

private:
    CmdEntry *table_;
};

// The fixture for commands of the real top-level table: request buffers,
// the file layer and the windows set up, the history emptied; every window
// is closed again afterwards.
class SystemTableTest : public InterpTest {
protected:
    void SetUp() override
    {
        InterpTest::SetUp();
        HOST_AllocRequestBuffers();
        FILE_InitLayer();
        WIN_Init();
        UseTopLevelTable(BASE_TopLevelTable);
        HIST_Clear();
    }
    void TearDown() override
    {
        WIN_CloseAll();
        InterpTest::TearDown();
    }
};

} // namespace interptest
