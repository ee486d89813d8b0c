// The screen driver's entry in the Drivertable, its capability reply, the
// host window records and the work that packets leave for the next pass of
// the message loop.
#include "host/screen/screen.h"
#include "host/platform/platform.h"
#include "host/screen/reader/display_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>

// Builds the capability reply, runs each packet through the display interpreter and carries out,
// on a later pass of the message loop, the work a packet could only note down. SCREEN_DriverEntry
// holds back window events in the ring while the interpreter runs; SCREEN_WorkPending then tells
// whether SCREEN_RunPendingWork has events, a drag or a dialog to handle. That work travels in
// SCREEN_Pending, and dialog answers go back through SCREEN_PostModalResult. Host windows are
// reached through the function table behind `backend`, whose members may be null, so callers test
// a member before they use it.
ScreenWindowTable SCREEN_Windows;
ScreenFontMetrics SCREEN_Metrics;
bool SCREEN_AnswerWanted = false;
uint32_t SCREEN_RefusedPackets = 0;
ScreenPendingWork SCREEN_Pending;
uint32_t SCREEN_BoxOwner = 0;
const ScreenGuiServices *SCREEN_Gui = nullptr;
int (*SCREEN_BoxHook)(int kind, const char *text, const char *title) = nullptr;
bool (*SCREEN_ChooserHook)(int kind, const ScreenDialogPath &place, const std::string &title,
                           const std::string &extension, uint8_t colour, std::string *result) = nullptr;

namespace {

// Stands in while no backend is installed, so `backend` can be dereferenced without a null test of
// its own.
const ScreenBackend noBackend{};
const ScreenBackend *backend = &noBackend;

constexpr int kDispatchErrorBox = 7;

// Capability record offsets.
enum : size_t {
    // These offsets count from the byte after the reply's two-byte length, not from the start of
    // the reply buffer.
    CAP_TYPE = 0,
    CAP_VERSION = 1,
    CAP_FIXED_136 = 2,
    CAP_NAME = 3,
    CAP_COLUMNS = 64,
    CAP_LINES = 65,
    CAP_CELL_WIDTH = 66,
    CAP_CELL_HEIGHT = 67,
    CAP_FIXED_20 = 68,
    CAP_COLUMNS16 = 70,
    CAP_LINES16 = 72,
    CAP_HALF_WIDTH_A = 77,
    CAP_FIXED_1_A = 78,
    CAP_HALF_WIDTH_B = 79,
    CAP_CELL_HEIGHT_B = 80,
    CAP_FIXED_2 = 83,
    CAP_FIXED_64 = 84,
    CAP_MDI = 85,
    CAP_FEATURES = 86,
    CAP_FIXED_1_B = 87,
    CAP_SMALL = 88,
    CAP_LARGE = 90,
    CAP_FULL_WIDTH = 92,
    CAP_FULL_HEIGHT = 94,
    CAP_COLOURS = 96,
};
constexpr uint8_t kFeatureBits = 0x73;
// The order here is the order on the wire: six entries of three bytes fill offsets 96 to 113 of
// the record.
constexpr int kPaletteForCapabilities[] = {100, 101, 102, 103, 44, 43};

} // namespace

uint8_t SCREEN_DisplayCharOptions = 0;

bool SCREEN_IsLeadByte(uint32_t charset, int c)
{
    if (charset == 128) // code page 932
        return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC) || c == 160;
    return false;
}

// Keeps the pointer and copies nothing, so the table must outlive its use. Null puts the empty
// table back.
void SCREEN_InstallBackend(const ScreenBackend *b)
{
    backend = b ? b : &noBackend;
}

const ScreenBackend &SCREEN_Backend()
{
    return *backend;
}

// ---- Window records ----------------------------------------------------------

ScreenWindowClass SCREEN_ClassForKind(uint32_t kindFlags)
{
    // The character bit decides first: an editor bit without it still gives a Dialog.
    if ((kindFlags & SCREEN_KIND_CHARACTER) == 0)
        return ScreenWindowClass::Dialog;
    return (kindFlags & SCREEN_KIND_EDITOR) ? ScreenWindowClass::Editor : ScreenWindowClass::Character;
}

