// The operating-system driver (Drivertable row 0): operating-system commands
// with captured output, the argument list, environment, time, network
// identity, version texts, exiting, the status-driver polls, and above all
// the road of the display packets to the screen driver.
#include "help/host/desktop_default.h"
#include "host/hostfw.h"
#include "host/platform/platform.h"
#include "host/screen/screen.h"
#include "link/host/net.h"
#include "link/host/qbx_host.h"
#include "link/diag.h"

#include <array>
#include <cctype>
#include <cstring>
#include <ctime>
#include <unistd.h>

// Each request and reply starts with a 16-bit length; in a request it counts the code byte at
// offset 2 and the payload from offset 3, in a reply just the data from offset 2. HOST_OsDriver
// picks a handler by the code, and the handler writes the data first or last but leaves the length
// correct when it returns. Two pieces of state outlive a request: the captured output, filled by a
// mode-2 command and drained by mode-0 reads, and the screen answer, kept by one code 33 for the
// next. Settings come from configuration lines, and a start request fills in a shell if none is
// set by then. Display requests are rewritten in place before they go to the screen row, so their
// length must be read beforehand.
HostOsSettings HOST_OsSettings;

namespace {

// With the leading status byte, a full chunk makes a reply of 4097 data bytes.
constexpr size_t CAPTURE_CHUNK = 4096;
constexpr size_t SHELL_LIMIT = 1043;
constexpr size_t COMMAND_LIMIT = 4367;
constexpr size_t ENV_VALUE_LIMIT = 16384;
constexpr uint16_t IDENTIFY_LENGTH = 88;
constexpr uint8_t CODE_STATUS_POLL = 32;
constexpr uint8_t CODE_PENDING_QUERY = 0x21;

// The captured output of the last mode-2 command: open while unread.
struct CapturedOutput {
    PlatFile file;
    std::string path;

