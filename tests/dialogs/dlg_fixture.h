// Dialog tests run against the fake host: definitions are parsed from
// texts, shown through the DIALOG commands and read back from the element
// records and their state blocks.
#pragma once

#include "core/dialogs/dlg.h"
#include "tests/fakehost/fake_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dlgtest {

struct ParseOutcome {
    std::string key;   // "" when the text parsed
    int line = 0;      // line of the error
    int column = -1;   // error column in the statement's line
};

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Parses a text (a final line end is added); the current definition
    // afterwards is DLG_Current().
    ParseOutcome Parse(std::string text);
    // Runs a command line (and the script steps it starts); the message key
    // shown ("" none).
    std::string Type(const std::string &line);
    // Evaluates an expression; its text, or "error:" and the message key.
    std::string Eval(const std::string &expression);
    // The element of the current definition at index i.
    const ElementRecord &At(uint32_t i);
    void PutFile(const std::string &name, const std::string &text);
    // Runs a script text as "t.cmm" until it ends or waits; the lines it
    // printed since the last call.
    std::vector<std::string> Run(const std::string &script, int steps = 200);
    // Loop steps; the lines printed since the last call.
    std::vector<std::string> Steps(int n);
    // The window that shows the definition, or null.
    WinRecord *WindowOf(const DialogDefinition *d);
    // Host events of a dialog window: a click on element index, a value text
    // for it (event 0x6211).
    void Click(WinRecord *w, int index);
    void SendValue(WinRecord *w, int index, const std::string &text);

    fakehost::FakeHost host;
    std::vector<std::string> lines;
};

// The value byte and the disabled byte of an element made by the language.
int ValueByte(const ElementRecord &e);
int DisabledByte(const ElementRecord &e);
// The element's label, "" when none.
std::string LabelOf(const ElementRecord &e);
// The element's action: "" none, "cmd:<text>" or "block:<lines>:<text>" with
// the zero bytes shown as '|'.
std::string ActionOf(const ElementRecord &e);

} // namespace dlgtest
