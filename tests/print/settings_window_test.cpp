// The PRinTer settings window: which commands open it, the values its
// elements show at each redraw, the command line each element builds, and
// what running those lines does to the print state.
#include <gtest/gtest.h>

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/windows/win.h"
#include "print/prt.h"
#include "print/prt_settings.h"
#include "print/prt_types.h"
#include "tests/interp/interp_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using interptest::SystemTableTest;

std::vector<PrinterDriver> g_drivers;

std::vector<PrinterDriver> FakeDrivers()
{
    return g_drivers;
}

// A host printer entry with the name and a description of n characters.
PrintFileType PrinterEntry(const char *name, size_t n)
{
    PrintFileType t{};
    t.code = 0x41;
    std::memcpy(t.name, name, std::min(std::strlen(name), sizeof t.name));
    std::memset(t.description, 'd', n);
    return t;
}

class SettingsWindowTest : public SystemTableTest {
protected:
    void SetUp() override
    {
        SystemTableTest::SetUp();
        g_drivers.clear();
        PRT_QueryPrinterDrivers = FakeDrivers;
        PRT_Init();
        host.files["/work/kv7pro.ps"] = "%!PS\n% KV7-PRINTERS\n%%EndComments\n";
    }
    void TearDown() override
    {
        PRT_Init();
        PRT_QueryPrinterDrivers = nullptr;
        g_drivers.clear();
        SystemTableTest::TearDown();
    }
    std::string Run(const std::string &line)
    {
        Type(line);
        return CBF_ErrorFlag() ? std::string(CBF_LastErrorKey()) : std::string();
    }
    static CPrtSettingsDlg *Dialog() { return PRT_SettingsDialog(); }
    static int WindowCount()
    {
        int n = 0;
        for (int i = 0; i < WIN_Count(); ++i)
            if (WIN_ListAt(i)->tag == PRT_SETTINGS_TAG && WIN_ListAt(i)->lifeState == WIN_LIFE_OPEN)
                ++n;
        return n;
    }
    // Draws the window as the screen update does.
    static void Draw()
    {
        CPrtSettingsDlg *d = Dialog();
        ASSERT_NE(d, nullptr);
        WIN_Current = d->window;
        d->window->cb.draw(d->window);
    }
    struct Query {
        int state = 0;
        std::string text;
    };
    static Query Ask(int index)
    {
        Query q;
        CPrtSettingsDlg *d = Dialog();
        if (d == nullptr)
            return q;
        WIN_Current = d->window;
        static char text[WIN_TEXT_BUFFER];
        text[0] = '\0';
        const ElementRecord *e = &d->elements()[index];
        e->value(e, text, &q.state, nullptr);
        q.text = text;
        return q;
    }
    // The command line the element's action builds from the value (the
    // picked row or the typed text); "" when it builds none.
    static std::string CommandOf(int index, const char *value)
    {
        CPrtSettingsDlg *d = Dialog();
        if (d == nullptr)
            return "<no window>";
        WIN_Current = d->window;
        static char text[WIN_TEXT_BUFFER];
        text[0] = '\0';
        int state = 1;
        const ElementRecord *e = &d->elements()[index];
        return e->value(e, text, &state, value) != 0 ? std::string(text) : std::string();
    }
    // Runs the element's action as the window does on a click or input.
    static void RunElement(int index, const char *typed = "")
    {
        CPrtSettingsDlg *d = Dialog();
        ASSERT_NE(d, nullptr);
        STR_CopyBounded(WIN_InputText, typed, sizeof WIN_InputText);
        WIN_RunElementAction(d->window, &d->elements()[index]);
    }
};

TEST_F(SettingsWindowTest, CommandsWithoutANameOpenOneWindow)
{
    for (const char *line : {"PRT", "PRINTER.SELECT", "PRT.FT", "PRT.FILETYPE", "PRT.CT", "PRT.CLIPTYPE"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Run(line), "");
        EXPECT_EQ(WindowCount(), 1);
        // The status text the command showed first is cleared.
        EXPECT_EQ(std::string(MSG_Text()), "");
    }
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_EQ(Dialog()->window->elementMask, PRT_SETTINGS_MASK);
    EXPECT_EQ(PRT_SETTINGS_MASK, 3u);
    EXPECT_EQ(PRT_SETTINGS_TAG, 0x50525452u);
    // A name still selects without a window.
    WIN_CloseAll();
    EXPECT_EQ(Run("PRT.FT CSV"), "");
    EXPECT_EQ(WindowCount(), 0);
}

