// The VERSION functions and texts: records by source with the program's own
// in place of an invalid one, the ambiguity rule, every field of
// VERSION.SOFTWARE2, environment keys, host names, the window's path forms
// and the host's software report. Also the PREFS.Get functions.
#include "tests/values/func_fixture.h"

#include "core/interp/file.h"
#include "core/values/date.h"
#include "help/prefs.h"
#include "help/version.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using partest::FuncFixture;

// A device record of the program's own build with another build number.
VersionInfo DeviceRecord(uint32_t build)
{
    // Starting from a copy of the program's record keeps every field that the ambiguity rule
    // compares equal, so a test changes just what it means to test.
    VersionInfo r = KV7VER_Version;
    // Clears the old text first, so that no bytes of a longer revision remain behind the new one.
    std::memset(r.revision, 0, sizeof r.revision);
    std::snprintf(r.revision, sizeof r.revision, "%u", build);
    r.lastChangedRev = build;
    std::memset(r.project, 0, sizeof r.project);
    // Differs from the program's own project text, so a source can be looked up by this name. The
    // difference alone does not make the build ambiguous.
    std::strcpy(r.project, "kv7sim");
    return r;
}

class VersionFuncTest : public FuncFixture {
protected:
    void SetUp() override
    {
        FuncFixture::SetUp();
        UseFileLayer();
        // SYS and SYSFCC share a directory on purpose: the environment test expects an empty text
        // for the second because it repeats the first. SYSFCCCPU differs and is therefore
        // reported.
        FILE_SetDirectory(FILE_DIR_SYS, "/sys");
        FILE_SetDirectory(FILE_DIR_SYSFCC, "/sys");
        FILE_SetDirectory(FILE_DIR_SYSFCCCPU, "/fw/cpu");
        FILE_SetDirectory(FILE_DIR_HELP, "/sys/pdf");
        // Each test starts without a device, so the program's own record stands in for it until a
        // test sets one.
        VERSION_SetFccRecord(nullptr, nullptr);
    }
    void TearDown() override
    {
        // Tests pass the address of local records, so the device record is withdrawn before the
        // next test runs.
        VERSION_SetFccRecord(nullptr, nullptr);
        VERINFO_ClearFileInfo();
        FuncFixture::TearDown();
    }
    const VersionInfo &own = KV7VER_Version;
};

// The software version text as the program's own record alone gives it.
std::string OwnVersionText()
{
    const VersionInfo &r = KV7VER_Version;
    char text[64];
    // Type letter, four-digit year, two-digit month and nine-digit build, then D for a debug
    // build. The device text in the SOFTWARE2 test has the same layout, with build 4711 written as
    // 000004711.
    std::snprintf(text, sizeof text, "%c.%04i.%02i.%09u%s", char(r.releaseType), int(r.releaseYear),
                  int(r.releaseMonth), VERINFO_BuildNumber(&r), r.buildDebug ? "D" : "");
    return text;
}

TEST_F(VersionFuncTest, WithoutADeviceTheBuildIsTheProgramsOwnAndNotAmbiguous)
{
    // The VERSION and SOFTWARE names are two ways to the same values, so each pair is compared
    // with the same field.
    EXPECT_EQ(Num("VERSION.BUILD()"), int64_t(own.lastChangedRev));
    EXPECT_EQ(Num("SOFTWARE.BUILD()"), int64_t(own.lastChangedRev));
    EXPECT_EQ(Num("VERSION.BUILD.BASE()"), int64_t(own.baseRevision));
    EXPECT_EQ(Num("SOFTWARE.BUILD.BASE()"), int64_t(own.baseRevision));
    EXPECT_EQ(Num("VERSION.BUILD.AMBIGUOUS()"), 0);
    EXPECT_EQ(Str("VERSION.SOFTWARE()"), OwnVersionText());
    EXPECT_EQ(Str("SOFTWARE.VERSION()"), OwnVersionText());
    char date[16];
    std::snprintf(date, sizeof date, "%04i/%02i", int(own.releaseYear), int(own.releaseMonth));
    EXPECT_EQ(Str("VERSION.DATE()"), date);
    // Numbers in these texts end in a dot, the mark of a decimal number in expressions.
    EXPECT_EQ(VERSION_BuildText(true), std::to_string(own.lastChangedRev) + ".");
    EXPECT_EQ(Str("VERSION.REV()"), own.revision);
    EXPECT_EQ(Str("VERSION.REPO()"), own.repoUrl);
    const std::string release = VERSION_ReleaseTextWithBits();
    EXPECT_EQ(release, VERINFO_ReleaseText(&own) + " (64-bit)");
}