bool SCREEN_IsMdiChild(uint32_t kindFlags)
{
    return SCREEN_Settings.mdi && (kindFlags & SCREEN_KIND_TOP_LEVEL) == 0;
}

std::string SCREEN_WindowTitle(const std::string &text, size_t limit)
{
    // Tabs are replaced in the text before the subtitle is added, so a tab in the subtitle stays.
    // The limit counts bytes of the joined string and cuts at its end, which means the subtitle is
    // lost first.
    std::string title = text;
    for (char &c : title)
        if (c == '\t')
            c = ' ';
    title += SCREEN_Settings.subtitle;
    if (title.size() > limit)
        title.resize(limit);
    return title;
}

// ---- Capabilities ----------------------------------------------------------------

void SCREEN_IdentifyReply(uint8_t *reply)
{
    uint8_t *d = reply + 2;
    // Offsets that are not set below are sent as 0. This also ends the name, which is copied
    // without its terminator.
    std::memset(d, 0, SCREEN_CAPABILITY_SIZE + SCREEN_LEAD_TABLE_SIZE);
    const ScreenFontMetrics &m = SCREEN_Metrics;
    const ScreenSettings &s = SCREEN_Settings;
    // A configured size wins over the computed one. With a setting of 0 the small font's width or
    // height is a divisor, so SCREEN_Metrics must be filled in before this runs.
    uint32_t columns = s.screenColumns ? s.screenColumns : m.screenWidth / m.small.width;
    uint32_t lines = s.screenLines ? s.screenLines : m.screenHeight / m.small.height;
    d[CAP_TYPE] = ' ';
    d[CAP_VERSION] = SCREEN_PROTOCOL_VERSION;
    d[CAP_FIXED_136] = 136;
    std::memcpy(d + CAP_NAME, "Windows Screen", sizeof "Windows Screen" - 1);
    // The size is sent twice with different caps: 300 columns go out as 254 in the byte field and
    // as 300 in the 16-bit field, which stops at 1000.
    d[CAP_COLUMNS] = uint8_t(std::min<uint32_t>(columns, 254));
    d[CAP_LINES] = uint8_t(std::min<uint32_t>(lines, 254));
    d[CAP_CELL_WIDTH] = uint8_t(m.medium.width);
    d[CAP_CELL_HEIGHT] = uint8_t(m.medium.height);
    d[CAP_FIXED_20] = 20;
    HOST_PutU16(d + CAP_COLUMNS16, uint16_t(std::min<uint32_t>(columns, 1000)));
    HOST_PutU16(d + CAP_LINES16, uint16_t(std::min<uint32_t>(lines, 1000)));
    // Widths up to 8 are sent unhalved: 8 stays 8, while 10 becomes 5.
    uint8_t half = uint8_t(m.medium.width > 8 ? m.medium.width / 2 : m.medium.width);
    d[CAP_HALF_WIDTH_A] = half;
    d[CAP_HALF_WIDTH_B] = half;
    d[CAP_FIXED_1_A] = 1;
    d[CAP_CELL_HEIGHT_B] = uint8_t(m.medium.height);
    d[CAP_FIXED_2] = 2;
    d[CAP_FIXED_64] = 64;
    d[CAP_MDI] = s.mdi ? 1 : 0;
    d[CAP_FEATURES] = kFeatureBits;
    d[CAP_FIXED_1_B] = 1;
    d[CAP_SMALL] = uint8_t(m.small.width);
    d[CAP_SMALL + 1] = uint8_t(m.small.height);
    d[CAP_LARGE] = uint8_t(m.large.width);
    d[CAP_LARGE + 1] = uint8_t(m.large.height);
    HOST_PutU16(d + CAP_FULL_WIDTH, uint16_t(m.screenWidth));
    HOST_PutU16(d + CAP_FULL_HEIGHT, uint16_t(m.screenHeight));
    size_t at = CAP_COLOURS;
    for (int entry : kPaletteForCapabilities) {
        uint32_t colour = s.palette[size_t(entry)].colour;
        d[at++] = uint8_t(colour >> 16); // blue
        d[at++] = uint8_t(colour >> 8);  // green
        d[at++] = uint8_t(colour);       // red
    }
    uint8_t *lead = d + SCREEN_CAPABILITY_SIZE;
    for (int c = 0; c < 256; ++c)
        lead[c] = SCREEN_IsLeadByte(s.charset, c) ? 1 : 0;
    uint8_t *language = lead + SCREEN_LEAD_TABLE_SIZE;
    // The language lies beyond the cleared range, so its terminating zero is copied along with it.
    std::memcpy(language, s.language.c_str(), s.language.size() + 1);
    // The length leaves out its own two bytes but counts the language's terminating zero, hence
    // the 1.
    HOST_PutU16(reply, uint16_t(SCREEN_CAPABILITY_SIZE + SCREEN_LEAD_TABLE_SIZE + 1 + s.language.size()));
}

