// A host that core tests run against: a fake clock, a recording operating
// system driver (row 0), an in-memory file system driver (row 3), a recording
// screen driver (row 4) and a null sound driver (row 7).
//
// Construct one FakeHost per test: it installs itself as the host and resets
// the core's loop state. Post input with PostEvent; it reaches the core the
// way the real host posts it, while the core waits in its message loop.
// Run the core with Start() and Step(n). The quit path throws FakeHostExit.
#pragma once

#include "help/gen/help_writer.h"
#include "help/help.h"
#include "host/screen/reader/display_reader.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fakehost {

// Driver rows of the built-in table.
enum Row : uint8_t {
    ROW_OS = 0,
    ROW_FILE = 3,
    ROW_SCREEN = 4,
    ROW_SOUND = 7,
};

// Thrown by the quit path instead of ending the process.
struct FakeHostExit {
    int code;
};

// One request as a driver received it.
struct Request {
    uint8_t row;
    uint8_t code;
    std::vector<uint8_t> payload;
};

class FakeHost {
public:
    FakeHost();
    ~FakeHost();
    FakeHost(const FakeHost &) = delete;
    FakeHost &operator=(const FakeHost &) = delete;

    // The one host installed now.
    static FakeHost &Current();

    // --- Running the core ---
    // Core start-up up to the loop (MAIN_Start).
    void Start();
    // n guarded loop steps (MAIN_RunStep).
    void Step(int n = 1);

    // --- Clock ---
    uint32_t now = 1000;         // ms since the tick base
    uint32_t threadCpuMs = 0;    // CPU time of the calling thread
    uint64_t micros = 0;         // monotonic microseconds
    void Advance(uint32_t ms) { now += ms; micros += uint64_t(ms) * 1000; }

    // --- Operating system driver (row 0) ---
    uint8_t typeChar = 'W';
    uint8_t hostVersion = 20;
    std::string driverTypes = "W01FS\x01\x02\x03";
    std::vector<std::string> scriptArgs;     // answer to code 10
    std::map<std::string, std::string> env;  // answer to code 11
    std::vector<uint32_t> startupStates;     // every code 38 received
    // Answer to code 6, the calendar time: Unix seconds, the local offset
    // east of UTC in seconds (standard time), daylight saving (adds an hour).
    int64_t unixTime = 1767225600; // 2026-01-01 00:00:00 UTC
    int32_t zoneOffset = 0;
    bool daylightSaving = false;

    // --- File system driver (row 3) ---
    std::string workingDir = "/work";
    std::string systemDir = "/sys";
    std::string tempDir = "/tmp";
    std::string configAndStartup = "config.kv7,";
    std::map<std::string, std::string> files;
    std::set<std::string> dirs = {"/work", "/sys", "/tmp"};
    // Files the access request (67) refuses writing.
    std::set<std::string> readOnlyFiles;
    int openFiles = 0;
    // Replace requests (29) that succeeded.
    int replacements = 0;
    // The help archive: files[path] when there is one, else the fixture
    // archive in the help directory (systemDir + "/pdf") unless cleared.
    bool helpArchive = true;
    // Block transfers (26 and 27) the file driver served, and their bytes.
    int blockReads = 0;
    int blockWrites = 0;
    std::vector<std::pair<uint64_t, uint32_t>> blockWriteLog; // position, count
    // Copy requests (31) between two open files that the driver served.
    int copyRequests = 0;
    // Set: the driver answers copy requests as an unknown code.
    bool noCopyRequest = false;
    // Fault injection: the nth request (1-based) of the code fails with a
    // physical error; seen counts the requests of the code so far.
    struct FileFault {
        uint8_t code = 0;
        int nth = 0;
        int seen = 0;
    } fileFault;
    // Offered every file request first; answers it when it returns true.
    std::function<bool(uint8_t code, const std::vector<uint8_t> &payload, uint8_t *reply)> fileHook;

    // --- Screen driver (row 4) ---
    std::vector<uint8_t> capabilityReply;  // answer to the capability query
    std::vector<std::vector<uint8_t>> displayPackets;  // ops of every packet
    // Event words the next display packet's reply carries.
    std::vector<uint16_t> replyEvents;
    // Event words every display packet's reply carries.
    std::vector<uint16_t> replyEventsEach;
    // The recording screen driver: every display packet goes through the
    // display-protocol reader, which keeps the windows' cell grids; packets
    // it cannot read leave their error here.
    screen::DisplayReader screenReader;
    std::vector<std::string> screenErrors;
    // The host's windows, front first, as opened (op 30) and closed (op '#')
    // by the core; the window-order request ('+') is answered with event
    // 0x6210 listing them with windowPixels (x, y; 0, 0 when not set).
    std::vector<int> hostOrder;
    std::map<int, std::pair<int, int>> windowPixels;
    // Texts the core put on the clipboard (op '.').
    std::vector<std::string> clipboard;

    // --- Other drivers ---
    // Offered the requests to rows without a driver of their own; fills the
    // reply data and returns true to answer.
    std::function<bool(uint8_t row, uint8_t code, const std::vector<uint8_t> &payload, std::vector<uint8_t> &data)>
        driverAnswers;

    // --- Input ---
    // Queues an event (words) for the core; it is posted during the core's
    // next wait in the message loop.
    void PostEvent(const std::vector<uint16_t> &words);
    // The same for a message from outside the process (a remote driver).
    void PostRemoteEvent(const std::vector<uint16_t> &words);
    // Pending posts not yet delivered.
    size_t PendingPosts() const { return posts_.size(); }

    // --- What was asked ---
    std::vector<Request> requests;          // every request in order
    std::vector<uint32_t> waits;            // every blocking wait's time-out
    int polls = 0;                          // non-blocking passes
    uint32_t pollAdvance = 0;               // ms the clock moves per poll
    int Count(uint8_t row) const;
    int Count(uint8_t row, uint8_t code) const;
    void ClearRecords();

    // Dispatcher and services (public for the service table's thunks).
    void Dispatch(uint8_t *request, uint8_t *reply);
    void MessageLoopWait(uint32_t ms);
    void MessageLoopPoll();

private:
    void OsDriver(uint8_t code, const std::vector<uint8_t> &payload, uint8_t *reply);
    void FileDriver(uint8_t code, const std::vector<uint8_t> &payload, uint8_t *reply);
    void ScreenDriver(uint8_t code, const std::vector<uint8_t> &payload, uint8_t *reply);
    void DeliverPosts();
    static bool OpenHelpFile(const char *path, HelpSource *out);
    static FakeHost *g_currentHelpHost;

    void TrackWindows(const screen::ReadResult &read);

    struct Post {
        std::vector<uint16_t> words;
        bool remote;
    };
    std::deque<Post> posts_;
    std::map<uint32_t, std::string> handles_;
    std::map<uint32_t, uint64_t> positions_;
    // The directory scan (51, 53, 52): names and directory flags, the next one.
    std::vector<std::pair<std::string, bool>> scan_;
    size_t scanNext_ = 0;
    uint32_t nextHandle_ = 1;
};

// The fixture help archive and what it is built from.
HelpWriterInput FixtureArchiveInput();
const std::shared_ptr<const std::string> &FixtureArchive();

// The pending words of the core's event queue, oldest first.
std::vector<uint16_t> PendingWords();

// Text of a request's payload up to its terminator.
std::string PayloadText(const Request &request, size_t offset = 0);

} // namespace fakehost