TEST_F(VersionFuncTest, ADeviceOfAnotherBuildMakesTheBuildAmbiguousWithTheNote)
{
    struct Row {
        uint32_t build;
        bool ambiguous;
        const char *note; // of the detailed build text
    };
    // Equal, one above and one below: the smallest differences that must change the answer, and
    // the two directions have different notes.
    const Row rows[] = {
        {own.lastChangedRev, false, ""},
        {own.lastChangedRev + 1, true, " (ambiguous: fcc.kv7 has a higher build number!)"},
        {own.lastChangedRev - 1, true, " (ambiguous: fcc.kv7 has a lower build number!)"},
    };
    for (const Row &r : rows) {
        VersionInfo device = DeviceRecord(r.build);
        VERSION_SetFccRecord(&device, "/sys/fcc.kv7");
        EXPECT_EQ(Num("VERSION.BUILD.AMBIGUOUS()"), r.ambiguous ? 1 : 0) << r.build;
        // The number shown remains the program's own build even when the device differs; just the
        // note after it changes.
        std::string base = std::to_string(own.lastChangedRev) + ".";
        EXPECT_EQ(VERSION_BuildText(true), base + r.note) << r.build;
        EXPECT_EQ(VERSION_BuildText(false), base + (r.ambiguous ? " (ambiguous)" : "")) << r.build;
        // The version text says X when the device was built from other sources.
        EXPECT_EQ(Str("VERSION.SOFTWARE()").find('X') != std::string::npos, r.ambiguous) << r.build;
        // While a line is only being parsed the answer is FALSE.
        partest::Outcome guided = Read("VERSION.BUILD.AMBIGUOUS()", partest::kAnyType, 0, true);
        // Guided parsing must raise no error and must answer 0 even for the two rows that are
        // ambiguous when executed.
        EXPECT_EQ(guided.key, "");
        EXPECT_EQ(PAR_Result.value.i, 0);
    }
}

TEST_F(VersionFuncTest, EachRuleOfTheAmbiguityCounts)
{
    struct Row {
        const char *name;
        // The lambdas in the rows capture nothing, so they convert to this plain function pointer.
        void (*change)(VersionInfo *r);
    };
    // Each row changes a single field. The release type and repository rows count on the program's
    // own record holding something other than R and elsewhere.
    const Row rows[] = {
        {"modified", [](VersionInfo *r) { r->modified = 1; }},
        {"split", [](VersionInfo *r) { r->split = 1; }},
        {"mixed", [](VersionInfo *r) { r->mixed = 1; }},
        {"base revision", [](VersionInfo *r) { ++r->baseRevision; }},
        {"release type", [](VersionInfo *r) { r->releaseType = 'R'; }},
        {"repository", [](VersionInfo *r) { std::strcpy(r->repoUrl, "elsewhere"); }},
        {"module-bus driver", [](VersionInfo *r) { ++r->modRailDriver; }},
    };
    for (const Row &r : rows) {
        // The build number equals the program's, so without the row's change the answer would be
        // false, and a true answer can come just from that field.
        VersionInfo device = DeviceRecord(own.lastChangedRev);
        r.change(&device);
        VERSION_SetFccRecord(&device, "/sys/fcc.kv7");
        EXPECT_TRUE(VERSION_IsAmbiguous()) << r.name;
    }
    // An invalid device record is replaced by the program's own.
    VersionInfo broken = DeviceRecord(own.lastChangedRev + 5);
    // Format version 3 is not accepted. The build number is also 5 higher, which would be
    // ambiguous if the record were used, so the false answer shows that it was replaced.
    broken.formatVersion = 3;
    VERSION_SetFccRecord(&broken, "/sys/fcc.kv7");
    EXPECT_FALSE(VERSION_IsAmbiguous());
}

