// Runs SCRIPTUM scripts against the fake host: the script files live in the
// fake file system, area output is collected through the engine's area hook.
#pragma once

#include "tests/fakehost/fake_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scripttest {

// What one script run left behind.
struct Outcome {
    std::vector<std::string> lines; // area lines, in order
    std::string message;            // message line key or text ("" none)
    std::string argument;           // message argument
    int line = 0;                   // line of the statement that ran last
    int column = -1;                // error column in that statement, -1 none
    bool running = false;           // the script still runs after the step limit
    int depth = 0;                  // frames above frame 0 afterwards
};

// One script of a conformance table: the script text, its DO arguments, the
// area lines it writes and, for a failing script, the message key with the
// line and column of the failure (column -1: not checked) and the message
// argument (null: not checked).
struct Case {
    const char *name;
    std::string script;
    std::vector<std::string> lines;
    const char *message = nullptr;
    int line = 0;
    int column = -1;
    const char *argument = nullptr;
    const char *args = "";
};

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Stores a file in the working directory of the fake host.
    void PutFile(const std::string &name, const std::string &text);
    // The file's text, "<none>" when it does not exist.
    std::string File(const std::string &name) const;
    // Stores the script as "t.cmm" and runs "DO t.cmm <args>" typed.
    Outcome Run(const std::string &script, const std::string &args = "", int stepLimit = 200);
    // Runs a command line as a command text.
    Outcome Type(const std::string &line, int stepLimit = 200);
    // Runs a line as the user types it into the command line (information
    // messages are shown only for those).
    Outcome TypeAsUser(const std::string &line, int stepLimit = 200);
    // Runs n loop steps (input posted before them is delivered on the way).
    Outcome Steps(int n);
    // Checks one case of a table.
    void Check(const Case &c);

    fakehost::FakeHost host;
    // Called before each of Check's runs of a case (null: nothing).
    void (*resetBeforeRun)() = nullptr;

private:
    Outcome RunLine(const std::string &line, bool typed, int stepLimit);
};

} // namespace scripttest
