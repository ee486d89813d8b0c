// Print types: the record layout, the built-in rows, the printer lines of
// the prolog, the printer list and the file-name arithmetic.
#include <gtest/gtest.h>

#include "core/interp/file.h"
#include "print/prt_types.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Feeds literal records, prolog texts and names to the print type functions and compares the
// results. PrintFileType is the raw record; PRT_FileTypesFromProlog returns the built-in records
// followed by one for each printer line, or sets a warning when the text is malformed.
// PRT_BuildTypeList and PRT_BuildPrinterList turn records into the PrintTypeRow entries of a list.
// The file-name functions work in place on a string and need no print state.
TEST(PrintTypes, RecordFieldsSitWhereDriversAndTheProlgPutThem)
{
    EXPECT_EQ(offsetof(PrintFileType, columns), 2u);
    EXPECT_EQ(offsetof(PrintFileType, params), 4u);
    EXPECT_EQ(offsetof(PrintFileType, name), 16u);
    EXPECT_EQ(offsetof(PrintFileType, alias), 24u);
    EXPECT_EQ(offsetof(PrintFileType, description), 32u);
    EXPECT_EQ(offsetof(PrintFileType, extension), 60u);
}

TEST(PrintTypes, BuiltInFileRowsInOrder)
{
    // PRT_BuildTypeList takes only a kind and reads the rest from shared state, so the state is
    // reset first.
    PRT_Init();
    struct Case {
        const char *name, *alias, *description, *extension;
        uint32_t codeWord;
        int columns, lines;
    } cases[] = {
        {"ASCIIE", "", "", ".txt", 'C', 0, 0},
        {"CSV", "", "", ".csv", 'D', 0, 0},
        {"XHTML", "XML", "", ".html", 'E', 0, 0},
        {"ASCIIE", "", "ASCII Enhanced", "", 'C', 0, 0},
        {"ASCII", "", "ASCII", "", 'A', 0, 0},
        {"ASCIIP", "", "ASCII PAGED", "", 'B', 80, 66},
        {"CSV", "", "Comma Separated Value", "", 'D', 0, 0},
        {"XHTML", "XML", "Extensible Markup Language", "", 'E', 0, 0},
        {"WS", "", "Wordstar", "", '!', 80, 66},
        {"WSX", "", "Wordstar Special", "", '"', 80, 66},
    };
    // Order matters as much as content: PRT_State.fileRowIndex holds a position in this list, so a
    // row inserted in the middle would shift the stored choices.
    std::vector<PrintTypeRow> list = PRT_BuildTypeList(PRT_KIND_FILE);
    ASSERT_EQ(list.size(), std::size(cases));
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        const PrintTypeRow &row = list[i];
        EXPECT_STREQ(row.name, cases[i].name);
        EXPECT_STREQ(row.alias, cases[i].alias);
        EXPECT_STREQ(row.description, cases[i].description);
        EXPECT_STREQ(row.extension, cases[i].extension);
        // The export flag never reaches the code word of a file row.
        EXPECT_EQ(row.codeWord, cases[i].codeWord);
        // The low byte is zero here; in printer rows it holds the driver's slot, as in 0x105 for
        // slot 5.
        EXPECT_EQ(row.output, 0x100u);
        // The head keeps the record's order: columns at 2, lines at 3 and the parameters from 4
        // on.
        EXPECT_EQ(row.head[2], cases[i].columns);
        EXPECT_EQ(row.head[3], cases[i].lines);
        const uint8_t params[6] = {1, 1, 0, 0, 1, 1};
        EXPECT_EQ(std::memcmp(row.head + 4, params, 6), 0);
    }
    // The export rows carry the flag in their record.
    EXPECT_EQ(PRT_FileTypes()[2].flags, 0x04);
    EXPECT_EQ(PRT_FileTypes()[2].extension[1], 39);

    std::vector<PrintTypeRow> clip = PRT_BuildTypeList(PRT_KIND_CLIPBOARD);
    ASSERT_EQ(clip.size(), 3u);
    EXPECT_STREQ(clip[0].description, "ASCII enhanced");
    EXPECT_STREQ(clip[2].alias, "XML");
    std::vector<PrintTypeRow> area = PRT_BuildTypeList(PRT_KIND_AREA);
    ASSERT_EQ(area.size(), 1u);
    EXPECT_STREQ(area[0].name, "ASCIIE");
}