TEST_F(VersionFuncTest, Software2GivesEveryFieldForced)
{
    // Sets the fields to values that differ where they could be confused, such as 4700:4711 for
    // the revision text and 4711 for the last changed revision, so that a field read from the
    // wrong place shows up.
    VersionInfo d = DeviceRecord(4711);
    d.formatVersion = 2;
    std::strcpy(d.revision, "4700:4711");
    // The change has a date but no time of day here; LastChangedTime is expected to place it at
    // 12:00.
    d.changeYear = 2026;
    d.changeMonth = 3;
    d.changeDay = 4;
    d.baseRevision = 4711;
    d.remoteApi = 0;
    d.emuMciApi = 0x12;
    d.modRailDriver = 0x8151;
    std::strcpy(d.repoUrl, "https://example.org/kv7");
    std::strcpy(d.repoRoot, "https://example.org");
    std::strcpy(d.buildUser, "bob");
    std::strcpy(d.buildHost, "");
    std::strcpy(d.buildEnv, "gcc");
    d.buildYear = 2026;
    d.buildMonth = 3;
    d.buildDay = 5;
    // Seconds since midnight: 3600 gives the 1:00 expected in BuildTime.
    d.buildTimeOfDay = 3600;
    d.servicePack = 2;
    d.releaseType = 'R';
    d.releaseMonth = 4;
    d.releaseYear = 2026;
    d.buildDebug = 1;
    d.modified = 0;
    d.split = 1;
    d.mixed = 0;
    VERSION_SetFccRecord(&d, "/sys/fcc.kv7");
    struct Row {
        const char *field;
        std::string value;
    };
    // Values are written as expression text: decimal numbers end in a dot, interface versions are
    // hexadecimal with leading zeros, and flags read TRUE() or FALSE(). Zero and empty fields are
    // still given, as RemoteAPI and BuildHost show. Field names ignore case and have aliases such
    // as LCR, and an unknown field gives an empty text, not an error.
    const Row rows[] = {
        {"Project", "kv7sim"},
        {"LastChangedRev", "4711."},
        {"LastChangedTime", std::to_string(DATE_MakeUnixTime(2026, 3, 4, 12, 0, 0)) + "."},
        {"Revision", "4700:4711"},
        {"BaseRevision", "4711."},
        {"RemoteAPI", "0."},
        {"EmuMciAPI", "0x0012"},
        {"ModRailDriver", "0x8151"},
        {"RepoURL", "https://example.org/kv7"},
        {"BuildTime", std::to_string(DATE_MakeUnixTime(2026, 3, 5, 1, 0, 0)) + "."},
        {"BuildHost", ""},
        {"BuildUser", "bob"},
        {"ScreenDrvVers", "0x00"},
        {"FILE", "/sys/fcc.kv7"},
        {"Version", "R.2026.04.000004711SXD"},
        {"BuildEnv", "gcc"},
        {"ServicePack", "2."},
        {"ReleaseType", "R"},
        {"ReleaseMonth", "4."},
        {"ReleaseYear", "2026."},
        {"BuildDebug", "TRUE()"},
        {"Modified", "FALSE()"},
        {"Split", "TRUE()"},
        {"miX", "FALSE()"},
        {"RepoRoot", "https://example.org"},
        {"LASTCHANGEDREVISION", "4711."},
        {"lcr", "4711."},
        {"LASTCHANGEDTIME", std::to_string(DATE_MakeUnixTime(2026, 3, 4, 12, 0, 0)) + "."},
        {"NoSuchField", ""},
    };
    for (const Row &r : rows)
        EXPECT_EQ(Str(std::string("VERSION.SOFTWARE2(FCC,") + r.field + ")"), r.value) << r.field;
    EXPECT_EQ(Str("VERSION.SOFTWARE2(fcc,LCR)"), Str("VERSION.SOFTWARE2(FCC,lastchangedrev)"));
    // A source named by its record's project text; the program by its keywords.
    EXPECT_EQ(Str("VERSION.SOFTWARE2(KV7SIM,LastChangedRev)"), "4711.");
    // These keywords reach the program's own record although a device record is set; its project
    // text kv7qbx tells it from the device's kv7sim.
    EXPECT_EQ(Str("VERSION.SOFTWARE2(kv7qbx,Project)"), "kv7qbx");
    EXPECT_EQ(Str("VERSION.SOFTWARE2(Sightdesk,Project)"), "kv7qbx");
    EXPECT_EQ(Str("VERSION.SOFTWARE2(HOST,LastChangedRev)"), std::to_string(own.lastChangedRev) + ".");
    // The empty FCCCPU record is the program's.
    EXPECT_EQ(Str("VERSION.SOFTWARE2(FCCCPU,Project)"), "kv7qbx");
    // An unknown source raises an error, whereas an unknown field of a known source just gives an
    // empty text.
    EXPECT_EQ(Key("VERSION.SOFTWARE2(NOSUCH,Project)"), "##CBF_INVKEYWORDWITHARG");
}

