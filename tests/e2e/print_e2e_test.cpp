// Printing in the headless program: a file kept open by PRinTer.OPEN takes
// the lines of PRinTer.PRINT and is complete at CLOSE, and a print file
// named by PRinTer.FILE is what PRINTER.FILENAME() gives back. A window
// opened under WinPrint goes into the selected file as text, CSV, XHTML or
// PostScript; the clipboard is refused without a screen. Printer sections
// of the configuration send a window to the RAW driver's device, run its
// spool command, and hand PostScript to the PS driver's device.
#include "sim/sim_udp.h"
#include "tests/e2e/emu_sim.h"
#include "tests/e2e/scratch_run.h"
#include "tests/host/kv7_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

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

TEST_F(PrintEndToEnd, WinPrintWritesTheWindowInEachFormat)
{
    const std::string script = Write("winprint.cmm",
                                     "ENTRY &dir\n"
                                     "PRinTer.FILE \"&dir/list.txt\" ASCIIE\n"
                                     "WinPrint.AREA.List\n"
                                     "PRinTer.FILE \"&dir/list.csv\" CSV\n"
                                     "WinPrint.AREA.List\n"
                                     "PRinTer.EXPORT.XHTML \"&dir/list.html\"\n"
                                     "WinPrint.AREA.List\n"
                                     "PRinTer.FILE \"&dir/list.ps\" A4\n"
                                     "WinPrint.AREA.List\n"
                                     "PRinTer.ClipBoard\n"
                                     "ABORT 3.\n");
    // The system folder holds the prolog of the PostScript printers.
    const std::string config = Write("sys.kv7", "OS=\nSYS=" + e2etest::SourceDir() + "/system/\nHELP=" +
                                                    e2etest::HelpDir() + "\n\nSCREEN=OFF\n\n");
    Kv7Process kv7({"-c", config, "-s", script, dir_});
    ASSERT_TRUE(kv7.Started());
    // The last line is refused: the script stops there with its error.
    EXPECT_EQ(kv7.Wait(), 1) << kv7.Err();
    EXPECT_NE(kv7.Err().find("#com_noclipboard"), std::string::npos) << kv7.Err();
    // The command row is empty, the header row's blanks are underlines.
    EXPECT_EQ(ReadAll(dir_ + "/list.txt"), "\narea_name____________columns___lines__output_file\n"
                                           "A000                    78. |    21. |\n");
    EXPECT_EQ(ReadAll(dir_ + "/list.csv"), "\n\"area\",\"name\",\"columns\",\"lines\",\"output\",\"file\"\n"
                                           "\"A000\",78.,\"|\",21.,\"|\"\n");
    const std::string html = ReadAll(dir_ + "/list.html");
    EXPECT_NE(html.find("<div class=\"kv7 kv7.area.list\">\n <h2>ESI::AREA.List</h2>\n <table>\n"
                        "  <tr class=\"header\"><th>area name            columns   lines  output file</th></tr>\n"
                        "  <tr><td>A000                    78. |    21. |</td></tr>\n </table>\n</div>\n"
                        "</body>\n</html>\n"),
              std::string::npos)
        << html;
    const std::string ps = ReadAll(dir_ + "/list.ps");
    EXPECT_EQ(ps.rfind("%!PS", 0), 0u);
    EXPECT_NE(ps.find("(A000) s\n24 sc\n(78. |    21. |) s\n"), std::string::npos) << ps;
    EXPECT_EQ(ps.substr(ps.size() - 6), "%%EOF\n");
}

TEST_F(PrintEndToEnd, PrinterSectionsPrintToTheirDevices)
{
    const std::string stub = Write("spool.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n");
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    const std::string script = Write("printers.cmm",
                                     "ENTRY &dir\n"
                                     "PRinTer RAW\n"
                                     "WinPrint.AREA.List\n"
                                     "PRinTer A4\n"
                                     "WinPrint.AREA.List\n"
                                     "ABORT 3.\n");
    const std::string config = Write("sys.kv7", "OS=\nSYS=" + e2etest::SourceDir() + "/system/\nHELP=" +
                                                    e2etest::HelpDir() + "\n\nSCREEN=OFF\n\n"
                                                    "PRINTER=RAW\nDEV=" + dir_ + "/raw.prn\nEOL=LF\nSPOOL=" + stub +
                                                    " -d \"desk printer\" " + dir_ + "/raw.prn\n\n"
                                                    "PRINTER=PS\nDEV=" + dir_ + "/out.ps\n\n");
    Kv7Process kv7({"-c", config, "-s", script, dir_});
    ASSERT_TRUE(kv7.Started());
    EXPECT_EQ(kv7.Wait(), 3) << kv7.Err();
    EXPECT_EQ(ReadAll(dir_ + "/raw.prn"), "\r\narea_name____________columns___lines__output_file\n"
                                          "A000                    78. |    21. |\n\n\n\n\n\f\r\r")
        << "the window's page, its empty rows as line ends";
    const std::string ps = ReadAll(dir_ + "/out.ps");
    EXPECT_EQ(ps.rfind("%!PS", 0), 0u);
    EXPECT_NE(ps.find("(A000) s\n24 sc\n(78. |    21. |) s\n"), std::string::npos) << ps;
    EXPECT_EQ(ps.substr(ps.size() - 6), "%%EOF\n");
    // The spool command is not waited for.
    for (int i = 0; i < 2000 && !std::filesystem::exists(stub + ".args"); ++i)
        usleep(5000);
    EXPECT_EQ(ReadAll(stub + ".args"), "-d\ndesk printer\n" + dir_ + "/raw.prn\n");
}