// Ends with a line end, so the text a case appends starts a line of its own. As the marker is
// present, a warning can only come from the appended text.
const std::string kHead = "%!PS-Adobe-3.0\n% KV7-PRINTERS\n";

// ok means that no warning is set; printers counts the rows beyond the built-in ones and is 0 for
// the malformed texts.
struct PrologCase {
    const char *what;
    std::string text;
    bool ok;
    size_t printers;
};

// Limits are tested from both sides: code 31 passes and 32 fails, a name may have 6 characters but
// not 7, a description 31 but not 32. Fields are separated by exactly one blank, and a line must
// be complete up to its line end. In the malformed cases the built-in rows are still returned, so
// a caller has to look at the warning and not at an empty list.
TEST(PrologPrinters, WellFormedLinesAndEachMalformation)
{
    const PrologCase cases[] = {
        {"two printers", kHead + "% 1 80 66 L A4 A4 portrait\n% 2 132 50 P LETL Letter landscape\n%%EndComments\n",
         true, 2},
        {"no printer lines", kHead + "/s { show } def\n", true, 0},
        {"code 31, the last that fits", kHead + "% 31 80 66 L X x\n", true, 1},
        {"code 32 would wrap the code byte", kHead + "% 32 80 66 L X x\n", false, 0},
        {"code 0", kHead + "% 0 80 66 L X x\n", false, 0},
        {"name of 6 characters", kHead + "% 1 80 66 L ABCDEF x\n", true, 1},
        {"name of 7 characters", kHead + "% 1 80 66 L ABCDEFG x\n", false, 0},
        {"description of 31 characters", kHead + "% 1 80 66 L A " + std::string(31, 'd') + "\n", true, 1},
        {"description of 32 characters", kHead + "% 1 80 66 L A " + std::string(32, 'd') + "\n", false, 0},
        {"two blanks between fields", kHead + "% 1  80 66 L A x\n", false, 0},
        {"no blank after the letter", kHead + "% 1 80 66 LA x\n", false, 0},
        {"letter missing", kHead + "% 1 80 66  A x\n", false, 0},
        {"a field past the end", kHead + "% 1 80", false, 0},
        {"description past the end", kHead + "% 1 80 66 L A no line end", false, 0},
        {"columns above a byte", kHead + "% 1 256 66 L A x\n", false, 0},
        {"no marker", "%!PS-Adobe-3.0\n% 1 80 66 L A x\n", false, 0},
    };
    for (const PrologCase &c : cases) {
        SCOPED_TRACE(c.what);
        const char *warning = nullptr;
        std::vector<PrintFileType> rows = PRT_FileTypesFromProlog(c.text.data(), c.text.size(), &warning);
        EXPECT_EQ(warning == nullptr, c.ok);
        EXPECT_EQ(rows.size(), size_t(PRT_BUILTIN_FILE_ROWS) + (c.ok ? c.printers : 0));
    }
}