TEST_F(VersionFuncTest, TheDetailedListingShowsBaseRevisionOnlyWhenItDiffers)
{
    VersionInfo d = DeviceRecord(10);
    d.baseRevision = 10;
    // The last argument tells whether a value is forced. Unforced, a base revision equal to the
    // last changed revision of 10 is left out, while 9 is shown.
    EXPECT_EQ(VERSION_FieldValue(&d, "BaseRevision", false), "");
    d.baseRevision = 9;
    EXPECT_EQ(VERSION_FieldValue(&d, "BaseRevision", false), "9.");
    d.servicePack = 0;
    // A service pack of zero is left out of the listing in the same way, but a forced query still
    // gets 0.
    EXPECT_EQ(VERSION_FieldValue(&d, "ServicePack", false), "");
    EXPECT_EQ(VERSION_FieldValue(&d, "ServicePack", true), "0.");
}

TEST_F(VersionFuncTest, EnvironmentKeysIgnoreCase)
{
    EXPECT_EQ(Str("VERSION.ENVironment(sys)"), "/sys");
    EXPECT_EQ(Str("VERSION.ENV(SYS)"), "/sys");
    // Keys without a value and unknown keys both give an empty text, so a script cannot tell them
    // apart by the result.
    EXPECT_EQ(Str("VERSION.ENV(LIBC)"), "");
    EXPECT_EQ(Str("VERSION.ENV(QT)"), "");
    EXPECT_EQ(Str("VERSION.ENV(NOSUCHKEY)"), "");
    EXPECT_EQ(Str("VERSION.ENV(SYSFCC)"), ""); // the same as SYS
    EXPECT_EQ(Str("VERSION.ENV(SYSFCCCPU)"), "/fw/cpu");
    // The index has no directory of its own: the text is the help directory set in SetUp with the
    // file name added.
    EXPECT_EQ(Str("VERSION.ENV(HELPIDX)"), "/sys/pdf/help.kv7");
}