// ---- Driver entry ---------------------------------------------------------------

void SCREEN_DriverEntry(uint8_t *message, uint8_t *reply, uint64_t *, DriverEntry *)
{
    uint8_t saved = HOST_CoreWaiting;
    // The value 2 marks a running packet. It doubles as a check: if it has changed when the
    // interpreter returns, the dispatch error box is shown.
    HOST_CoreWaiting = 2;
    // What window procedures raise while the packet runs waits in the ring:
    // the reply buffer the core's input intake writes into is in use.
    ScreenQueueMode mode = SCREEN_Ring.mode;
    SCREEN_Ring.mode = ScreenQueueMode::Queue;
    SCREEN_InterpretDisplay(message, reply);
    // Events queued meanwhile switch the ring to Flush; with none waiting, the mode from before
    // the packet comes back.
    SCREEN_Ring.mode = SCREEN_QueuedEvents() ? ScreenQueueMode::Flush : mode;
    if (HOST_CoreWaiting != 2 && backend->messageBox)
        backend->messageBox(kDispatchErrorBox, "Fatal Dispatch Error #463", SCREEN_Settings.title.c_str());
    HOST_CoreWaiting = saved;
}

void SCREEN_Incompatible()
{
    // The text goes to a box if the backend has one, else to the console. The drivers are shut
    // down before the process ends with exit code 2.
    if (backend->messageBox)
        backend->messageBox(kDispatchErrorBox, SCREEN_INCOMPATIBLE_TEXT, SCREEN_Settings.title.c_str());
    else
        HOST_AttachConsolePrint(SCREEN_INCOMPATIBLE_TEXT);
    HOST_ExitDrivers(0);
    HOST_Exit(2);
}

// Rounds a window length to whole cells plus the fixed extras, with half a cell rounding up.
// Length 205, extras 5 and cell 16 give 200 + 8 = 208, so 13 cells and a result of 213.
int SCREEN_SnapLength(int length, int extras, int cell)
{
    if (cell <= 0)
        return length;
    int content = length - extras + cell / 2;
    // Division rounds down for negative content too; the clamp below then turns it into no cells,
    // leaving just the extras.
    int cells = content >= 0 ? content / cell : -((-content + cell - 1) / cell);
    return extras + cell * std::max(cells, 0);
}

namespace {

std::atomic<bool> g_windowRecordsMade{false};

std::array<ScreenWinRecord, SCREEN_WINDOW_RECORDS> &MakeWindowRecords()
{
    // The array is built on first use, and the flag tells Reset that it exists.
    static std::array<ScreenWinRecord, SCREEN_WINDOW_RECORDS> records;
    g_windowRecordsMade.store(true, std::memory_order_release);
    return records;
}

} // namespace

