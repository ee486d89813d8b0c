// FLASHPROG: the firmware update of the interface. The file is read once;
// every check runs on that buffer before the first piece is sent, and the
// bytes sent are the bytes checked.
#include "link/firmware_image.h"

#include "link/diag.h"
#include "link/ifconfig.h"
#include "link/modrail.h"
#include "link/qbx.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/os.h"
#include "core/windows/win.h"
#include "remote/logger.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Updates the interface's firmware from an image file and writes its network settings.
// DIAG_FlashProgCommand reads the mode first: 0, 64, 65 and 66 go to ServiceModes, which collects
// items and hands them to Write, while other modes read a file name and pass the whole image to
// DIAG_FlashUpdate. That function checks the image, compares versions, sends it through
// QBX_SendBootData and, for two image generations, polls the unit with empty sends until it
// reports an end. Arguments are parsed up to CBF_EndOfCommand; files and settings are touched only
// once CBF_IsExecuting allows it.
constexpr uint32_t kLastPiece = 0x80000000u;
constexpr uint8_t kDone = 0, kProgramming = 1, kChecking = 2, kErasing = 3, kFailed = 4;
constexpr uint32_t kPollMs = 100;
// Polls that fill the erase bar: progress counts in half percent, so 200 polls 100 ms apart reach
// 100 percent after about 20 seconds.
constexpr int kEraseSteps = 200;
constexpr const char *kFailedText = "Firmware update failed.";
constexpr const char *kSuccessText = "Firmware update successful.";
constexpr const char *kOlderText = "No programming performed since file is older than currently used Firmware. "
                                   "Set mode=1 to force programming.";

// The installed firmware's version from the interface identification.
int32_t InstalledVersion()
{
    uint8_t record[MODRAIL_IFINFO_SERIAL] = {};
    char serial[MODRAIL_IFINFO_SERIAL_SIZE] = {};
    uint16_t code = 0;
    QBX_ReadInterfaceInfo(record, serial, &code);
    // The version text starts at one of two places: a dot at offset 47 means it begins at 46,
    // otherwise at 48. The copy runs to the end of the record, and the spare zero byte in text
    // ends the string.
    const size_t at = record[47] == '.' ? 46 : 48;
    char text[MODRAIL_IFINFO_SERIAL + 1] = {};
    std::memcpy(text, record + at, MODRAIL_IFINFO_SERIAL - at);
    return QBX_ParseVersionNumber(text);
}

void Show(const FlashUi &ui, const char *text, int percent)
{
    if (ui.progress != nullptr)
        ui.progress(text, percent);
}

void Log(const FlashUi &ui, const char *line)
{
    if (ui.log != nullptr)
        ui.log(line);
}

} // namespace

// Each turn builds the word and the piece in a private buffer, since the answer comes back in the
// same bytes. For n = 30000 the pieces start at 0, 12288 and 24576; the last holds 5424 bytes and
// its word is 0x80006000. The status query writes two bytes through data although n is 0, so the
// caller must supply room for them.
int32_t QBX_SendBootData(uint8_t *data, int32_t n)
{
    std::vector<uint8_t> buffer(4 + size_t(QBX_BOOT_DATA_PIECE) + 16);
    int32_t offset = 0;
    // Tested at the end so that n = 0 still makes one exchange: piece is 0, last is true, and only
    // the four-byte word goes out.
    do {
        const int32_t piece = std::min(n - offset, QBX_BOOT_DATA_PIECE);
        const bool last = n - offset <= QBX_BOOT_DATA_PIECE;
        MODRAIL_Put32(buffer.data(), uint32_t(offset) | (last ? kLastPiece : 0));
        if (piece > 0)
            std::memcpy(buffer.data() + 4, data + offset, size_t(piece));
        const int32_t answer = QBX_BootCommand(MODRAIL_BOOT_DATA, buffer.data(), 4 + piece);
        if (answer != 1 && answer != 2)
            return 1;
        if (n == 0) {
            data[0] = buffer[0];
            data[1] = answer == 2 ? buffer[1] : 0;
        }
        offset += piece;
    } while (offset < n);
    return 0;
}

