// HOST_: the host framework: program start and shutdown, the Drivertable and
// request dispatch, the configuration file, the command line, the system
// directories, the microsecond clock, the message loop without a screen and
// the operating-system driver.
//
// A driver sees a request in driver form and answers in the reply buffer:
//
//   request  +0 u16 n        bytes that follow (code + payload)
//            +2 u8  code     0 start, 1 stop, 2 configuration line, 3 identify
//            +3 ... payload  (n - 1 bytes)
//   reply    +0 u16 length   0 = success, no data
//            +2 ... data
//
// Request and reply may be one buffer; a handler sets the reply length last
// when it reads the request, first when it does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/interp/host.h"

// ---- Drivertable -----------------------------------------------------------

constexpr int HOST_DRIVER_ROWS = 31;
constexpr int HOST_FIRST_SECTION_ROW = 10; // rows 10..29 go to sections
constexpr int HOST_LAST_SECTION_ROW = 29;
constexpr int HOST_IGNORED_ROW = 30;       // sections whose lines are ignored
constexpr int HOST_MAX_RCL = 8;
// Drivers that must run before status texts can go to the screen driver.
constexpr int HOST_SCREEN_RUNNING_COUNT = 5;

enum HostRow : int {
    HOST_ROW_OS = 0,
    HOST_ROW_BOOT = 1,
    HOST_ROW_TRANSPORT = 2,
    HOST_ROW_FILE = 3,
    HOST_ROW_SCREEN = 4,
    HOST_ROW_KEYBOARD = 6,
    HOST_ROW_SOUND = 7,
    HOST_ROW_LINK = 8,
    HOST_ROW_NETLINK = 9,
};

// Common function codes of every driver.
enum HostDriverCode : uint8_t {
    HOST_CODE_START = 0,
    HOST_CODE_STOP = 1,
    HOST_CODE_CONFIG_LINE = 2,
    HOST_CODE_IDENTIFY = 3,
};

struct DriverEntry;
// handler(message in driver form, reply, the row's data word, the table).
using DriverHandler = void (*)(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table);

// One row of the Drivertable.
struct DriverEntry {
    DriverHandler handler; // null marks a free row
    const char *name;      // in fatal messages; "RCL" rows are recognised by it
    uint64_t data;         // parameter word, passed by address; may be changed
};

extern DriverEntry Drivertable[HOST_DRIVER_ROWS];
extern int RunningDriverCount;  // rows 0..count-1 are running
extern int CurrentDriverIndex;  // row of the driver being called
// Type character per row from its identify reply (255: no answer); a 0 byte
// follows the last started row.
extern uint8_t DriverTypes[HOST_DRIVER_ROWS + 1];
// Handlers of the drivers of type '!' or '1', in row order, null-ended.
extern DriverHandler StatusDrivers[HOST_DRIVER_ROWS + 1];
// Set by the screen path of a request (OS driver code 33); read by the link.
extern bool HOST_DisplayAnswerFlag;

// Rows the configuration sections made (0 when there is none).
struct HostSectionRows {
    int tcpServer = 0, remote = 0, gdb = 0, assist = 0, interCom = 0, tcf = 0;
    int rclCount = 0;
};
extern HostSectionRows HOST_SectionRows;

// The registry of named drivers that section values select.
struct NamedDriver {
    uint64_t rowClass;     // the table row, 10 for rows 10 and above; 0 ends the list
    const char *name;      // the section value, compared exactly
    DriverHandler handler; // null: a driver this program was built without
};
extern const NamedDriver HOST_NamedDrivers[];

// What the remote servers do around each request. Every slot may be null;
// the server issue installs its table before the drivers start.
struct HostServerTaps {
    // Offered each request before dispatch, with the row's server instance.
    void (*forwardRequest)(uint64_t instance, uint8_t *request);
    // Offered each reply after dispatch; completes the instance's exchange.
    void (*receiveMerge)(uint64_t instance, uint8_t *reply, uint64_t argument);
    // Put the instances into their roles after all drivers started.
    void (*initRcl)(int n);
    void (*initAssist)(int instance);
    void (*initIntercom)(int instance);
    void (*initGdb)(int instance);
    // Transmit-notify datagram to an RCL client (OS driver code 36).
    void (*transmitNotify)(int instance, int type, uint32_t length, const uint8_t *data);
    // True when a connected RCL client has data (ends a message-loop pass).
    bool (*rclDataPending)();
};
void HOST_InstallServerTaps(const HostServerTaps *taps);