// Traces one line through the parser: code 2 becomes 0x82, the letter P gives flag 0x02, and 132
// and 50 become columns and lines. The description is the rest of the line, blanks included,
// without the carriage return. Index 10 is the first row after the ten built-in ones.
TEST(PrologPrinters, ARecordGetsThePrinterParameters)
{
    const std::string text = kHead + "% 2 132 50 P LETL Letter landscape\r\n";
    const char *warning = nullptr;
    std::vector<PrintFileType> rows = PRT_FileTypesFromProlog(text.data(), text.size(), &warning);
    ASSERT_EQ(warning, nullptr);
    ASSERT_EQ(rows.size(), 11u);
    const PrintFileType &t = rows[10];
    EXPECT_EQ(t.code, 0x82);
    EXPECT_EQ(t.flags, 0x02);
    EXPECT_EQ(t.columns, 132);
    EXPECT_EQ(t.lines, 50);
    // The first six bytes belong to params and the last two, 255 and 0, to the reserved field,
    // hence two comparisons.
    const uint8_t params[8] = {8, 16, 8, 1, 8, 16, 255, 0};
    EXPECT_EQ(std::memcmp(t.params, params, 6), 0);
    EXPECT_EQ(std::memcmp(t.reserved, params + 6, 2), 0);
    EXPECT_EQ(std::string(t.name, 4), "LETL");
    EXPECT_STREQ(t.description, "Letter landscape");
}

TEST(PrologPrinters, TheMarkerCountsOnlyInTheFirst4096Bytes)
{
    // The marker is 12 characters long. After 4084 blanks it fills offsets 4084 to 4095 and is
    // found; after 4085 its last letter sits at offset 4096, outside the head, and the warning is
    // set.
    for (size_t pad : {size_t(4096 - 12), size_t(4096 - 11)}) {
        SCOPED_TRACE(pad);
        std::string text = std::string(pad, ' ') + "KV7-PRINTERS\n% 1 80 66 L A x\n";
        const char *warning = nullptr;
        std::vector<PrintFileType> rows = PRT_FileTypesFromProlog(text.data(), text.size(), &warning);
        // At 4084 the marker ends at byte 4096; the printer line lies beyond
        // the head, so no printers, but no warning either.
        EXPECT_EQ(warning == nullptr, pad == 4096 - 12);
        EXPECT_EQ(rows.size(), 10u);
    }
}