    // Can be called at any time and repeatedly: after the first call there is neither an open file
    // nor a path left, and the empty-path check keeps unlink from being called for nothing.
    void Discard()
    {
        file.reset();
        if (!path.empty())
            ::unlink(path.c_str());
        path.clear();
    }
    ~CapturedOutput() { Discard(); }
};
CapturedOutput captured;

// The screen driver's answer to the request embedded in code 33.
struct PendingScreenResult {
    // Set when the screen driver has answered, cleared when the next code 33 hands the bytes over;
    // PendingCheck only looks at it and leaves it set.
    bool present = false;
    std::array<uint8_t, 4> bytes{};
};
PendingScreenResult pendingScreen;

void ReplyEmpty(uint8_t *reply)
{
    HOST_PutU16(reply, 0);
}

// The data are 32 bytes, zeroed first; the text starts at data offset 2, so the two bytes before
// it and the rest behind it go out as zeros.
void ReplySyntaxError(uint8_t *reply)
{
    static const char text[] = "syntax error";
    constexpr uint16_t length = 32;
    std::memset(reply + 2, 0, length);
    std::memcpy(reply + 4, text, sizeof text);
    HOST_PutU16(reply, length);
}

// The payload as text: up to its NUL or the end of the request.
std::string PayloadText(const uint8_t *message, size_t offset)
{
    // The length includes the code byte, so a payload from the given offset has n - 1 - offset
    // bytes. With n = 6 and offset 1 at most 4 characters are read, even if no NUL follows. A
    // request too short for the offset gives an empty text.
    size_t n = HOST_GetU16(message);
    if (n < 1 + offset)
        return std::string();
    const char *text = reinterpret_cast<const char *>(message + 3 + offset);
    return std::string(text, strnlen(text, n - 1 - offset));
}

// ---- Configuration lines (code 2) -------------------------------------------

using KeywordAction = bool (*)(const char *value);

bool SetDirectory(std::string *target, const char *value)
{
    return HOST_ExpandDirectory(target, value);
}

// HELP=: a folder written relative ("pdf", "../share/kv7") is taken from
// the configuration file's folder, so a configuration finds its help
// archive wherever the program is started; "./" still means the working
// directory and "~/" the program's folder.
bool SetHelpDirectory(const char *value)
{
    std::string text = value;
    // An empty value does not count as relative and goes to the expansion unchanged.
    bool plainRelative = !text.empty() && text[0] != '/' && text[0] != '~' && text.rfind("./", 0) != 0;
    if (plainRelative) {
        // The name may carry more text after a comma; only the part before it is the path. For
        // "/opt/a/x.cfg,more" the folder becomes "/opt/a/", and "pdf" turns into "/opt/a/pdf".
        std::string config = HOST_ConfigFileName.substr(0, HOST_ConfigFileName.find(','));
        size_t slash = config.rfind('/');
        std::string folder = slash == std::string::npos ? std::string() : config.substr(0, slash + 1);
        // A configuration name that is itself relative is completed with the working directory.
        // The parts are joined without adding a slash, so the working directory must end in one.
        if (folder.empty() || folder[0] != '/')
            folder = HOST_Dirs.working + folder;
        text = folder + text;
    }
    return SetDirectory(&HOST_Dirs.help, text.c_str());
}

// One accepted keyword with its handler, which gets the text left after the match. Keywords taking
// a value include the "=", which keeps SYS= apart from SYSFCC=; NOHELPMAIN= has to stand before
// the bare NOHELPMAIN, or the shorter word could claim its lines.
struct OsKeyword {
    const char *keyword;
    KeywordAction action; // false: syntax error
};

// Matched in this order.
const OsKeyword osKeywords[] = {
    {.keyword = "NOPIPE", .action = [](const char *) { return true; }},
    {.keyword = "NOSELFTEST", .action = [](const char *) { return HOST_OsSettings.selfTest = true; }},
    {.keyword = "NOHELPMAIN=",
     .action = [](const char *v) { HOST_OsSettings.helpMain = HOST_ParseNumber(v) == 0; return true; }},
    {.keyword = "NOHELPMAIN", .action = [](const char *) { HOST_OsSettings.helpMain = false; return true; }},
    {.keyword = "SHELL=",
     .action = [](const char *v) { HOST_OsSettings.shell = std::string(v).substr(0, SHELL_LIMIT); return true; }},
    {.keyword = "ID=",
     .action = [](const char *v) {
         // An overlong ID is refused, not cut like the shell name. The ID also becomes part of the
         // capture file's name.
         if (std::strlen(v) > HOST_ID_LENGTH)
             return false;
         HOST_Dirs.id = v;
         return true;
     }},
    {.keyword = "SYS=",
     .action = [](const char *v) {
         // The origin text changes only after the directory was accepted, so a refused line leaves
         // it describing the directory set earlier.
         if (!SetDirectory(&HOST_Dirs.system, v))
             return false;
         HOST_Dirs.systemOrigin = "config file";
         return true;
     }},
    {.keyword = "SYSFCC=", .action = [](const char *v) { return SetDirectory(&HOST_Dirs.firmware, v); }},
    {.keyword = "SYSFCCCPU=", .action = [](const char *v) { return SetDirectory(&HOST_Dirs.firmwareCpu, v); }},
    {.keyword = "SYSMCP=", .action = [](const char *) { return false; }},
    {.keyword = "TMP=", .action = [](const char *v) { return SetDirectory(&HOST_Dirs.temp, v); }},
    {.keyword = "TEMP=", .action = [](const char *v) { return SetDirectory(&HOST_Dirs.temp, v); }},
    {.keyword = "HELP=", .action = SetHelpDirectory},
    {.keyword = "MAGIC=", .action = [](const char *v) { HOST_OsSettings.debugFlags = HOST_ParseNumber(v); return true; }},
    {.keyword = "NOMESSAGE=", .action = [](const char *) { return true; }},
    {.keyword = "COREFCC=", .action = [](const char *v) { return SetDirectory(&HOST_OsSettings.coreFcc, v); }},
};

void ConfigLine(const uint8_t *message, uint8_t *reply)
{
    std::string line = PayloadText(message, 0);
    const char *cursor = line.c_str();
    // The first matching keyword settles the line: its action alone decides between an empty reply
    // and a syntax error, and no later entry is tried.
    for (const OsKeyword &keyword : osKeywords)
        if (HOST_MatchKeyword(&cursor, keyword.keyword)) {
            if (keyword.action(cursor))
                ReplyEmpty(reply);
            else
                ReplySyntaxError(reply);
            return;
        }
    ReplySyntaxError(reply);
}

// ---- Identify (code 3) --------------------------------------------------

void Identify(uint8_t *reply)
{
    uint8_t *data = reply + 2;
    std::memset(data, 0, IDENTIFY_LENGTH + HOST_DRIVER_ROWS + 2);
    data[0] = 1;  // type
    data[1] = 21; // host interface version
    data[2] = 38;
    std::memcpy(data + 3, "Linux", 6);
    HOST_PutU16(data + 64, 2);
    size_t n = 0;
    // The bound is tested before the table is read, so a table with no zero entry stops at the
    // last row instead of running past it.
    while (n < size_t(HOST_DRIVER_ROWS) && DriverTypes[n] != 0)
        ++n;
    std::memcpy(data + HOST_IDENTIFY_TYPES_OFFSET, DriverTypes, n);
    // The reply never gets shorter than 88 bytes; it grows only when the driver types and the two
    // bytes after them reach beyond that.
    HOST_PutU16(reply, uint16_t(std::max<size_t>(IDENTIFY_LENGTH, HOST_IDENTIFY_TYPES_OFFSET + n + 2)));
}

// ---- Commands (code 5) -------------------------------------------------

std::string ShellName()
{
    // The setting holds a SHELL= line or the COMSPEC value taken at the start request; it stays
    // empty when neither gave one.
    if (!HOST_OsSettings.shell.empty())
        return HOST_OsSettings.shell;
    return "/bin/sh";
}

// OS without a command line opens a terminal window. Without a screen
// there is nothing to open it on, and a shell started in the background
// would read the program's own terminal: the start fails.
int StartTerminal()
{
    if (HOST_State.noScreen)
        return -1;
    return PLAT_RunProcess({"x-terminal-emulator"}, false);
}

// Mode 2 runs the text through the shell and keeps its output, mode 3 uses the shell without
// capture. Other modes split the text into arguments themselves, so pipes and redirections have no
// effect there. Failures detected here return -1.
int RunCommand(uint8_t mode, const std::string &text)
{
    // Unread output of the previous command is dropped first, even if the new command is then
    // refused for its length.
    captured.Discard();
    if (text.size() > COMMAND_LIMIT)
        return -1;
    std::vector<std::string> shellCommand = {ShellName(), "-c", text};
    switch (mode) {
    case 2: {
        // An empty mode-2 command counts as a success without output; in the other modes an empty
        // text asks for a terminal.
        if (text.empty())
            return 0;
        // A private file per command: the name cannot be foreseen by others
        // and lives in a directory only this user can enter.
        std::string dir = PLAT_PrivateTempDir(HOST_Dirs.temp);
        if (dir.empty())
            return -1;
        PlatFd fd = PLAT_CreateUniqueFile(dir, HOST_Dirs.id + "_OS_stdout_stderr.", &captured.path);
        if (!fd.Valid())
            return -1;
        // The child writes through this same open file, so its output moves the shared file offset
        // to the end. The seek afterwards takes it back to the start; without it the first read
        // would find nothing.
        int result = PLAT_RunProcess(shellCommand, true, fd.Get());
        ::lseek(fd.Get(), 0, SEEK_SET);
        // Release passes the descriptor to the stream, which closes it from now on; keeping it in
        // fd as well would close it twice.
        captured.file.reset(::fdopen(fd.Release(), "r"));
        if (!captured.file)
            captured.Discard();
        return result;
    }
    case 3:
        if (text.empty())
            return StartTerminal();
        return PLAT_RunProcess(shellCommand, false);
    default:
        if (text.empty())
            return StartTerminal();
        return PLAT_RunProcess(PLAT_SplitCommandLine(text), mode == 255);
    }
}

// Delivers the output in pieces, each behind a zero status byte. An output of 5000 bytes takes
// three reads, with reply lengths 4097, 905 and 1; the last, with no text, marks the end and is
// repeated when asked again.
void ReadCaptured(uint8_t *reply)
{
    uint8_t *data = reply + 2;
    data[0] = 0;
    if (!captured.file) {
        HOST_PutU16(reply, 1);
        return;
    }
    size_t count = std::fread(data + 1, 1, CAPTURE_CHUNK, captured.file.get());
    if (count == 0 && std::ferror(captured.file.get())) {
        static const char text[] = "Error in File";
        std::memcpy(data + 1, text, sizeof text);
        // 15 is the status byte plus the 13 characters of the text and its NUL.
        HOST_PutU16(reply, 15);
        return;
    }
    // The end is noticed only by a read that returns nothing, so the file is deleted one request
    // after its last bytes went out.
    if (count == 0)
        captured.Discard();
    HOST_PutU16(reply, uint16_t(count + 1));
}

void Command(const uint8_t *message, uint8_t *reply)
{
    // A request without a payload byte counts as mode 0, a read of the captured output.
    uint8_t mode = HOST_GetU16(message) >= 2 ? message[3] : 0;
    if (mode == 0) {
        ReadCaptured(reply);
        return;
    }
    int result = RunCommand(mode, PayloadText(message, 1));
    HOST_PutU32(reply + 2, 1);
    // A start that failed with -1 goes out as 0xFFFFFFFF.
    HOST_PutU32(reply + 6, uint32_t(result));
    HOST_PutU16(reply, 8);
}

// ---- Time (code 6) -------------------------------------------------------

void CurrentTime(uint8_t *reply)
{
    uint8_t *data = reply + 2;
    std::memset(data, 0, 58);
    // The global timezone is read further down, and localtime_r need not set it; tzset makes sure
    // it is valid.
    tzset();
    std::time_t now = std::time(nullptr);
    uint64_t t = uint64_t(int64_t(now));
    std::tm local{};
    localtime_r(&now, &local);
    HOST_PutU32(data, uint32_t(t));
    // The year goes out in full (a two-digit year would wrap at 2050).
    const int fields[] = {local.tm_sec,  local.tm_min,  local.tm_hour, local.tm_mday, local.tm_mon,
                          local.tm_year + 1900, local.tm_wday, local.tm_yday, local.tm_isdst};
    for (size_t i = 0; i < 9; ++i)
        HOST_PutU16(data + 4 + 2 * i, uint16_t(fields[i]));
    char text[32] = {};
    ctime_r(&now, text);
    // ctime_r ends its text with a newline, which is removed. At most 25 bytes are copied into the
    // 28 between offsets 22 and 50, so the zeros from the memset terminate the text.
    size_t n = strnlen(text, 25);
    if (n > 0 && text[n - 1] == '\n')
        --n;
    std::memcpy(data + 22, text, std::min<size_t>(n, 25));
    // Seconds west of UTC, so zones to the east are negative: one hour east is -3600 and goes out
    // as 0xFFFFF1F0.
    HOST_PutU32(data + 50, uint32_t(int32_t(timezone)));
    // The upper half of the time, whose lower half is at offset 0; together they hold the full
    // 64-bit value.
    HOST_PutU32(data + 54, uint32_t(t >> 32));
    HOST_PutU16(reply, 58);
}

// ---- Status drivers (codes 32 to 34, 37) ---------------------------------

// Polls every status driver with the request; their data land back to back
// from reply data offset `start`. Returns the total length.
size_t PollStatusDrivers(uint8_t *message, uint8_t *reply, size_t start)
{
    size_t total = 0;
    for (int i = 0; StatusDrivers[i]; ++i) {
        // Each driver writes its own length in front of its data, onto the last two bytes of the
        // previous driver's data. Those are saved and put back. With start 4 and a first answer of
        // 10 bytes, that answer fills reply 6 to 15, and the second driver's length lands on 14
        // and 15.
        uint8_t *position = reply + start + total; // its data land at +2
        uint8_t saved[2] = {position[0], position[1]};
        StatusDrivers[i](message, position, nullptr, Drivertable);
        size_t length = HOST_GetU16(position);
        position[0] = saved[0];
        position[1] = saved[1];
        total += length;
    }
    return total;
}

void StatusPoll(uint8_t *message, uint8_t *reply)
{
    HOST_State.coreUnresponsive = false;
    // The first driver's length field is the reply's own. Clearing it makes a driver that writes
    // nothing count as zero bytes instead of whatever stood there.
    HOST_PutU16(reply, 0);
    size_t total = PollStatusDrivers(message, reply, 0);
    HOST_PutU16(reply, uint16_t(total));
}

// The reply carries the screen's answer to an earlier request in its first four data bytes, then
// the status data. Only after that is the embedded request run, and its answer waits for the next
// code 33.
void StatusPollWithScreen(uint8_t *message, uint8_t *reply)
{
    HOST_State.coreUnresponsive = false;
    uint16_t n = HOST_GetU16(message);
    // The status drivers see the same code as in a plain poll. The length was read before, since
    // it is still needed for the embedded request.
    message[2] = CODE_STATUS_POLL;
    HOST_PutU16(reply + 4, 0);
    size_t total = PollStatusDrivers(message, reply, 4);
    if (pendingScreen.present) {
        std::memcpy(reply + 2, pendingScreen.bytes.data(), 4);
        // Cleared before the screen is called again, so an answer is delivered once and a new one
        // can take its place.
        pendingScreen.present = false;
    } else {
        reply[2] = 255;
    }
    HOST_PutU16(reply, uint16_t(4 + total));
    HOST_TapReplyForServers(reply, 0);

    if (n < 3)
        return;
    // The embedded request has two bytes reserved in front for its length. Of the outer length one
    // byte is the code and two are this field: for n = 10 the screen gets a length of 7, with its
    // code at message + 5.
    HOST_PutU16(message + 3, uint16_t(n - 3));
    std::array<uint8_t, 4096> screenReply{};
    HOST_CallDriver(HOST_ROW_SCREEN, message + 3, screenReply.data());
    // The call ran another row's driver; the index is set back because this driver is still
    // handling its request.
    CurrentDriverIndex = HOST_ROW_OS;
    if (HOST_GetU16(screenReply.data()) != 0) {
        pendingScreen.present = true;
        // Only the first four data bytes of the answer are kept, the size of the slot in the next
        // reply.
        std::memcpy(pendingScreen.bytes.data(), screenReply.data() + 2, 4);
    }
    HOST_DisplayAnswerFlag = true;
}

// Tells whether a code 33 would bring something, without consuming it. A waiting screen answer
// decides at once; otherwise the status drivers are asked until the first one says yes. The reply
// is 4 bytes for no and 6 for yes.
void PendingCheck(uint8_t *reply)
{
    HOST_State.coreUnresponsive = false;
    bool pending = pendingScreen.present;
    for (int i = 0; !pending && StatusDrivers[i]; ++i) {
        std::array<uint8_t, 4096> buffer{};
        HOST_PutDriverMessage(buffer.data(), CODE_PENDING_QUERY);
        // The buffer serves as request and reply, so it is built anew for each driver.
        StatusDrivers[i](buffer.data(), buffer.data(), nullptr, Drivertable);
        pending = (buffer[0] != 0);
    }
    std::memset(reply + 2, 0, 4);
    reply[2] = 255;
    if (pending) {
        HOST_PutU16(reply + 6, 0x6101);
        HOST_PutU16(reply, 6);
    } else {
        HOST_PutU16(reply, 4);
    }
}

void DisplayPacket(uint8_t *message, uint8_t *reply)
{
    HOST_State.coreUnresponsive = false;
    uint16_t n = HOST_GetU16(message);
    // No copy is made: the new length covers the old length's second byte and the code, so the op
    // at message + 3 sits where a driver looks for its code. For n = 10 the screen sees a length
    // of 9. The original header is gone afterwards.
    HOST_PutU16(message + 1, uint16_t(n - 1)); // the op takes the code's place
    // Unlike in code 33, the screen's answer goes straight into this reply.
    HOST_CallDriver(HOST_ROW_SCREEN, message + 1, reply);
    CurrentDriverIndex = HOST_ROW_OS;
    HOST_TapReplyForServers(reply, 0);
}

// ---- Small services -----------------------------------------------------

void ArgumentList(uint8_t *reply)
{
    size_t count = ConfigArgs.size();
    // The first entry is left out of both the count and the list. For the entries "prog", "a",
    // "bc" the count is 2, pos runs from 4 over 6 to 9, and the reply length is 7.
    HOST_PutU16(reply + 2, uint16_t(count == 0 ? 0 : count - 1));
    size_t pos = 4;
    for (size_t i = 1; i < count; ++i) {
        const std::string &arg = ConfigArgs[i];
        std::memcpy(reply + pos, arg.c_str(), arg.size() + 1);
        pos += arg.size() + 1;
    }
    HOST_PutU16(reply, uint16_t(pos - 2));
}

void Environment(const uint8_t *message, uint8_t *reply)
{
    auto value = PLAT_GetEnv(PayloadText(message, 0).c_str());
    // An unset variable and one of 16384 characters or more both give an empty reply; a variable
    // set to nothing gives a single NUL, so the caller can tell them apart.
    if (!value || value->size() >= ENV_VALUE_LIMIT) {
        ReplyEmpty(reply);
        return;
    }
    std::memcpy(reply + 2, value->c_str(), value->size() + 1);
    HOST_PutU16(reply, uint16_t(value->size() + 1));
}

void VersionTexts(uint8_t *reply)
{
    static const char layer[] = "Dec 19 2017   Host Display Layer";
    std::string program = HOST_Dirs.programFile.empty() ? PLAT_ProgramFile() : HOST_Dirs.programFile;
    size_t pos = 2;
    std::memcpy(reply + pos, program.c_str(), program.size() + 1);
    pos += program.size() + 1;
    std::memcpy(reply + pos, layer, sizeof layer);
    pos += sizeof layer;
    // The transports' texts about their drivers follow.
    std::string components = QBX_ComponentTexts();
    // Copied by its length with no NUL added, unlike the two texts before it.
    std::memcpy(reply + pos, components.data(), components.size());
    pos += components.size();
    HOST_PutU16(reply, uint16_t(pos - 2));
}

void OsVersion(uint8_t *reply)
{
    PlatOsVersion version = PLAT_GetOsVersion();
    uint8_t *data = reply + 2;
    std::memset(data, 0, 12);
    // Host kind: 0x11 a 64-bit x86 Linux, 0x10 any other Linux.
#if defined(__x86_64__)
    data[0] = 0x11;
#else
    data[0] = 0x10;
#endif
    data[1] = version.major;
    data[2] = version.minor;
    data[6] = 1; // workstation
    HOST_PutU32(data + 8, version.build);
    HOST_PutU16(reply, 12);
}

// Five data bytes: the value and a zero byte after it.
void ReplyU32(uint8_t *reply, uint32_t value)
{
    HOST_PutU32(reply + 2, value);
    reply[6] = 0;
    HOST_PutU16(reply, 5);
}

// Code 39: the program that opens files of a type, from the settings file
// ("open.<ext>=<command>"), else the desktop's default program for the
// type.
constexpr size_t kProgramMax = 1043;

void ProgramForType(const uint8_t *message, uint8_t *reply)
{
    // Set first, so that every early return below leaves a valid empty reply.
    ReplyEmpty(reply);
    if (HOST_GetU16(message) < 2 || message[3] != 0)
        return;
    std::string extension = PayloadText(message, 1);
    // "pdf" and ".pdf" both lead to the setting "open.pdf".
    if (extension.empty() || extension[0] != '.')
        extension = '.' + extension;
    auto command = PLAT_SettingsRead("open" + extension);
    std::string program;
    // Only the program is taken from the command, not its arguments. A quoted path may contain
    // spaces: from "/a b/v" in quotes followed by -x comes /a b/v. Without quotes the first space
    // ends it, and with no space or no closing quote the rest of the text is used.
    if (!command || command->empty())
        program = PDFV_DesktopProgramFor(PDFV_MimeTypeOfExtension(extension));
    else if ((*command)[0] == '"')
        program = command->substr(1, command->find('"', 1) - 1);
    else
        program = command->substr(0, command->find(' '));
    if (program.empty() || program.size() > kProgramMax)
        return;
    HOST_PutU16(reply + 2, uint16_t(program.size() + 1));
    std::memcpy(reply + 4, program.c_str(), program.size() + 1);
    // The data are the two-byte text length, the text and its NUL, hence size + 3.
    HOST_PutU16(reply, uint16_t(program.size() + 3));
}

// The DIAG service codes (or with the payload byte DIAG_SERVICE_FLASHPROG
// FLASHPROG's) from the settings file, only while nobody but its owner may
// read it; an empty reply otherwise.
void ServiceCodes(uint8_t which, uint8_t *reply)
{
    ReplyEmpty(reply);
    if (!PLAT_SettingsPrivate())
        return;
    if (which == DIAG_SERVICE_FLASHPROG) {
        auto text = PLAT_SettingsRead("flashprog.service");
        FlashServiceCodes codes{};
        if (!text || !DIAG_ParseFlashCodes(text->c_str(), &codes))
            return;
        // Sent lowest byte first in these widths, 28 bytes in all. Order and widths are the format
        // the receiver unpacks, and the reported length comes from a separate constant, so a
        // change here has to be made there too.
        const uint64_t words[5] = {codes.mode0, codes.mode64, codes.magic64, codes.mode65, codes.magic65};
        const int sizes[5] = {4, 4, 8, 4, 8};
        uint8_t *p = reply + 2;
        for (int i = 0; i < 5; ++i)
            for (int b = 0; b < sizes[i]; ++b)
                *p++ = uint8_t(words[i] >> (8 * b));
        HOST_PutU16(reply, uint16_t(DIAG_FLASH_CODES_SIZE));
        return;
    }
    auto text = PLAT_SettingsRead("diag.service");
    DiagServiceCodes codes{};
    if (!text || !DIAG_ParseServiceCodes(text->c_str(), &codes))
        return;
    HOST_PutU32(reply + 2, codes.code);
    HOST_PutU32(reply + 6, codes.a1);
    HOST_PutU32(reply + 10, codes.a2);
    HOST_PutU32(reply + 14, codes.a3);
    HOST_PutU16(reply, uint16_t(DIAG_SERVICE_CODES_SIZE));
}

// The drivers are shut down before the process ends. Since this never returns, the callers in the
// switch need no return after it.
[[noreturn]] void ExitWithCode(uint32_t code)
{
    HOST_ExitDrivers(0);
    HOST_Exit(int(code));
}

} // namespace