TEST_F(SettingsWindowTest, ListTextsOfTheBuiltInRows)
{
    ASSERT_EQ(Run("PRT.FT"), "");
    CPrtSettingsDlg *d = Dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->listText[PRT_KIND_FILE],
              "ASCIIE  (*.txt),CSV  (*.csv),XHTML  (*.html),ASCIIE  (ASCII Enhanced),ASCII  (ASCII),"
              "ASCIIP  (ASCII PAGED),CSV  (Comma Separated Value),XHTML  (Extensible Markup Language),"
              "WS  (Wordstar),WSX  (Wordstar Special)");
    EXPECT_EQ(d->listText[PRT_KIND_CLIPBOARD],
              "ASCIIE  (ASCII enhanced),CSV  (Comma Separated Value),XHTML  (Extensible Markup Language)");
    EXPECT_EQ(d->listText[PRT_KIND_PRINTER], "");
    EXPECT_EQ(Ask(PRT_EL_FILE_LIST).text, "ASCIIE  (ASCII Enhanced)");
    EXPECT_EQ(Ask(PRT_EL_CLIPBOARD_LIST).text, "ASCIIE  (ASCII enhanced)");
    EXPECT_EQ(Ask(PRT_EL_FILE_NAME).text, "kv7-001.lst");
    // The list elements carry their texts to the host.
    EXPECT_STREQ(d->elements()[PRT_EL_FILE_LIST].text, d->listText[PRT_KIND_FILE].c_str());
}

// Every value is read when the window is drawn: a command typed while it is
// open shows at the next draw.
TEST_F(SettingsWindowTest, ValuesFollowTheStateAtEachDraw)
{
    ASSERT_EQ(Run("PRT.FT"), "");
    EXPECT_EQ(Ask(PRT_EL_FILE).state, 1);
    EXPECT_EQ(Ask(PRT_EL_AREA).state, 0);
    // No printer rows: the printer choice and list are greyed.
    EXPECT_EQ(Ask(PRT_EL_PRINTER).state, 2);
    EXPECT_EQ(Ask(PRT_EL_PRINTER_LIST).state, 2);

    ASSERT_EQ(Run("PRT.FILE out.csv CSV /Append"), "");
    Dialog()->poll();
    EXPECT_NE(Dialog()->window->updateFlags & WIN_UPD_CONTENT, 0u);
    Draw();
    EXPECT_EQ(PRT_State.changed, 0u);
    EXPECT_EQ(Ask(PRT_EL_FILE_LIST).text, "CSV  (Comma Separated Value)");
    EXPECT_EQ(Ask(PRT_EL_FILE_NAME).text, "/work/out.csv");
    EXPECT_EQ(Ask(PRT_EL_APPEND).state, 1);

    ASSERT_EQ(Run("PRT.A"), "");
    Draw();
    EXPECT_EQ(Ask(PRT_EL_FILE).state, 0);
    EXPECT_EQ(Ask(PRT_EL_AREA).state, 1);
}