TEST(PrologPrinters, TheShippedPrologListsItsPrinters)
{
    // The variable must name the source tree; without it the test fails rather than being skipped.
    const char *source = std::getenv("KV7_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::ifstream in(std::string(source) + "/system/kv7pro.ps", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    const char *warning = nullptr;
    std::vector<PrintFileType> rows = PRT_FileTypesFromProlog(text.data(), text.size(), &warning);
    ASSERT_EQ(warning, nullptr);
    // At least five printers after the ten built-in rows. It is a lower bound, so printers can be
    // added to the prolog without touching this test.
    ASSERT_GE(rows.size(), 15u);
    bool proportional = false;
    for (size_t i = 10; i < rows.size(); ++i)
        proportional = proportional || (rows[i].flags & 0x02) != 0;
    EXPECT_TRUE(proportional);
}

// The record starts zeroed, so a short name is padded with zeros. A name that fills the field has
// no terminator, and a longer one is cut.
PrintFileType Printer(const char *name, uint8_t code, uint8_t flags = 0)
{
    PrintFileType t{};
    t.code = code;
    t.flags = flags;
    std::memcpy(t.name, name, std::min(std::strlen(name), sizeof t.name));
    return t;
}

TEST(PrinterList, DriversWithoutEntriesShareThePostScriptPrinters)
{
    // Ten blank records take the places of the built-in rows, so the printers start at index 10 as
    // they do in a parsed prolog.
    std::vector<PrintFileType> fileTypes(10);
    fileTypes.push_back(Printer("A4", 0x81));
    fileTypes.push_back(Printer("LETTER", 0x82));
    std::vector<PrintTypeRow> list = PRT_BuildPrinterList({{.slot = 5, .entries = {}}, {.slot = 9, .entries = {}}},
                                                          fileTypes);
    ASSERT_EQ(list.size(), 4u);
    // Each of the two drivers gets both printers, four rows in all, and the output word is 0x100
    // plus the slot. The second driver repeats the names, so its rows get the aliases "A4-2" and
    // "LETTER-2" to tell them apart.
    EXPECT_EQ(list[0].output, 0x105u);
    EXPECT_STREQ(list[0].alias, "");
    EXPECT_EQ(list[2].output, 0x109u);
    EXPECT_STREQ(list[2].alias, "A4-2");
    EXPECT_STREQ(list[3].alias, "LETTER-2");
    EXPECT_EQ(list[3].codeWord, 0x82u);
}

TEST(PrinterList, OwnEntriesAskForTheHostDialogAndTheListStopsAt49)
{
    std::vector<PrintFileType> entries;
    entries.push_back(Printer("WINC10", 0x41, 0x80));
    for (int i = 1; i < 60; ++i)
        entries.push_back(Printer(("P" + std::to_string(i)).c_str(), 0x42));
    std::vector<PrintTypeRow> list = PRT_BuildPrinterList({{.slot = 12, .entries = entries}}, {});
    ASSERT_EQ(list.size(), 49u);
    // Flag 0x80 turns slot 12 into 0x200 + 12 = 0x20C and also lands in the high byte of the code
    // word, above code 0x41. The next entry lacks the flag and keeps the plain slot.
    EXPECT_EQ(list[0].output, 0x20Cu);
    EXPECT_EQ(list[0].codeWord, 0x8041u);
    EXPECT_EQ(list[1].output, 12u);
    // WINC10 takes index 0, so P48 is the 49th and last row; P49 to P59 are dropped without an
    // error.
    EXPECT_STREQ(list[48].name, "P48");
}

// The number keeps its width: 009 becomes 010, and 999 wraps to 000 without carrying into the 7 of
// "kv7". A digit that is the first character of the file part does not start a run, so "5out"
// stays, but a carry can still reach it: in "99" the second digit turns to 0 and carries into the
// first.
TEST(PrintFileName, TheLastDigitRunOfTheFilePartAdvances)
{
    struct Case {
        const char *before, *after;
    } cases[] = {
        {"kv7-001.lst", "kv7-002.lst"},
        {"kv7-009.lst", "kv7-010.lst"},
        {"kv7-999.lst", "kv7-000.lst"},
        {"/work/out19.csv", "/work/out20.csv"},
        {"/work/d7/out.csv", "/work/d7/out.csv"},   // digits only in the directory
        {"/work/5out.csv", "/work/5out.csv"},       // only the first character
        {"/work/99.csv", "/work/00.csv"},           // the carry stops at the start
        {"/work/out.csv", "/work/out.csv"},
    };
    for (const Case &c : cases) {
        std::string name = c.before;
        PRT_AdvanceFileName(&name);
        EXPECT_EQ(name, c.after) << c.before;
    }
}

// A slash, 1038 letters and ".lst" make exactly 1043 characters, so ".csv" fits. With ".html" it
// would be 1044, and the name is left whole with its old extension rather than cut. In
// "/work/a.b/out" the dot belongs to the directory, so the extension is appended.
TEST(PrintFileName, AnExtensionChangeKeepsTheNameWithin1043Characters)
{
    struct Case {
        std::string before;
        const char *extension;
        std::string after;
    } cases[] = {
        {"/work/kv7-001.lst", ".csv", "/work/kv7-001.csv"},
        {"/work/a.b/out", ".html", "/work/a.b/out.html"},
        {"/" + std::string(1038, 'n') + ".lst", ".csv", "/" + std::string(1038, 'n') + ".csv"},
        {"/" + std::string(1038, 'n') + ".lst", ".html", "/" + std::string(1038, 'n') + ".lst"},
        {"/" + std::string(1038, 'n'), ".txt", "/" + std::string(1038, 'n') + ".txt"},
    };
    ASSERT_EQ(cases[2].after.size(), 1043u);
    for (const Case &c : cases) {
        std::string name = c.before;
        PRT_ChangeExtension(&name, c.extension);
        EXPECT_EQ(name, c.after) << c.before.size() << c.extension;
    }
}

} // namespace