// The reference follows the current capture: it is empty when none is held and changes with the
// next command or discard.
const std::string &HOST_CaptureFileName()
{
    return captured.path;
}

// Also puts the settings back to their defaults, so configured directories such as coreFcc and a
// permitted exit are forgotten.
void HOST_ResetOsDriver()
{
    captured.Discard();
    HOST_CloseOsChannels();
    pendingScreen = PendingScreenResult{};
    HOST_OsSettings = HostOsSettings{};
}

// An address is refused when its bytes under a row's mask equal the row's value. Bytes left out of
// a row are zero in both and match anything, so 00:05:69 refuses every address starting that way,
// while a row with a full mask refuses just one. A value must have no bits outside its mask, or
// the row can never match.
bool HOST_IsUsableMac(const uint8_t a[6])
{
    struct Prefix {
        uint8_t value[6];
        uint8_t mask[6];
    };
    static const Prefix refused[] = {
        {{0x00, 0x05, 0x69}, {0xFF, 0xFF, 0xFF}}, {{0x00, 0x0C, 0x29}, {0xFF, 0xFF, 0xFF}},
        {{0x00, 0x1C, 0x14}, {0xFF, 0xFF, 0xFF}}, {{0x00, 0x50, 0x56}, {0xFF, 0xFF, 0xFF}},
        {{0x00, 0x03, 0xFF}, {0xFF, 0xFF, 0xFF}}, {{0x00, 0x1C, 0x42}, {0xFF, 0xFF, 0xFF}},
        {{0x00, 0x0F, 0x4B}, {0xFF, 0xFF, 0xFF}}, {{0x00, 0x21, 0xF6}, {0xFF, 0xFF, 0xFF}},
        {{0x00, 0x16, 0x3E}, {0xFF, 0xFF, 0xFF}}, {{0x08, 0x00, 0x27}, {0xFF, 0xFF, 0xFF}},
        {{0x00, 0x24, 0x0B}, {0xFF, 0xFF, 0xFF}}, {{0x00, 0x12, 0x5C}, {0xFF, 0xFF, 0xFF}},
        {{0x02, 0x80, 0x37}, {0xFF, 0xFF, 0xFF}}, {{0x00, 0x53, 0x45}, {0xFF, 0xFF, 0xFF}},
        {{0x44, 0x45, 0x53}, {0xFF, 0xFF, 0xFF}}, {{0x7A, 0x79, 0x05}, {0xFF, 0xFF, 0xFF}},
        {{0x00, 0xFF}, {0xFF, 0xFF}},
        {{0, 0, 0x20, 0x52, 0x41, 0x53}, {0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {{0, 0, 0, 0, 0, 0xE0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {{0, 0, 0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    if (a[0] & 0x03)
        return false; // multicast or locally administered
    for (const Prefix &prefix : refused) {
        bool match = true;
        for (int i = 0; i < 6; ++i)
            match = match && (a[i] & prefix.mask[i]) == prefix.value[i];
        if (match)
            return false;
    }
    return true;
}

// The first usable wired address ends the search. A wireless one is only provisional and is
// overwritten by later ones, so with wireless adapters alone the last one counts. The output is
// untouched when the result is false.
bool HOST_GetMacAddress(uint8_t address[6])
{
    static const char *const skipped[] = {"bluetooth", " vpn ", "ppp", "vmware", "parallells"};
    bool found = false;
    for (const PlatNetAdapter &adapter : PLAT_NetAdapters()) {
        std::string name = adapter.name;
        for (char &c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        bool skip = false;
        for (const char *word : skipped)
            skip = skip || name.find(word) != std::string::npos;
        if (skip || !HOST_IsUsableMac(adapter.address))
            continue;
        std::memcpy(address, adapter.address, 6);
        found = true;
        if (!adapter.wireless)
            break; // an Ethernet address wins over a wireless one
    }
    return found;
}

// The line is split into arguments and started without a shell, so shell syntax in it is not
// interpreted.
int HOST_StartCommand(const char *commandLine)
{
    return PLAT_RunProcess(PLAT_SplitCommandLine(commandLine), false);
}

void HOST_OsDriver(uint8_t *message, uint8_t *reply, uint64_t *, DriverEntry *)
{
    uint8_t code = message[2];
    uint16_t n = HOST_GetU16(message);
    switch (code) {
    case HOST_CODE_START:
        captured.Discard();
        // A SHELL= line handled earlier takes precedence over the environment.
        if (HOST_OsSettings.shell.empty())
            HOST_OsSettings.shell = PLAT_GetEnv("COMSPEC").value_or("").substr(0, SHELL_LIMIT);
        ReplyEmpty(reply);
        return;
    case HOST_CODE_STOP:
        captured.Discard();
        HOST_CloseOsChannels();
        ReplyEmpty(reply);
        return;
    case HOST_CODE_CONFIG_LINE:
        ConfigLine(message, reply);
        return;
    case HOST_CODE_IDENTIFY:
        Identify(reply);
        return;
    case 4: {
        // Four argument bytes after the code need n of at least 5; a shorter request exits with 0.
        // Anything beyond them is a text shown before the exit.
        uint32_t exitCode = n >= 5 ? HOST_GetU32(message + 3) : 0;
        if (n > 5)
            host::HOST_WarningBox(PayloadText(message, 4).c_str());
        ExitWithCode(exitCode);
    }
    case 5:
        Command(message, reply);
        return;
    case 6:
        CurrentTime(reply);
        return;
    case 8:
        HOST_OsSettings.exitAllowed = true;
        ReplyEmpty(reply);
        return;
    case 9:
        // Ends the program only after a code 8 has permitted it; otherwise the request is answered
        // empty and the program goes on.
        if (HOST_OsSettings.exitAllowed)
            ExitWithCode(n >= 5 ? HOST_GetU32(message + 3) : 0);
        ReplyEmpty(reply);
        return;
    case 10:
        ArgumentList(reply);
        return;
    case 11:
        Environment(message, reply);
        return;
    case 12: {
        uint32_t address = NET_GetOwnAddress();
        // Zero and all ones are not addresses of a host, so both are reported as no address.
        if (address == 0 || address == 0xFFFFFFFF) {
            ReplyEmpty(reply);
            return;
        }
        HOST_PutU32(reply + 2, address);
        HOST_PutU16(reply, 4);
        return;
    }
    case 13: {
        uint8_t address[6];
        if (!HOST_GetMacAddress(address)) {
            ReplyEmpty(reply);
            return;
        }
        HOST_PutU16(reply + 2, 0);
        std::memcpy(reply + 4, address, 6);
        HOST_PutU16(reply, 8);
        return;
    }
    case 14:
        VersionTexts(reply);
        return;
    case 16: {
        std::string node = QBX_NodeName(); // "kv7" unless the link names another
        std::memcpy(reply + 2, node.data(), node.size());
        HOST_PutU16(reply, uint16_t(node.size()));
        return;
    }
    case 17:
        HOST_OsChannelRequest(message, reply);
        return;
    case 18:
        OsVersion(reply);
        return;
    case 19:
        ReplyU32(reply, uint32_t(PLAT_ProcessId()));
        return;
    case 20:
        // Answers 1 only when the screen row holds a driver that is neither the null driver nor
        // the headless one.
        ReplyU32(reply, Drivertable[HOST_ROW_SCREEN].handler != HOST_NullDriver &&
                                Drivertable[HOST_ROW_SCREEN].handler != SCREEN_HeadlessDriverEntry
                            ? 1
                            : 0);
        return;
    case 32:
        StatusPoll(message, reply);
        return;
    case 33:
        StatusPollWithScreen(message, reply);
        return;
    case 34:
    case 37:
        PendingCheck(reply);
        return;
    case 35:
        DisplayPacket(message, reply);
        return;
    case 36: {
        if (n >= 7) {
            // The stated length is cut to the bytes that really follow the 7 of code, two
            // parameters and length field: with n = 12 and a stated 100, 5 bytes are passed on.
            uint32_t length = std::min<uint32_t>(HOST_GetU32(message + 5), uint32_t(n - 7));
            HOST_NotifyRemoteClient(message[3], message[4], length, length ? message + 9 : nullptr);
        }
        std::memset(reply + 2, 0, 4);
        reply[2] = 255;
        HOST_PutU16(reply, 4);
        HOST_TapReplyForServers(reply, 0);
        return;
    }
    case 38:
        HOST_OsSettings.coreHostFlags = n >= 5 ? HOST_GetU32(message + 3) : 0;
        if (HOST_OsSettings.debugFlags & HOST_DEBUG_TRACE)
            std::fprintf(stderr, "KV7: core state 0x%08x at %llu us\n", HOST_OsSettings.coreHostFlags,
                         (unsigned long long)host::HOST_GetMicroseconds());
        ReplyEmpty(reply);
        return;
    case 39:
        ProgramForType(message, reply);
        return;
    case DIAG_SERVICE_CODES_REQUEST:
        ServiceCodes(n >= 2 ? message[3] : 0, reply);
        return;
    case 40: {
        bool tcp = n >= 2 && message[3] == 11;
        // The port is at payload offset 2, so it needs n of at least 5; the byte between protocol
        // and port is not read.
        uint16_t port = n >= 5 ? HOST_GetU16(message + 5) : 0;
        reply[2] = PLAT_IsPortFree(port, tcp) ? 1 : 0;
        HOST_PutU16(reply, 1);
        return;
    }
    case 255:
        HOST_ShowStatusText("selftest in progress, please be patient...");
        reply[2] = HOST_OsSettings.selfTest ? 1 : 0;
        HOST_PutU16(reply, 1);
        return;
    default:
        ReplyEmpty(reply);
        return;
    }
}
