// The fixture of the file-command tests on the fake host: command lines run
// through the real top-level table, files live in the fake host's file
// system under /work.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/fakehost/fake_host.h"
#include "tests/tools/tools_test_util.h"

class FileCommandTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a command text; the key of the error it showed ("" = none).
    std::string Run(const std::string &line);
    // Types a line into the command line and presses Enter; the error key.
    std::string Type(const std::string &line);

    std::string &File(const std::string &name) { return host.files["/work/" + name]; }
    bool Exists(const std::string &name) const { return host.files.count("/work/" + name) != 0; }
    // Every file name under /work that ends in ".$$$".
    std::vector<std::string> NewFilesLeft() const;

    fakehost::FakeHost host;
};

// The key of the error or parser message on the message line ("" when it
// shows none, or a warning).
std::string ShownError();
// Runs a command text; the key of the error it showed.
std::string RunCommandText(const std::string &line);

std::string AsString(const Bytes &bytes);
Bytes AsBytes(const std::string &text);