std::array<ScreenWinRecord, SCREEN_WINDOW_RECORDS> &ScreenWindowTable::Records()
{
    static std::array<ScreenWinRecord, SCREEN_WINDOW_RECORDS> &records = MakeWindowRecords();
    return records;
}

void ScreenWindowTable::Reset()
{
    // Without the flag test, a reset before first use would build the whole array just to clear
    // it.
    if (g_windowRecordsMade.load(std::memory_order_acquire))
        Records() = {};
}

// Clears the state of a session. The installed backend, the font metrics, SCREEN_Gui and the two
// hooks are not assigned here and have to be set by whoever installs them.
void SCREEN_ResetDriver()
{
    SCREEN_Windows.Reset();
    SCREEN_Ring = ScreenEventRing{};
    SCREEN_Pending = ScreenPendingWork{};
    SCREEN_BoxOwner = 0;
    SCREEN_AnswerWanted = false;
    SCREEN_RefusedPackets = 0;
    SCREEN_SelectionMode = false;
    SCREEN_DisplayCharOptions = 0;
    SCREEN_StatusBar = ScreenStatusBar{};
    SCREEN_ResetReader();
}

// ---- Pending work ----------------------------------------------------------------

bool SCREEN_WorkPending()
{
    const ScreenPendingWork &p = SCREEN_Pending;
    // Each condition has its counterpart in SCREEN_RunPendingWork. Work added there needs a test
    // here too, or the loop is not told about it.
    return p.modalKind != 0 || p.screenSize || p.statusShown || p.focusCommandLine || p.hasDeferredMessage ||
           p.dragPending || p.editSendWindow != 0 || SCREEN_Ring.read != SCREEN_Ring.write;
}