TEST_F(SettingsWindowTest, AnOpenFileAddsItsElementsAndGreysTheFileFields)
{
    ASSERT_EQ(Run("PRT.FT"), "");
    EXPECT_EQ(Ask(PRT_EL_CLOSE_FILE).state, 2);
    ASSERT_EQ(Run("PRT.OPEN kept.lst"), "");
    EXPECT_EQ(Dialog()->elementMask, PRT_SETTINGS_MASK_OPEN);
    EXPECT_EQ(PRT_SETTINGS_MASK_OPEN, 7u);
    Draw();
    EXPECT_EQ(Dialog()->window->elementMask, 7u);
    EXPECT_EQ(Ask(PRT_EL_FILE).state, 1);
    EXPECT_EQ(Ask(PRT_EL_FILE_NAME).state, 2);
    EXPECT_EQ(Ask(PRT_EL_FILE_NAME).text, "/work/kept.lst");
    EXPECT_EQ(Ask(PRT_EL_FILE_LIST).state, 2);
    EXPECT_EQ(Ask(PRT_EL_APPEND).state & 2, 2);
    EXPECT_EQ(Ask(PRT_EL_BROWSE).state, 2);
    EXPECT_EQ(Ask(PRT_EL_CLOSE_FILE).state, 0);
    // Greyed fields build no command.
    EXPECT_EQ(CommandOf(PRT_EL_FILE_NAME, "other.lst"), "");
    EXPECT_EQ(CommandOf(PRT_EL_FILE_LIST, "CSV  (Comma Separated Value)"), "");
    // The elements of class 4 show only now.
    EXPECT_EQ(Dialog()->elements()[PRT_EL_OPENED].classWord, 4u);
    EXPECT_EQ(Dialog()->elements()[PRT_EL_CLOSE_FILE].classWord, 4u);

    RunElement(PRT_EL_CLOSE_FILE);
    EXPECT_EQ(PRT_State.stream, -1);
    EXPECT_EQ(PRT_State.target, PRT_TARGET_FILE);
    Draw();
    EXPECT_EQ(Dialog()->window->elementMask, 3u);
    EXPECT_EQ(Ask(PRT_EL_FILE_NAME).text, "kv7-001.lst");
}

TEST_F(SettingsWindowTest, ElementCommandLines)
{
    ASSERT_EQ(Run("PRT.FT"), "");
    struct Case {
        bool append;
        int element;
        const char *value;
        const char *command;
    } cases[] = {
        {false, PRT_EL_CLIPBOARD, "", "PRT.CB "},
        {false, PRT_EL_AREA, "", "PRT.A"},
        {false, PRT_EL_FILE, "", "PRT.FILE "},
        {true, PRT_EL_FILE, "", "PRT.FILE ,/Append"},
        {false, PRT_EL_CLIPBOARD_LIST, "XHTML  (Extensible Markup Language)", "PRT.CB XHTML"},
        // The three export rows go through EXPORT, the others through FT.
        {false, PRT_EL_FILE_LIST, "CSV  (*.csv)", "PRT.EXPORT.CSV"},
        {true, PRT_EL_FILE_LIST, "XHTML  (*.html)", "PRT.EXPORT.XHTML ,/Append"},
        {false, PRT_EL_FILE_LIST, "CSV  (Comma Separated Value)", "PRT.FT CSV"},
        {true, PRT_EL_FILE_LIST, "WSX  (Wordstar Special)", "PRT.FT WSX"},
        {false, PRT_EL_FILE_LIST, "CSV", ""},
        {false, PRT_EL_FILE_NAME, " out.txt ", "PRT.FILE out.txt"},
        {true, PRT_EL_FILE_NAME, "out.txt", "PRT.FILE out.txt /Append"},
        {false, PRT_EL_FILE_NAME, "my file.txt", "PRT.FILE \"my file.txt\""},
        {false, PRT_EL_FILE_NAME, "  ", ""},
        {false, PRT_EL_BROWSE, "", "PRT.FILE *.lst"},
        {true, PRT_EL_BROWSE, "", "PRT.FILE *.lst /Append"},
        {false, PRT_EL_APPEND, "", "PRT.FILE ,/Append"},
        {true, PRT_EL_APPEND, "", "PRT.FILE "},
        // Nothing to close.
        {false, PRT_EL_CLOSE_FILE, "", ""},
        // No printer rows: the printer choice builds nothing.
        {false, PRT_EL_PRINTER, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.element) + " " + c.value);
        PRT_State.append = c.append;
        EXPECT_EQ(CommandOf(c.element, c.value), c.command);
    }
    // Browsing after an export row takes that row's extension.
    PRT_State.append = false;
    ASSERT_EQ(Run("PRT.EXPORT.XML"), "");
    EXPECT_EQ(CommandOf(PRT_EL_BROWSE, ""), "PRT.FILE *.html");
}