// Writes a request in driver form {u16 length + 1, code, payload} at message.
void HOST_PutDriverMessage(uint8_t *message, uint8_t code, const void *payload = nullptr, size_t length = 0);
// Back to the table as the program starts it (rows 0..9 fixed, others free).
void HOST_ResetDriverTable();
// Sends {u16 n, code, payload} to a row's handler with CurrentDriverIndex set.
void HOST_CallDriver(int row, uint8_t *message, uint8_t *reply);
void HOST_InitDrivers();
void HOST_ExitDrivers(uint8_t argument);
void HOST_QueryDriverInfo();
int HOST_FindFreeDriverSlot();
void HOST_SelectNamedDriver(const char *value, int row);
void HOST_CallRemoteDriver(uint8_t *request, uint8_t *reply);
// Set by the REMOTE front-end of the operating-system row once requests 4
// or 9 went through it: the REMOTE link was up, and losing it is fatal.
extern bool HOST_RemoteBroken;
void HOST_TapRequestForServers(uint8_t *request);
void HOST_TapReplyForServers(uint8_t *reply, uint64_t argument);
// Transmit-notify to the client of a remote instance (nothing without taps).
void HOST_NotifyRemoteClient(int instance, int type, uint32_t length, const uint8_t *data);
// True when a connected remote-API client has data waiting.
bool HOST_RclDataPending();

// Fixed simple handlers.
void HOST_NullDriver(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table);
void HOST_BootDriver(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table);
void HOST_TransportDriver(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table);
void HOST_RclPlaceholderDriver(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table);
void HOST_DoNothingDriver(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table);
void HOST_SoundDriver(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table);
void HOST_RemoteForwarder(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table);
void HOST_RemoteOsFrontEnd(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table);
void HOST_RemoteFileFrontEnd(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table);

// The host's services behind the core's HostServices table. They live in
// their own namespace because the core's side of the interface carries the
// same names.
namespace host {
void HOST_DispatchRequest(uint8_t *request, uint8_t *reply);
uint32_t HOST_GetTicks();
void HOST_StartTickBase();
uint64_t HOST_GetMicroseconds();
void HOST_Sleep(uint32_t ms);
void HOST_WaitMicroseconds(int64_t us);
void HOST_MessageLoopWait(uint32_t ms);
void HOST_MessageLoopPoll();
void HOST_RunPendingModalRequest();
void HOST_StartInputTimer();
bool HOST_GuiInputQueued();
[[noreturn]] void HOST_QuitMessageLoop(int exitCode);
void HOST_WarningBox(const char *text);
uint32_t HOST_MemoryUsagePermille();
void HOST_ConsoleLine(bool error, const char *text);
bool HOST_Unattended();
// The table of the functions above.
extern const HostServices HOST_ServiceTable;
} // namespace host

// ---- Program start and shutdown ---------------------------------------

constexpr const char *HOST_DEFAULT_TITLE = "KAVRIX7 Sightdesk";
constexpr uint16_t HOST_EVENT_CLOSE_REQUEST = 0x22F0;

struct HostState {
    std::string programTitle = HOST_DEFAULT_TITLE;
    bool noScreen = false;         // SCREEN=OFF, or no screen driver in row 4
    bool mdi = true;
    bool startupPhase = true;      // until the core runs
    bool coreUnresponsive = false; // until the core's first status poll
};
extern HostState HOST_State;

// Tests replace the process exit (the hook must not return: it throws).
using HostExitHook = void (*)(int exitCode);
extern HostExitHook HOST_ExitHook;

