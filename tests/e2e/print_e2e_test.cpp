// Printing in the headless program: a file kept open by PRinTer.OPEN takes
// the lines of PRinTer.PRINT and is complete at CLOSE, and a print file
// named by PRinTer.FILE is what PRINTER.FILENAME() gives back.
#include "tests/e2e/scratch_run.h"
#include "tests/host/kv7_process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using e2etest::ReadAll;

class PrintEndToEnd : public e2etest::ScratchRun {
protected:
    PrintEndToEnd() : ScratchRun("kv7print") {}
};

TEST_F(PrintEndToEnd, OpenPrintAndCloseWriteTheFile)
{
    const std::string script = Write("print.cmm",
                                     "ENTRY &dir\n"
                                     "PRinTer.OPEN \"&dir/log.txt\" ASCII\n"
                                     "PRinTer.PRINT \"first\"\n"
                                     "PRinTer.PRINT \"second \" 1.+1.\n"
                                     "PRinTer.CLOSE\n"
                                     "PRinTer.FILE \"&dir/out-007.lst\" CSV\n"
                                     "PRinTer.OPEN \"&dir/name.txt\"\n"
                                     "PRinTer.PRINT PRINTER.FILENAME()\n"
                                     "PRinTer.CLOSE\n"
                                     "ABORT 3.\n");
    Kv7Process kv7({"-c", Config(), "-s", script, dir_});
    ASSERT_TRUE(kv7.Started());
    EXPECT_EQ(kv7.Wait(), 3) << kv7.Err();
    EXPECT_EQ(ReadAll(dir_ + "/log.txt"), "first\nsecond 2\n");
    EXPECT_EQ(ReadAll(dir_ + "/name.txt"), dir_ + "/out-007.lst\n");
}

} // namespace