void SCREEN_RunPendingWork()
{
    ScreenPendingWork &p = SCREEN_Pending;
    // While HOST_CoreWaiting is 0 the events stay in the ring and SCREEN_WorkPending goes on
    // reporting them. Direct mode is set before the flush.
    if (SCREEN_Ring.read != SCREEN_Ring.write && HOST_CoreWaiting != 0) {
        SCREEN_Ring.mode = ScreenQueueMode::Direct;
        SCREEN_FlushEventQueue();
    }
    if (p.statusShown) {
        p.statusShown = false;
        SCREEN_PostEventCode(SCREEN_EV_STATUS_SHOWN);
    }
    if (p.dragPending) {
        // The drag's own loop runs here, outside the packet's interpreter;
        // what the windows post meanwhile reaches the core as input.
        p.dragPending = false;
        // The text is moved out first, so a packet that notes a new drag during the drag's own
        // loop does not change the string in use.
        std::string text = std::move(p.dragText);
        p.dragText.clear();
        if (backend->startTextDrag)
            backend->startTextDrag(p.dragKind, text);
    }
    // A pending dialog goes first: the work in this block keeps its flags and waits for a pass
    // without one.
    if (p.modalKind == 0) {
        if (p.screenSize) {
            p.screenSize = false;
            if (backend->reportScreenSize)
                backend->reportScreenSize();
        }
        if (p.hasDeferredMessage) {
            p.hasDeferredMessage = false;
            SCREEN_PostMessageText(p.deferredMessage);
        }
        if (p.editSendWindow != 0) {
            // The field holds the window number plus one, so that 0 can mean no request: window 0
            // is stored as 1.
            const int window = p.editSendWindow - 1;
            p.editSendWindow = 0;
            if (backend->sendEditText)
                backend->sendEditText(window);
        }
        if (p.focusCommandLine && backend->setCommandLine)
            backend->setCommandLine(nullptr, nullptr, -1, true, -1);
        p.focusCommandLine = false;
        return;
    }
    int kind = p.modalKind;
    // Cleared before the dialog opens, so a nested pass of the loop does not open it a second
    // time.
    p.modalKind = 0;
    switch (kind) {
    case 3:
    case 6:
    case 7:
    case 9: {
        const std::string &title = p.modalTitle.empty() ? SCREEN_Settings.title : p.modalTitle;
        const int boxKind = kind | (p.modalHelp ? SCREEN_BOX_HELP : 0);
        int answer = backend->messageBox ? backend->messageBox(boxKind, p.modalText.c_str(), title.c_str()) : 1;
        // Kinds 7 and 9 report 1 whatever button was pressed. The answer travels as a single byte.
        if (kind == 7 || kind == 9)
            answer = 1;
        SCREEN_PostModalResult(kind, std::string(1, char(answer)));
        return;
    }
    case 1:
    case 2:
    case 4:
    case 8:
    case 11:
    case 18: {
        std::string result;
        ScreenDialogPath place = SCREEN_SplitDialogPath(p.modalPath, PLAT_CurrentDirectory());
        // Kind 4 stands apart: without a chooser nothing is posted for it, while the other kinds
        // post an empty result.
        bool post = backend->runChooser
                        ? backend->runChooser(kind, place, p.modalTitle, p.modalExtension, p.modalByte, &result)
                        : kind != 4; // without a chooser: cancelled
        // The answer holds at most 255 bytes of text: a longer path is not
        // cut to another file's name but refused, and the dialog cancelled.
        if (post && kind != 4 && result.size() > SCREEN_DIALOG_TEXT_MAX) {
            if (backend->messageBox)
                backend->messageBox(7, "The chosen path is too long (at most 255 characters).",
                                    SCREEN_Settings.title.c_str());
            result.clear();
        }
        if (post)
            SCREEN_PostModalResult(kind, result);
        if (kind != 4 && backend->setCommandLine)
            backend->setCommandLine(nullptr, nullptr, -1, true, -1);
        return;
    }
    case 5: {
        // The system printer's dialog; without one: cancelled.
        std::string answer(1, '\0');
        if (backend->runPrintDialog)
            backend->runPrintDialog(p.modalByte, &answer);
        SCREEN_PostModalResult(kind, answer);
        return;
    }
    case 10: {
        // Empty on success, else the failure text with the result code.
        int result = backend->requestScreenshot
                         ? backend->requestScreenshot(p.modalWindow, p.modalPath, p.modalExtension, p.modalAsk != 0)
                         : SCREEN_SHOT_NO_CAPTURE;
        SCREEN_PostModalResult(kind, result == SCREEN_SHOT_DONE
                                         ? std::string()
                                         : "Failed to save screenshot to file [error:" + std::to_string(result) + "]");
        return;
    }
    default:
        return; // kinds without a result (12 to 17 ...)
    }
}

ScreenPollSlices SCREEN_SlicePollWait(uint32_t timeoutMs)
{
    constexpr uint32_t kMaxPollPeriod = 100;
    uint32_t period = std::min(timeoutMs, kMaxPollPeriod);
    // A timeout of 0 gives one full period of 100 ms. Otherwise the remainder is dropped: 250
    // gives two periods of 100, and 40 gives one of 40.
    if (period == 0)
        return {kMaxPollPeriod, 1};
    return {period, std::max<uint32_t>(1, timeoutMs / period)};
}

ScreenDialogPath SCREEN_SplitDialogPath(const std::string &path, const std::string &currentDirectory)
{
    ScreenDialogPath place;
    size_t cut = path.find_last_of("/\\:");
    if (cut == std::string::npos) {
        place.directory = currentDirectory;
        place.file = path;
        return place;
    }
    // The separator stays with the directory, so a path ending in one has an empty file name, and
    // "C:a.txt" splits into "C:" and "a.txt".
    std::string directory = path.substr(0, cut + 1);
    place.file = path.substr(cut + 1);
    bool absolute = directory[0] == '/' || directory[0] == '\\' || (directory.size() > 1 && directory[1] == ':');
    if (absolute) {
        place.directory = directory;
    } else {
        // A relative directory is hung below the current one: "sub/a.txt" in "/home" gives
        // "/home/sub/" and "a.txt".
        place.directory = currentDirectory;
        if (!place.directory.empty() && place.directory.back() != '/')
            place.directory += '/';
        place.directory += directory;
    }
    return place;
}