// The whole program: start-up, drivers, core. Returns only on a start failure.
int HOST_Main(int argc, char **argv);
// Ends the process with the code (through HOST_ExitHook when set).
[[noreturn]] void HOST_ProcessExit(int exitCode);
// Stops the drivers (argument 0), shows the text, exit code 2.
[[noreturn]] void HOST_FatalError(const char *text);
// As HOST_FatalError with the fatal error box (configuration and drivers).
[[noreturn]] void HOST_FatalErrorExit(const std::string &text);
void HOST_ShowFatalMessage(const char *text);
void HOST_FatalErrorBox(const char *text);
// The installation guide's file in the PDF directory, opened by the fatal
// box's "Help..." through the opener (the PDF viewer's start; none: nothing).
constexpr const char *HOST_INSTALLATION_GUIDE = "kv7install.pdf";
void HOST_OpenInstallationGuide();
extern void (*HOST_GuideOpener)(const std::string &path);
[[noreturn]] void HOST_Exit(int exitCode);
// A text for the core's message line, delivered as event 0x6222 by the next
// pass of the message loop (a newer text replaces one not yet delivered).
void HOST_PostDeferredMessage(const char *text);
// Status text to the screen driver {u16 254, u8 0xFE, text}.
void HOST_ShowStatusText(const char *text);
// Prints the text and a line end on the console (standard output).
bool HOST_AttachConsolePrint(const char *text);
// "LINK ERROR: " and the text (null: clears it); a close request from the
// user (SIGINT, SIGTERM) meanwhile ends the program with "terminated by
// user" and exit code 1.
void HOST_LinkError(const char *text);
extern bool HostLinkErrorState;
// A Yes/No question; without a screen a fatal note and exit code 2.
bool HOST_AskYesNo(const char *question);
// printf-style text to the debugger output (standard error here).
void HOST_DebugPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---- Command line --------------------------------------------------------

constexpr int HOST_MAX_GROUP_ENTRIES = 30;

// One argument group: entry 0 is the program name; count = entries.size().
struct CmdLineGroup {
    std::vector<std::string> entries;
    int Count() const { return int(entries.size()); }
};
extern CmdLineGroup HOST_PlainGroup, HOST_ToolkitGroup, HOST_ConfigGroup, HOST_StartupGroup;

// Sorts the arguments into the four groups; raw is the unsplit command line
// text when the platform keeps one (null on Linux: argv is exact).
void HOST_ParseCmdLine(int argc, char **argv, const char *raw, int flag);
void HOST_ResetCmdLine();

// ---- Configuration file ----------------------------------------------------

constexpr size_t HOST_CONFIG_LINE_SIZE = 512;    // headers, lines between sections
constexpr size_t HOST_SECTION_LINE_SIZE = 509;   // lines inside a section
constexpr int HOST_MAX_INCLUDE_DEPTH = 16;

// ${0}..${9}: element 0 the configuration file (or the program), then its
// arguments; after reading, the start-up group when there is one.
extern std::vector<std::string> ConfigArgs;
extern std::string HOST_ConfigFileName;

void HOST_LoadConfig();
void HOST_OpenConfigFile();
void HOST_ParseConfigFile(std::FILE *stream, int depth = 0);
// One logical line into buffer (comments cut, substitutions done); false at
// the end of the stream.
bool HOST_ReadConfigLine(char *buffer, size_t size, std::FILE *stream);
bool HOST_MatchKeyword(const char **cursor, const char *keyword);
uint32_t HOST_ParseNumber(const char *text);
// Resets what a configuration read leaves behind (tests).
void HOST_ResetConfig();

// ---- System directories ------------------------------------------------

constexpr size_t HOST_DIR_LIMIT = 994;   // a directory text must be shorter
constexpr size_t HOST_ID_LENGTH = 39;

// Directories end with '/' when they are not empty.
struct HostDirectories {
    std::string working, programFile, program;
    std::string system, systemOrigin = "derived from working directory";
    std::string firmware, firmwareCpu, temp, help;
    std::string id = "kv7";
    std::string appData;
};
extern HostDirectories HOST_Dirs;