TEST(VersionHostNames, FromKindVersionAndProductType)
{
    struct Row {
        uint32_t kind, major, minor, product, build;
        const char *name;
    };
    // Kind 1 is named by its minor version and kind 2 by major and minor, with product type 3
    // choosing the server name: 6.1 is Windows 7 for type 1 and Server 2008 R2 for type 3.
    // Versions of kind 2 without a name fall back to the numbers, as in 6.4.9. The kinds from 16
    // up ignore the version, and an unknown kind gives an empty text.
    const Row rows[] = {
        {1, 4, 0, 0, 0, "Windows 95"},
        {1, 4, 10, 0, 0, "Windows 98"},
        {1, 4, 90, 0, 0, "Windows ME"},
        {1, 3, 0, 0, 0, "Windows 9x"},
        {2, 4, 0, 1, 0, "Windows NT 4.0"},
        {2, 5, 0, 1, 0, "Windows 2000"},
        {2, 5, 1, 1, 0, "Windows XP"},
        {2, 5, 2, 3, 0, "Windows 2003"},
        {2, 6, 0, 1, 0, "Windows Vista"},
        {2, 6, 0, 3, 0, "Windows Server 2008"},
        {2, 6, 1, 1, 0, "Windows 7"},
        {2, 6, 1, 3, 0, "Windows Server 2008 R2"},
        {2, 6, 2, 1, 0, "Windows 8"},
        {2, 6, 2, 3, 0, "Windows Server 2012"},
        {2, 6, 3, 1, 0, "Windows 8.1"},
        {2, 6, 3, 3, 0, "Windows Server 2012 R2"},
        {2, 6, 4, 1, 9, "Windows [Version 6.4.9]"},
        {2, 10, 0, 1, 19045, "Windows 10.0.19045"},
        {2, 10, 0, 3, 19045, "Windows Server 2016"},
        {2, 11, 0, 1, 5, "Windows [Version 11.0.5]"},
        {16, 6, 1, 1, 0, "Linux"},
        {17, 6, 1, 1, 0, "Linux (x64)"},
        {24, 0, 0, 0, 0, "PowerPC Linux "},
        {32, 0, 0, 0, 0, "Sun Solaris"},
        {48, 0, 0, 0, 0, "HP-UX"},
        {64, 0, 0, 0, 0, "Mac OS X"},
        {65, 0, 0, 0, 0, "Mac OS X (x64)"},
        {3, 0, 0, 0, 0, ""},
    };
    for (const Row &r : rows)
        EXPECT_EQ(VERSION_HostName(r.kind, r.major, r.minor, r.product, r.build), r.name) << r.name;
}

TEST(VersionWindowTexts, ConfigIsShortenedPast46Characters)
{
    // One slash, 40 letters and the six characters of /c.kv7 make 47, the shortest path that is
    // changed. Dropping the slash gives the longest one that is kept whole.
    const std::string p47 = "/" + std::string(40, 'a') + "/c.kv7";
    ASSERT_EQ(p47.size(), 47u);
    const std::string exact46 = p47.substr(1);
    EXPECT_EQ(VERSION_ShortConfig(exact46, '/'), exact46);
    // 47 characters: 39 of the directory, four dots, the separator, the name.
    EXPECT_EQ(VERSION_ShortConfig(p47, '/'), p47.substr(0, 39) + "..../c.kv7");
    // The cut falls on a separator: one more character is kept.
    const std::string onSep = std::string("/") + std::string(38, 'b') + "/cc/config.kv7";
    // The first 39 characters are the slash and 38 letters, and the next one is a separator, so 40
    // are kept and the dots follow that separator.
    EXPECT_EQ(VERSION_ShortConfig(onSep, '/'), onSep.substr(0, 40) + "..../config.kv7");
}

TEST(VersionWindowTexts, DirectoriesTakeTheBackslashFormOnlyWhereTheHostUsesIt)
{
    // With the backslash form the drive letter is also raised to upper case; with a slash as
    // separator the text stays as it is.
    EXPECT_EQ(VERSION_WindowDirectory("c:/kv7/sys", '\\'), "C:\\kv7\\sys");
    EXPECT_EQ(VERSION_WindowDirectory("/opt/kv7/sys", '/'), "/opt/kv7/sys");
}

// Texts joined as the host sends them, each ended by a zero.
std::string Texts(const std::vector<std::string> &texts)
{
    // The zeros become part of the string, so callers have to pass data() together with size(); a
    // plain C string would end at the first text.
    std::string out;
    for (const std::string &t : texts)
        out += t + '\0';
    return out;
}

TEST(VersionHostReport, PairsAfterTheFirstAndTheFirstTextLast)
{
    // Texts are taken in pairs of heading and entry. The first pair prints no entry, and its first
    // text moves to the end. An entry is split into name and value at three spaces, and the name
    // is padded to 14 characters. Alone has no such gap and NoValue nothing after it, so neither
    // gives a line.
    std::string reply = Texts({"/opt/kv7/bin/kv7", "Dec 19 2017   Host Display Layer", "Tool set", "Compiler   gcc 12",
                               "", "Alone", "", "NoValue   "});
    EXPECT_EQ(VERSION_HostReportLines(reinterpret_cast<const uint8_t *>(reply.data()), reply.size()),
              "Tool set\n   Compiler      gcc 12\n/opt/kv7/bin/kv7\n");
}