// Refusals come first and send nothing: a failed check, then an older image. out.state stays 1 on
// errors and on a break, so a caller must look at error and interrupted as well.
FlashOutcome DIAG_FlashUpdate(const uint8_t *image, size_t size, uint32_t mode, const FlashUi &ui)
{
    FlashOutcome out;
    uint8_t ident[MODRAIL_IDENT_SIZE] = {};
    const uint8_t type = QBX_ReadDeviceId(ident);
    const FirmwareImageCheck check = DIAG_CheckFirmwareImage(image, size, type);
    if (check.error != nullptr) {
        out.error = check.error;
        return out;
    }
    // An equal version is programmed again; only a strictly newer installed one stops the update.
    // Mode 1 short-circuits the test, so the interface information is not even read.
    if (mode != 1 && InstalledVersion() > check.version) {
        out.state = 2;
        if (mode != 3)
            out.warning = kOlderText;
        return out;
    }
    const bool polled = check.tag == FirmwareTag::Btv3 || check.tag == FirmwareTag::Btv4;
    if (polled)
        Show(ui, "Copying FLASH to device...", -1);
    // The bytes sent are a copy of the bytes checked, taken once.
    std::vector<uint8_t> bytes(image, image + size);
    if (QBX_SendBootData(bytes.data(), int32_t(bytes.size())) != 0) {
        out.error = kFailedText;
        return out;
    }
    if (!polled) {
        Log(ui, kSuccessText);
        out.state = 0;
        return out;
    }
    Show(ui, "Erasing FLASH...", 0);
    // Starting at kErasing makes any other first answer count as a change, so an immediate kDone
    // or kFailed is acted on at once.
    uint8_t state = kErasing;
    int eraseCount = 0;
    for (;;) {
        if (ui.sleepMs != nullptr)
            ui.sleepMs(kPollMs);
        // By now the whole image has been sent; a break ends the polling and sends the unit
        // nothing.
        if (ui.interrupted != nullptr && ui.interrupted()) {
            out.interrupted = true;
            return out;
        }
        uint8_t status[2] = {};
        if (QBX_SendBootData(status, 0) != 0) {
            if (state == kChecking) {
                char line[64];
                std::snprintf(line, sizeof line, "Checking failure (%d).", int(status[1]));
                Log(ui, line);
            }
            out.error = kFailedText;
            return out;
        }
        // The progress in half percent: the unit's byte, or while erasing
        // a count of the polls.
        int progress = status[1];
        if (status[0] == kErasing) {
            // The count stands in for the unit's byte while erasing and stops at 200: 30 polls
            // show 15 percent, 250 still show 100.
            eraseCount = std::min(eraseCount + 1, kEraseSteps);
            progress = eraseCount;
        }
        // A new state is handled once here, a repeated one only redraws its line. A status of {1,
        // 90} after erasing shows programming at 45 percent.
        if (status[0] != state) {
            state = status[0];
            switch (state) {
            case kFailed:
                out.error = kFailedText;
                return out;
            case kChecking:
                Show(ui, "Checking FLASH...", progress / 2);
                break;
            case kProgramming:
                Show(ui, "Programming FLASH...", progress / 2);
                break;
            case kDone:
                Log(ui, kSuccessText);
                out.state = 0;
                return out;
            default:
                break;
            }
        } else {
            Show(ui, state == kErasing ? "Erasing FLASH..." : state == kChecking ? "Checking FLASH..."
                                                                               : "Programming FLASH...",
                 progress / 2);
        }
    }
}

namespace {

void ShowProgress(const char *text, int percent)
{
    WIN_ShowProgress(text, percent);
}
bool Interrupted()
{
    return WIN_CheckBreak() != 0;
}
void LogLine(const char *line)
{
    LOGGER_Printf("%s\n", line);
}

constexpr uint32_t kOpenImage = 0x41280000;

// The file whole; more than the largest image is read no further: the
// checks refuse it by its size.
std::vector<uint8_t> ReadImage(const char *name)
{
    FileHandle f = FILE_Open(name, kOpenImage);
    if (f == -1) {
        const char *key = FILE_LastErrorKey();
        ERR_Abort(key != nullptr && key[0] != '\0' ? key : "#FILE_ERRNFD");
    }
    struct Closer {
        FileHandle f;
        ~Closer() { FILE_Close(f); }
    } closer{f};
    std::vector<uint8_t> bytes;
    uint8_t chunk[16384];
    for (;;) {
        const int64_t n = FILE_Read(f, chunk, sizeof chunk);
        if (n < 0)
            ERR_Abort(FILE_LastErrorKey());
        if (n == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + n);
        // Stops with the excess still in the vector, at most one chunk of 16384 bytes over. The
        // size therefore stays above DIAG_IMAGE_MAX and the image check fails, instead of seeing a
        // file cut to fit.
        if (bytes.size() > DIAG_IMAGE_MAX)
            break;
    }
    return bytes;
}

} // namespace