TEST_F(SettingsWindowTest, ElementActionsChangeTheSettings)
{
    ASSERT_EQ(Run("PRT.FT"), "");
    RunElement(PRT_EL_FILE_LIST, "XHTML  (*.html)");
    EXPECT_EQ(PRT_State.fileRowIndex, 2);
    EXPECT_EQ(PRT_State.fileName, "kv7-001.html");
    RunElement(PRT_EL_FILE_LIST, "WS  (Wordstar)");
    EXPECT_EQ(PRT_State.fileRowIndex, 8);
    // The Append box toggles the option and keeps the name.
    RunElement(PRT_EL_APPEND);
    EXPECT_TRUE(PRT_State.append);
    EXPECT_EQ(PRT_State.fileName, "kv7-001.html");
    RunElement(PRT_EL_APPEND);
    EXPECT_FALSE(PRT_State.append);
    RunElement(PRT_EL_FILE_NAME, "typed.lst");
    EXPECT_EQ(PRT_State.fileName, "/work/typed.lst");
    EXPECT_EQ(PRT_State.target, PRT_TARGET_FILE);
    RunElement(PRT_EL_AREA);
    EXPECT_EQ(PRT_State.target, PRT_TARGET_AREA);
    RunElement(PRT_EL_FILE);
    EXPECT_EQ(PRT_State.target, PRT_TARGET_FILE);
    EXPECT_EQ(PRT_State.fileName, "/work/typed.lst");
    EXPECT_EQ(PRT_State.fileRowIndex, 8);
}

TEST_F(SettingsWindowTest, PrinterRowsChooseThePrinter)
{
    g_drivers = {{.slot = 3, .entries = {PrinterEntry("LASER", 5), PrinterEntry("INKJET", 3)}}};
    ASSERT_EQ(Run("PRT"), "");
    EXPECT_EQ(Dialog()->listText[PRT_KIND_PRINTER], "LASER  (ddddd),INKJET  (ddd)");
    EXPECT_EQ(Ask(PRT_EL_PRINTER).state, 1);
    EXPECT_EQ(Ask(PRT_EL_PRINTER_LIST).text, "LASER  (ddddd)");
    EXPECT_EQ(CommandOf(PRT_EL_PRINTER, ""), "PRT LASER");
    RunElement(PRT_EL_PRINTER_LIST, "INKJET  (ddd)");
    EXPECT_STREQ(PRT_State.selected[PRT_KIND_PRINTER].name, "INKJET");
    Draw();
    EXPECT_EQ(Ask(PRT_EL_PRINTER_LIST).text, "INKJET  (ddd)");
    RunElement(PRT_EL_CLIPBOARD_LIST, "CSV  (Comma Separated Value)");
    EXPECT_EQ(PRT_State.target, PRT_TARGET_CLIPBOARD);
    EXPECT_STREQ(PRT_State.selected[PRT_KIND_CLIPBOARD].name, "CSV");
}

// A kind's list text holds at most 1500 characters; a row that would run
// past them is left out whole.
TEST_F(SettingsWindowTest, ListTextAtItsLimit)
{
    // 40 rows "PRNnnnnn  (d...)": 21 of 37 characters and 19 of 36, with 39
    // commas, make exactly 1500.
    auto drivers = [](size_t lastDescription) {
        PrinterDriver driver{.slot = 1, .entries = {}};
        for (int i = 0; i < 40; ++i) {
            char name[9];
            std::snprintf(name, sizeof name, "PRN%05d", i);
            const size_t n = i == 39 ? lastDescription : i < 21 ? 25 : 24;
            driver.entries.push_back(PrinterEntry(name, n));
        }
        return std::vector<PrinterDriver>{driver};
    };
    g_drivers = drivers(24);
    ASSERT_EQ(Run("PRT"), "");
    const std::string full = Dialog()->listText[PRT_KIND_PRINTER];
    EXPECT_EQ(full.size(), 1500u);
    EXPECT_EQ(full.substr(full.size() - 37), ",PRN00039  (dddddddddddddddddddddddd)");

    WIN_CloseAll();
    g_drivers = drivers(25);
    ASSERT_EQ(Run("PRT"), "");
    const std::string cut = Dialog()->listText[PRT_KIND_PRINTER];
    EXPECT_EQ(cut.size(), 1500u - 37u);
    EXPECT_EQ(cut.find("PRN00039"), std::string::npos);
    EXPECT_EQ(cut.substr(cut.size() - 8 - 4 - 24), "PRN00038  (dddddddddddddddddddddddd)");
}

} // namespace