void HOST_InitDirectories();
bool HOST_ExpandDirectory(std::string *target, const std::string &text);
// The system directory derived from a program directory ("" when it is not
// inside a "bin" folder).
std::string HOST_DeriveSystemDirectory(const std::string &programDir);

// Labels: the text without its icon prefix (leading blanks kept, then
// "[...]" up to the first ']', or to the end without one); without the blanks
// at both ends; without the leading blanks. Only ' ' is a blank.
std::string HOST_StripIconPrefix(const std::string &source);
std::string HOST_TrimBlanks(const std::string &source);
std::string HOST_TrimLeadingBlanks(const std::string &source);
// The folder of the PDF manuals: the configured help folder (at most 1044
// characters), else the system folder (at most 1040) with "pdf/", else "".
std::string HOST_GetPdfDirectory();

// ---- Microsecond clock --------------------------------------------------

enum class UsTimerSource { Simple, Accurate, Poor };
struct HostClockChoice {
    UsTimerSource source = UsTimerSource::Poor;
    uint64_t frequency = 0, F = 1, M = 1;
};
// The source for a counter frequency (0: no counter).
HostClockChoice HOST_ChooseClock(uint64_t frequency);
void HOST_InitClock();
// Repairs a backward step: current becomes at least previous.
void HOST_HandleTimerGlitch(uint64_t *current, uint64_t *previous);
int32_t HOST_TimerGlitchCount();
// The timer diagnostics; returns the diagnostic result.
int64_t HOST_TimerDiagHandler(uint32_t group, uint32_t subCommand, int64_t value);
// Where timer diagnostics write their lines (null: nowhere).
extern void (*HOST_LoggerOutput)(const char *line);
// Ordinal suffix of a count: "st", "nd", "rd", "th".
const char *HOST_OrdinalSuffix(int n);

// ---- Operating-system driver ---------------------------------------------

void HOST_OsDriver(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table);
// Back to the state before any configuration line (tests).
void HOST_ResetOsDriver();
// Bit of OS= MAGIC= (debugFlags): clock and core-state traces on standard error.
constexpr uint32_t HOST_DEBUG_TRACE = 0x40;
struct HostOsSettings {
    std::string shell;
    bool selfTest = false, helpMain = true, exitAllowed = false;
    uint32_t debugFlags = 0, coreHostFlags = 0;
    std::string coreFcc;
};
extern HostOsSettings HOST_OsSettings;
// Path of the captured output of the last mode-2 command ("" when none).
const std::string &HOST_CaptureFileName();
// True when the hardware address may identify this machine.
bool HOST_IsUsableMac(const uint8_t address[6]);
bool HOST_GetMacAddress(uint8_t address[6]);
// Starts a command without waiting (printer spooling).
int HOST_StartCommand(const char *commandLine);
// Function 17: the serial and TCP channels (request and reply in driver
// form); HOST_CloseOsChannels closes every open one.
void HOST_OsChannelRequest(const uint8_t *message, uint8_t *reply);
void HOST_CloseOsChannels();

// ---- File system driver -------------------------------------------------

// Size of the info block (code 3) and the number of pipe slots.
constexpr size_t HOST_FILE_INFO_SIZE = 81;
constexpr int HOST_FILE_PIPES = 9;
// Longest path text a request may carry (the core's resolved paths).
constexpr size_t HOST_FILE_PATH_MAX = 1043;

void HOST_FileDriver(uint8_t *message, uint8_t *reply, uint64_t *data, DriverEntry *table);
// Closes every file, scan and pipe the driver holds and forgets its
// configuration (exit, tests).
void HOST_ResetFileDriver();
// Direct entry points for streams without a cache: the count read or
// written (0 at the end of file), the position, or minus the file error code.
int64_t HOST_FileReadDirect(uint32_t handle, void *buffer, uint32_t count);
int64_t HOST_FileWriteDirect(uint32_t handle, const void *buffer, uint32_t count);
int64_t HOST_FileSeekDirect(uint32_t handle, uint64_t position);
// Maps the system error to a file error code, keeps it as the driver's last
// error and writes the diagnostic line; returns the code.
uint16_t HOST_FileRecordError(const char *label, int systemError);