namespace {

// ---- The service and configuration modes -------------------------------------------

constexpr uint32_t kModeEthernet = 0, kModeService64 = 64, kModeService65 = 65, kModeConfig = 66;
constexpr uint64_t kEthernetLimit = uint64_t(1) << 48;
constexpr const char *kConfigFailed = "!#Configuration Failed";

bool IsServiceMode(uint32_t mode)
{
    return mode == kModeEthernet || mode == kModeService64 || mode == kModeService65;
}

// A string item of at most max characters; "##per_toolong" beyond, never
// cut. nullopt when none was given.
std::optional<std::string> ParseText(const char *display, size_t max)
{
    char text[WIN_TEXT_BUFFER] = {};
    if (CBF_ParseString(display, text, sizeof text, CBF_STR_QUOTES) == 0)
        return std::nullopt;
    if (std::strlen(text) > max)
        CBF_RaiseErrorAtArg("##per_toolong");
    return std::string(text);
}

// A number item up to limit - 1; "##cbf_valtoolarge" beyond.
std::optional<uint64_t> ParseLimited(const char *display, uint64_t limit)
{
    if (CBF_ParseNumber(display) == PAR_EMPTY)
        return std::nullopt;
    // PAR_Result holds the latest parse, so it must be read before the next one. As unsigned, a
    // negative number becomes a huge one and fails the same limit test.
    const uint64_t v = uint64_t(PAR_Result.value.i);
    if (v >= limit)
        CBF_RaiseErrorAtArg("##cbf_valtoolarge");
    return v;
}

// Keeps "not given" apart from "off": an empty argument yields nullopt, 0 yields 0 and every other
// number yields 1.
std::optional<uint8_t> ParseSwitch(const char *display)
{
    if (CBF_ParseNumber(display) == PAR_EMPTY)
        return std::nullopt;
    return uint8_t(PAR_Result.value.i != 0 ? 1 : 0);
}

std::array<uint8_t, 6> EthernetBytes(uint64_t address)
{
    std::array<uint8_t, 6> bytes{};
    // Most significant byte first: i = 0 shifts by 40 and i = 5 by 0, so 0x010203040506 gives 1,
    // 2, 3, 4, 5, 6.
    for (int i = 0; i < 6; ++i)
        bytes[size_t(i)] = uint8_t(address >> (8 * (5 - i)));
    return bytes;
}

// The configuration items of modes 65 and 66, each optional, in order: the
// device name, the IPv4 address (a number, first byte most significant),
// RARP, BOOTP, DHCP and full duplex.
void ParseConfigItems(IfconfigItems *items)
{
    items->deviceName = ParseText("<dev.name>", IFCONFIG_WRITE_NAME_SIZE);
    if (auto ip = ParseLimited("<ip.addr> ", uint64_t(1) << 32)) {
        // The record takes the first number in the low byte.
        const uint32_t v = uint32_t(*ip);
        // Reverses the four bytes: 0x01020304 becomes 0x04030201.
        items->ip = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    }
    items->rarp = ParseSwitch("  <rarp>  ");
    items->bootp = ParseSwitch(" <bootp>  ");
    items->dhcp = ParseSwitch("  <dhcp>  ");
    items->fullDuplex = ParseSwitch("<full duplex>");
}

void Write(const IfconfigItems &items)
{
    if (DIAG_WriteNetConfig(items) != 0)
        ERR_Abort(kConfigFailed);
}

// The rest of a line that cannot run: nothing more is read or said.
void EndSilently()
{
    CBF_SetCursor(int(std::strlen(CBF_Line())));
}

// Modes 0, 64, 65 and 66 after the mode and misc words.
void ServiceModes(uint32_t mode, std::optional<uint64_t> misc)
{
    IfconfigItems items;
    if (mode == kModeConfig) {
        ParseConfigItems(&items);
        CBF_EndOfCommand();
        if (CBF_IsExecuting())
            Write(items);
        return;
    }
    if (mode == kModeEthernet) {
        const int n = CBF_ParseDataList(0);
        std::array<uint8_t, 6> bytes{};
        // Six bytes or nothing: another count leaves bytes at zero, and the test of n below
        // returns before they could be written.
        if (n == 6)
            std::memcpy(bytes.data(), CBF_DataBytes(), 6);
        CBF_EndOfCommand();
        if (!CBF_IsExecuting())
            return;
        const auto &codes = DIAG_FlashServiceCodes();
        // codes and misc are tested before they are dereferenced, so this order must stay. Each
        // reason to refuse, a wrong length included, ends in the same silent return.
        if (!codes || !misc || *misc != codes->mode0 || n != 6 || !DIAG_ServiceEnabled())
            return;
        items.ethernet = bytes;
        Write(items);
        return;
    }
    std::optional<uint64_t> magic;
    if (CBF_ParseNumber(" <magic>  ") != PAR_EMPTY)
        magic = uint64_t(PAR_Result.value.i);
    // The codes are compared before anything else is read: a line that does
    // not carry them tells nothing of what would follow.
    const auto &codes = DIAG_FlashServiceCodes();
    // All three values must be present, and then both codes of the chosen mode must match.
    const bool granted = codes && misc && magic &&
                         (mode == kModeService64 ? *misc == codes->mode64 && *magic == codes->magic64
                                                 : *misc == codes->mode65 && *magic == codes->magic65);
    if (!granted) {
        EndSilently();
        return;
    }
    if (mode == kModeService64) {
        const std::optional<uint64_t> address = ParseLimited("<eth.addr>", kEthernetLimit);
        CBF_EndOfCommand();
        // Mode 64 has only the address to write, so without one it ends here; in mode 65 the
        // address is one optional item among several.
        if (!CBF_IsExecuting() || !address)
            return;
        items.ethernet = EthernetBytes(*address);
        Write(items);
        return;
    }
    if (auto address = ParseLimited("<eth.addr>", kEthernetLimit))
        items.ethernet = EthernetBytes(*address);
    items.serial = ParseText("<SerialString>", IFCONFIG_WRITE_SERIAL_SIZE);
    ParseConfigItems(&items);
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        Write(items);
}

} // namespace

