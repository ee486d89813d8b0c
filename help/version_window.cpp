// The VERSION window: an element list with the program's identity, its
// software and build, and the host with the system, temporary and
// configuration paths; buttons open the detailed reports and the
// configuration file. The texts are taken anew at every redraw, which each
// poll asks for.
#include "help/version.h"

#include "core/dialogs/dlg.h"
#include "core/interp/cbf.h"
#include "core/interp/file.h"
#include "core/interp/str.h"
#include "core/windows/win.h"

#include <cstdio>
#include <string>

namespace {

constexpr uint32_t kVersionFlags = 0x8000B;
// Element kinds: a text, and a button that runs a command.
constexpr uint32_t kKindText = 0;
// A button running its command text (a command-bound kind would read the
// label as a command table).
constexpr uint32_t kKindButton = DLG_K_PLAIN_BUTTON;
// Columns: labels, values, buttons.
constexpr uint32_t kValueColumn = 19;
constexpr uint32_t kValueWidth = 52;
constexpr uint32_t kButtonColumn = kValueColumn + kValueWidth + 1;
constexpr uint32_t kButtonWidth = 9;
constexpr uint32_t kLabelAttr = 0;

// The values of the window's rows.
enum : int {
    kValueBuild,
    kValueRelease,
    kValueSoftware,
    kValueBuildText,
    kValueHost,
    kValueSys,
    kValueTmp,
    kValueConfig,
};

std::string ValueText(int which)
{
    char sep = FILE_Conventions().separator != 0 ? FILE_Conventions().separator : '/';
    switch (which) {
    case kValueBuild:
        return std::string(KV7VER_Version.buildEnv, STR_LengthBounded(KV7VER_Version.buildEnv,
                                                                      sizeof KV7VER_Version.buildEnv));
    case kValueRelease: return VERSION_ReleaseTextWithBits();
    case kValueSoftware: return VERSION_SoftwareVersionText();
    case kValueBuildText: {
        const VersionInfo *own = VERSION_Record(VERSION_SRC_SIGHTDESK);
        char date[16];
        std::snprintf(date, sizeof date, "%02i/%04i", int(own->releaseMonth % 100), int(own->releaseYear % 10000));
        return VERSION_BuildText(false) + "  " + date;
    }
    case kValueHost: return VERSION_ThisHostName();
    case kValueSys: return VERSION_WindowDirectory(FILE_Directory(FILE_DIR_SYS), sep);
    case kValueTmp: return VERSION_WindowDirectory(FILE_TempDirectory(), sep);
    case kValueConfig: return VERSION_ShortConfig(FILE_Directory(FILE_DIR_CONFIG), sep);
    default: return {};
    }
}

// The value of an element (its mask names the row); an action answers the
// command its button runs.
int Value(const ElementRecord *e, char *text, int *, const char *parameter)
{
    if (parameter == nullptr)
        return int(STR_CopyBounded(text, ValueText(int(e->mask)).c_str(), WIN_TEXT_BUFFER));
    return 0;
}

// The edit button's command names the configuration folder, which is
// known only at run time: it is written here when the window opens.
char g_editCommand[WIN_TEXT_BUFFER] = "EDIT";

void PrepareEditCommand()
{
    std::string line = std::string("EDIT \"") + FILE_Directory(FILE_DIR_CONFIG) + "\"";
    STR_CopyBounded(g_editCommand, line.c_str(), sizeof g_editCommand);
}

void DrawLabel(const ElementRecord *e)
{
    WIN_SetAttr(kLabelAttr);
    WIN_PrintPadded(e->text, int(e->xExtent - e->x + 1));
}

void DrawValue(const ElementRecord *e)
{
    char text[WIN_TEXT_BUFFER];
    Value(e, text, nullptr, nullptr);
    WIN_SetAttr(0);
    WIN_PrintPadded(text, int(e->xExtent - e->x + 1));
}

void DrawButton(const ElementRecord *e)
{
    WIN_DrawElemButton(e, 0);
}

constexpr ElementRecord Label(uint32_t row, uint32_t col, const char *text, uint32_t width)
{
    ElementRecord r = DLG_RowItem(kKindText, col, row, width, DrawLabel);
    r.text = text;
    return r;
}

// Item records are drawn by their draw routine (the value operation shares
// its place): DrawValue asks Value itself.
constexpr ElementRecord ValueAt(uint32_t row, int which)
{
    ElementRecord r = DLG_RowItem(kKindText, kValueColumn, row, kValueWidth, DrawValue);
    r.mask = uint32_t(which);
    return r;
}

// A button runs its command line when activated.
constexpr ElementRecord Button(uint32_t row, const char *label, const char *command)
{
    ElementRecord r = DLG_RowItem(kKindButton, kButtonColumn, row, kButtonWidth + 1, DrawButton);
    r.commandText = command;
    r.text = label;
    return r;
}

const ElementRecord kVersionList[] = {
    Label(0, 0, "KAVRIX7 Sightdesk", 40),
    Label(1, 0, "MICROPROCESSOR DEVELOPMENT SYSTEM", 40),
    ValueAt(2, kValueBuild),
    Label(4, 0, "Software: ", kValueColumn),
    ValueAt(4, kValueRelease),
    Button(4, "more...", "VERSION.SOFTWARE"),
    Label(5, 0, "Software Version:", kValueColumn),
    ValueAt(5, kValueSoftware),
    Label(6, 0, "Build:", kValueColumn),
    ValueAt(6, kValueBuildText),
    Label(8, 0, "Environment:", kValueColumn),
    ValueAt(8, kValueHost),
    Button(8, "more...", "VERSION.ENVironment"),
    Label(9, 0, "SYS:", kValueColumn),
    ValueAt(9, kValueSys),
    Label(10, 0, "TMP:", kValueColumn),
    ValueAt(10, kValueTmp),
    Label(11, 0, "CONFIG:", kValueColumn),
    ValueAt(11, kValueConfig),
    Button(11, "edit...", g_editCommand),
    {},
};

} // namespace

// The window's rows and buttons (tests).
const ElementRecord *VERSION_WindowElements()
{
    return kVersionList;
}

std::string VERSION_WindowValue(int row)
{
    for (const ElementRecord *e = kVersionList; e->classWord != 0; ++e)
        if (e->y == uint32_t(row) && e->draw == DrawValue)
            return ValueText(int(e->mask));
    return {};
}

void VERSION_CmdView(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // One VERSION window: an open one comes to the front.
    PrepareEditCommand();
    // One fixed row: the window's command line, which is also its title.
    WIN_ShowElementListWindow(kVersionFlags, 1, kVersionList);
}
