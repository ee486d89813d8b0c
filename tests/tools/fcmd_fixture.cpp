/*
 * Runs command lines for the tests and reports the outcome as an error key read from the shared
 * message line, which is cleared before each command so that an earlier error is not taken for its
 * own.
 */
#include "tests/tools/fcmd_fixture.h"

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/history.h"
#include "core/interp/host.h"
#include "core/windows/win.h"

void FileCommandTest::SetUp()
{
    HOST_AllocRequestBuffers();
    FILE_InitLayer();
    WIN_Init();
    DEVMOD_ResetList();
    CBF_InitCommandLine();
    MSG_Clear();
    HIST_Clear();
}

void FileCommandTest::TearDown()
{
    WIN_CloseAll();
    FILE_InitLayer();
    DEVMOD_ResetList();
    // The nesting count is global and outlives the fixture, so it must not carry into the next
    // test.
    ERR_TrapNesting = 0;
}

std::string ShownError()
{
    uint32_t type = MSG_Line.type;
    // A parser message counts even with the warning bit set; an error-type message with that bit
    // gives "".
    bool error = (type & MSG_TYPE_PARSER) || ((type & MSG_TYPE_ERROR) && !(type & MSG_TYPE_WARNING_BIT));
    return error ? MSG_Line.text : "";
}

std::string RunCommandText(const std::string &line)
{
    MSG_Clear();
    CBF_ExecuteString(line.c_str());
    return ShownError();
}

std::string FileCommandTest::Run(const std::string &line)
{
    return RunCommandText(line);
}

std::string FileCommandTest::Type(const std::string &line)
{
    MSG_Clear();
    CBF_SetTypedText(line.c_str(), -1);
    CBF_SubmitTypedLine();
    return ShownError();
}

std::vector<std::string> FileCommandTest::NewFilesLeft() const
{
    std::vector<std::string> left;
    // The size test comes first because size() - 4 would wrap for shorter names and make compare
    // throw; "/work/b.$$$" has 11 characters and is compared from 7.
    for (const auto &[name, content] : host.files)
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".$$$") == 0)
            left.push_back(name);
    return left;
}

std::string AsString(const Bytes &bytes)
{
    // The iterator range keeps zero bytes, which binary formats contain.
    return std::string(bytes.begin(), bytes.end());
}

Bytes AsBytes(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}