// Write calls through this pointer, so replacing it redirects the writes of modes 0, 64, 65 and 66
// alike.
int32_t (*DIAG_WriteNetConfig)(const IfconfigItems &items) = QBX_WriteNetConfig;

void DIAG_FlashProgConfigure(uint64_t) { ServiceModes(kModeConfig, std::nullopt); }

void DIAG_FlashProgCommand(uint64_t)
{
    uint32_t mode = 2;
    if (CBF_ParseNumber("  <mode>  ") != PAR_EMPTY)
        mode = uint32_t(PAR_Result.value.i);
    // A line of a service mode carries an access code: it stays out of the
    // history and the logs whether the code matches or not.
    if (IsServiceMode(mode))
        CBF_SetCommandState(CBF_STATE_NOT_LOGGED);
    std::optional<uint64_t> misc;
    if (CBF_ParseNumber("  <misc>  ") != PAR_EMPTY)
        misc = uint64_t(uint32_t(PAR_Result.value.i));
    if (IsServiceMode(mode) || mode == kModeConfig) {
        ServiceModes(mode, misc);
        return;
    }
    char name[FILE_PATH_MAX] = {};
    CBF_ParseFileName(name, 0);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Set to running before the file is read, so an abort inside ReadImage leaves 1 there.
    DIAG_SetResultWord(1, 1);
    const std::vector<uint8_t> image = ReadImage(name);
    FlashUi ui;
    ui.progress = ShowProgress;
    ui.interrupted = Interrupted;
    ui.sleepMs = OS_SleepMs;
    ui.log = LogLine;
    const FlashOutcome r = DIAG_FlashUpdate(image.data(), image.size(), mode, ui);
    DIAG_SetResultWord(1, r.state);
    if (r.interrupted) {
        WIN_ShowInterrupted();
        return;
    }
    if (r.warning != nullptr)
        CBF_ReportMessage((std::string("!!") + r.warning).c_str());
    if (r.error != nullptr)
        ERR_Abort((std::string("!#") + r.error).c_str());
}