// The breakpoint list under WinPrint: its rows in the file, header first.
TEST_F(PrintEndToEnd, WinPrintOfTheBreakpointListWritesItsRows)
{
    const std::string script = Write("pbreak.cmm",
                                     "ENTRY &dir\n"
                                     "PBREAK.Set 12. \"&dir/a.cmm\"\n"
                                     "PBREAK.Set 30. \"&dir/a.cmm\" /DISabled\n"
                                     "PRinTer.FILE \"&dir/pbreak.txt\" ASCIIE\n"
                                     "WinPrint.PBREAK.List\n"
                                     "ABORT 3.\n");
    Write("a.cmm", "PRINT 1\n");
    Kv7Process kv7({"-c", Config(), "-s", script, dir_});
    ASSERT_TRUE(kv7.Started());
    EXPECT_EQ(kv7.Wait(), 3) << kv7.Err();
    // The empty rows below the list, blanks and separators only, are held
    // back and dropped at the end; the file column is cut at its width.
    std::istringstream lines(ReadAll(dir_ + "/pbreak.txt"));
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);)
        rows.push_back(line);
    ASSERT_EQ(rows.size(), 4u) << kv7.Err();
    EXPECT_EQ(rows[0], "");
    EXPECT_EQ(rows[1], "_|type___|line____|file____________________|action__|count");
    for (size_t i = 2; i < 4; ++i) {
        const std::string line = i == 2 ? " |Program| 12.    |" : " |Program| 30.    |";
        EXPECT_EQ(rows[i].rfind(line, 0), 0u) << rows[i];
        EXPECT_EQ(rows[i].size(), line.size() + 24 + 10) << rows[i];
        EXPECT_EQ(rows[i].substr(rows[i].size() - 10), "|stop    |") << rows[i];
    }
}

// The output of a command, or "" when it could not run.
std::string CommandOutput(const std::string &command)
{
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    pclose(pipe);
    return out;
}

// A memory dump of kv7sim's emulation module as a table: the CSV file's
// fields as python3's csv module reads them, the XHTML document as xmllint
// takes it, both holding the bytes the script set.
TEST_F(PrintEndToEnd, ADataDumpExportsAsCsvAndXhtml)
{
    SimUdpServer server(e2etest::EmuSim({"1:254:0:1024"}));
    ASSERT_TRUE(server.Valid());
    server.Start();
    const std::string binary = KV7_BINARY_DIR;
    setenv("KV7SYSFCC", (binary + "/system/").c_str(), 1);
    const std::string script = Write("dump.cmm",
                                     "ENTRY &dir\n"
                                     "MAP.ROM 0x0--0x3FFF\n"
                                     "MAP.BUS8 0x0--0x3FFF\n"
                                     "Data.Set 0x0--0x3FFF 0x5A\n"
                                     "Data.Set 0x10--0x13 0x12\n"
                                     "PRinTer.FILE \"&dir/dump.csv\" CSV\n"
                                     "WinPrint.Data.dump 0x0\n"
                                     "PRinTer.EXPORT.XHTML \"&dir/dump.html\"\n"
                                     "WinPrint.Data.dump 0x0\n"
                                     "ABORT 3.\n");
    Kv7Process kv7({"-c", e2etest::EsiConfig(dir_, server.Port()), "-s", script, dir_});
    ASSERT_TRUE(kv7.Started());
    EXPECT_EQ(kv7.Wait(), 3) << kv7.Err();
    unsetenv("KV7SYSFCC");

    const std::string csv = CommandOutput("python3 -c \"import csv,sys; [print('|'.join(r)) for r in "
                                          "csv.reader(open(sys.argv[1], newline=''))]\" '" +
                                          dir_ + "/dump.csv'");
    EXPECT_NE(csv.find("|12|12|12|12|5A|"), std::string::npos) << csv << ReadAll(dir_ + "/dump.csv");
    EXPECT_NE(csv.find("|5A|5A|5A|5A|5A|5A|5A|5A|"), std::string::npos) << csv;

    const std::string html = ReadAll(dir_ + "/dump.html");
    EXPECT_EQ(CommandOutput("xmllint --noout '" + dir_ + "/dump.html' 2>&1"), "") << html;
    EXPECT_NE(html.find("<div class=\"kv7 kv7.data.dump\">"), std::string::npos) << html;
    // The dump has no column separators: a row is one cell.
    EXPECT_NE(html.find("\n  <tr><td>C:00000010 12 12 12 12 5A 5A 5A 5A ....ZZZZ</td></tr>\n"), std::string::npos)
        << html;
}

} // namespace