TEST(VersionHostReport, AReplyIsCutAt4096Bytes)
{
    // t0, t1 and t2, t3 = "n   " followed by value bytes up to the limit.
    std::string head = std::string("p\0q\0\0n   ", 9);
    // The exact limit and one byte more must give the same lines.
    for (size_t size : {size_t(4096), size_t(4097)}) {
        std::string reply = head + std::string(size - head.size(), 'v');
        std::string lines = VERSION_HostReportLines(reinterpret_cast<const uint8_t *>(reply.data()), reply.size());
        // The head takes 9 bytes, which leaves 4087 for the value in both cases. No zero ends the
        // value, so the end of the data or the limit has to end it. The empty heading prints no
        // line.
        EXPECT_EQ(lines, "   n             " + std::string(4096 - head.size(), 'v') + "\np\n") << size;
    }
}

TEST(VersionRecordLine, NamesAValidRecordWithItsBuildDateAndVersion)
{
    VersionInfo r = KV7VER_Version;
    r.buildMonth = 2;
    r.buildDay = 7;
    r.buildYear = 2026;
    // The day is padded to two places and the name to 30: nine letters and 21 spaces.
    EXPECT_EQ(VERSION_RecordLine(&r, "Sightdesk"),
              "   Feb  7 2026   Sightdesk" + std::string(21, ' ') + " (" + VERINFO_FormatVersion(&r) + ")\n");
    // A month outside 1 to 12 leaves three blanks in place of its name, so the columns after it do
    // not move.
    r.buildMonth = 13;
    // A name of 31 characters is one too long and becomes 27 characters and three dots, again 30.
    // Together with the 17 characters before the name that makes the 47 compared.
    EXPECT_EQ(VERSION_RecordLine(&r, std::string(31, 'n').c_str()).substr(0, 47),
              "        7 2026   " + std::string(27, 'n') + "...");
    // Without a name no line is given, even for a valid record. Below, an invalid format version
    // has the same effect although a name is present.
    EXPECT_EQ(VERSION_RecordLine(&r, ""), "");
    r.formatVersion = 3;
    EXPECT_EQ(VERSION_RecordLine(&r, "x"), "");
}

// ---- PREFS.Get functions -------------------------------------------------------

class PrefFuncTest : public FuncFixture {
protected:
    void TearDown() override
    {
        // Preferences are shared by the whole program, so the names set by a test have to go
        // before the next one starts.
        PrefReset();
        FuncFixture::TearDown();
    }
};

TEST_F(PrefFuncTest, GettersReturnLiveValuesAndRefuseTheRest)
{
    // The value is handed over as unsigned 32 bits; the getter has to restore the sign and give
    // -5, not 4294967291.
    PrefSet("n", PREF_KIND_USER, PREF_TYPE_INT32, nullptr, uint32_t(-5));
    PrefSet("b", PREF_KIND_USER, PREF_TYPE_BOOL, nullptr, 1);
    PrefSetString("s", PREF_KIND_USER, "text");
    EXPECT_EQ(Num("PREFS.GetInt32(\"n\")"), -5);
    EXPECT_EQ(Num("PREFS.GetBool(\"b\")"), 1);
    EXPECT_EQ(Str("PREFS.GetString(s)"), "text");
    EXPECT_EQ(Num("PREFS.GetType(\"s\")"), 1);
    // Asking for the type is the way to test whether a preference exists: an unknown name gives 0
    // here, while the value getters raise an error.
    EXPECT_EQ(Num("PREFS.GetType(\"none\")"), 0);
    // A wrong type is refused with the same key as an unknown name; a bool is not converted to a
    // number.
    EXPECT_EQ(Key("PREFS.GetInt32(\"b\")"), "##cbf_invval");
    EXPECT_EQ(Key("PREFS.GetBool(\"none\")"), "##cbf_invval");
    EXPECT_EQ(Key("PREFS.GetString(none)"), "##cbf_invval");
}

} // namespace
