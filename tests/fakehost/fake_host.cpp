// The fake host: drivers that record what the core asks and answer from
// fields a test sets.
#include "tests/fakehost/fake_host.h"

#include <ctime>
#include <fnmatch.h>

#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/hooks.h"
#include "core/interp/host.h"
#include "core/interp/main.h"
#include "core/interp/mem.h"
#include "core/windows/win.h"
#include "remote/core_hooks.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <ctime>

namespace fakehost {

namespace {

// The one live host. The service functions below are plain functions without an object, so they
// reach the host's fields through this pointer; the constructor sets it and the destructor clears
// it.
FakeHost *g_current = nullptr;

// File driver error bits.
constexpr uint16_t kErrNotFound = 32;
constexpr uint16_t kErrPhysical = 8;
// Mode bits of an open request: create a missing file, empty it, fail when
// it exists (with create).
constexpr uint16_t kModeCreate = 0x0400;
constexpr uint16_t kModeTruncate = 0x1000;
constexpr uint16_t kModeNew = 0x2000;
constexpr uint16_t kErrExists = 64;
// Answer to a write-access check on a path listed in readOnlyFiles.
constexpr uint16_t kErrDenied = 4;

// Writes a reply {u16 length, data}.
void Reply(uint8_t *reply, const std::vector<uint8_t> &data)
{
    // The length counts the data but not its own two bytes, and it is cut to 16 bits. Empty data
    // gives a bare length of 0.
    HOST_PutU16(reply, uint16_t(data.size()));
    if (!data.empty())
        std::memcpy(reply + 2, data.data(), data.size());
}

// A file driver reply {u16 length, u16 error, rest}.
void FileReply(uint8_t *reply, uint16_t error, const std::vector<uint8_t> &rest = {})
{
    // The error word is part of the counted data: a reply with an error and no rest has length 2,
    // and four bytes of rest make it 6.
    std::vector<uint8_t> data(2);
    HOST_PutU16(data.data(), error);
    data.insert(data.end(), rest.begin(), rest.end());
    Reply(reply, data);
}

// The closing zero is part of the result, so several texts can be put one after the other and
// still be told apart.
std::vector<uint8_t> TextBytes(const std::string &text)
{
    std::vector<uint8_t> v(text.begin(), text.end());
    v.push_back(0);
    return v;
}

void Dispatch(uint8_t *request, uint8_t *reply) { g_current->Dispatch(request, reply); }
uint32_t GetTicks() { return g_current->now; }
void StartTickBase() {}
uint64_t GetMicroseconds() { return g_current->micros; }
// Time here is simulated: a sleep moves the host's clock through Advance and does not block the
// test.
void Sleep(uint32_t ms) { g_current->Advance(ms); }
// The check keeps a negative wait from turning into a huge unsigned step of the clock.
void WaitMicroseconds(int64_t us) { if (us > 0) g_current->micros += uint64_t(us); }
void MessageLoopWait(uint32_t ms) { g_current->MessageLoopWait(ms); }
void MessageLoopPoll() { g_current->MessageLoopPoll(); }
// Leaves the core by an exception that carries the exit code, so the test process goes on and the
// test can catch it.
void QuitMessageLoop(int code) { throw FakeHostExit{code}; }
uint32_t ThreadCpuTimeMs() { return g_current->threadCpuMs; }

// The table the constructor installs. Entries that are nullptr are services this host does not
// offer.
const HostServices kServices = {
    .dispatchRequest = Dispatch,
    .getTicks = GetTicks,
    .startTickBase = StartTickBase,
    .getMicroseconds = GetMicroseconds,
    .sleep = Sleep,
    .waitMicroseconds = WaitMicroseconds,
    .messageLoopWait = MessageLoopWait,
    .messageLoopPoll = MessageLoopPoll,
    .runPendingModalRequest = nullptr,
    .startInputTimer = nullptr,
    .guiInputQueued = nullptr,
    .quitMessageLoop = QuitMessageLoop,
    .warningBox = nullptr,
    .memoryUsagePermille = nullptr,
    .consoleLine = nullptr,
    .unattended = nullptr,
    .waitServerSockets = nullptr,
    .serverListening = nullptr,
    .usableProcessors = nullptr,
    .threadCpuTimeMs = ThreadCpuTimeMs,
};

} // namespace

// Copies the queue without its first two words. The count includes those two, so a count of 5
// gives words 2, 3 and 4; it must be at least 2.
std::vector<uint16_t> PendingWords()
{
    const EventQueue &q = WIN_EventQueue;
    return std::vector<uint16_t>(q.words + 2, q.words + q.count);
}

// Reads from the offset up to a zero or the end of the payload, whichever comes first; an offset
// past the end gives an empty text. For a second text, callers pass the first one's size plus 1 to
// step over its zero.
std::string PayloadText(const Request &request, size_t offset)
{
    std::string text;
    for (size_t i = offset; i < request.payload.size() && request.payload[i] != 0; ++i)
        text.push_back(char(request.payload[i]));
    return text;
}

// Puts the core's global state back to a fresh start, so that tests in one process do not see each
// other's leftovers. One host may live at a time, since core and services share a single
// g_current.
FakeHost::FakeHost()
{
    assert(g_current == nullptr);
    g_current = this;
    capabilityReply.assign(128, 0);
    capabilityReply[0] = 'S';
    // ScreenDriver takes this byte as the screen reader's version when the core asks for the
    // capabilities.
    capabilityReply[1] = 90;
    capabilityReply[64] = 80;
    capabilityReply[65] = 25;
    capabilityReply[66] = 8;
    capabilityReply[67] = 16;
    // Installed after g_current is set and before the resets below, so a service called during a
    // reset already finds this host.
    HOST_InstallServices(&kServices);
    REMOTE_InstallCoreHooks();
    HOST_CoreWaiting = 0;
    MAIN_ResetState();
    MEM_TempFreeAll();
    WIN_ClearEventQueue();
    MSG_Clear();
    g_currentHelpHost = this;
    // An archive left open is closed before the opener changes, so the next lookup opens through
    // this host.
    HELP_CloseArchive();
    HELP_SetDirectory("");
    HELP_SetOpener(OpenHelpFile);
}

FakeHost::~FakeHost()
{
    // The archive's stream is closed through this host's file driver.
    HELP_CloseArchive();
    HELP_SetOpener(nullptr);
    // The services go before g_current is cleared, because each of them dereferences that pointer.
    HOST_InstallServices(nullptr);
    CORE_InstallHooks(nullptr);
    g_currentHelpHost = nullptr;
    g_current = nullptr;
}

// Valid only between a host's construction and its destruction.
FakeHost &FakeHost::Current()
{
    return *g_current;
}

// Separate from construction: whatever the start-up asks for, such as files, environment or script
// arguments, must be set on the host before this call.
void FakeHost::Start()
{
    DEVMOD_NumberPrompts();
    MEM_TempTableInit();
    MAIN_Start();
}

void FakeHost::Step(int n)
{
    for (int i = 0; i < n; ++i)
        MAIN_RunStep();
}

// Only queues the words. DeliverPosts hands them over later, when the core waits or polls.
void FakeHost::PostEvent(const std::vector<uint16_t> &words)
{
    posts_.push_back(Post{words, false});
}

// Shares the queue with PostEvent, so local and remote events reach the core in the order they
// were posted; the flag only selects the entry point.
void FakeHost::PostRemoteEvent(const std::vector<uint16_t> &words)
{
    posts_.push_back(Post{words, true});
}

int FakeHost::Count(uint8_t row) const
{
    int n = 0;
    for (const auto &r : requests)
        n += r.row == row;
    return n;
}

int FakeHost::Count(uint8_t row, uint8_t code) const
{
    int n = 0;
    for (const auto &r : requests)
        n += r.row == row && r.code == code;
    return n;
}

// Clears the logs of requests, waits, polls, display packets and start-up states. The files, open
// handles, file counters, clipboard and screenErrors stay as they are.
void FakeHost::ClearRecords()
{
    requests.clear();
    waits.clear();
    polls = 0;
    displayPackets.clear();
    startupStates.clear();
}

// Entry point for every request of the core: it records the request, then passes it to the driver
// of its row. A request is {u16 length, u8 row, u8 code, payload}, and the length counts row and
// code too: length 5 means a payload of 3 bytes, at offsets 4 to 6.
void FakeHost::Dispatch(uint8_t *request, uint8_t *reply)
{
    uint16_t length = HOST_GetU16(request);
    // Row, code and payload are copied out now, because the rewrite below overwrites the row byte.
    Request r{request[2], request[3], {}};
    if (length >= 2)
        r.payload.assign(request + 4, request + 2 + length);
    // The real dispatcher hands the driver the message one byte further on,
    // rewritten in place; do the same so the core never relies on its header.
    HOST_PutU16(request + 1, uint16_t(length - 1));
    requests.push_back(r);
    // Length 0 is the default answer, so a driver that writes nothing still leaves a valid, empty
    // reply.
    HOST_PutU16(reply, 0);
    switch (r.row) {
    case ROW_OS:
        OsDriver(r.code, r.payload, reply);
        break;
    case ROW_FILE:
        FileDriver(r.code, r.payload, reply);
        break;
    case ROW_SCREEN:
        ScreenDriver(r.code, r.payload, reply);
        break;
    default:
        // Null drivers (sound and the rest) answer with length 0 unless the
        // test answers for them.
        if (driverAnswers) {
            std::vector<uint8_t> data;
            if (driverAnswers(r.row, r.code, r.payload, data))
                Reply(reply, data);
        }
        break;
    }
}

// Codes without a case here go to the test's driverAnswers; if that is unset or declines, the
// reply keeps length 0.
void FakeHost::OsDriver(uint8_t code, const std::vector<uint8_t> &payload, uint8_t *reply)
{
    switch (code) {
    case 3: {
        // The driver types follow a zero-filled head of fixed size and end with a zero.
        std::vector<uint8_t> data(HOST_IDENTIFY_TYPES_OFFSET, 0);
        data[0] = typeChar;
        data[1] = hostVersion;
        for (char c : driverTypes)
            data.push_back(uint8_t(c));
        data.push_back(0);
        Reply(reply, data);
        break;
    }
    case 10: {
        // The count comes first, then each argument with its zero: "a" and "bc" give 2, 0, 'a', 0,
        // 'b', 'c', 0.
        std::vector<uint8_t> data(2);
        HOST_PutU16(data.data(), uint16_t(scriptArgs.size()));
        for (const auto &a : scriptArgs) {
            auto t = TextBytes(a);
            data.insert(data.end(), t.begin(), t.end());
        }
        Reply(reply, data);
        break;
    }
    case 11: {
        std::string name(payload.begin(), payload.end());
        // Cuts the name at its first zero; a terminator kept in the string would make the lookup
        // in env fail.
        name = name.c_str();
        auto it = env.find(name);
        // The value goes out without a closing zero, so an unset variable and an empty one both
        // answer with length 0.
        Reply(reply, it == env.end() ? std::vector<uint8_t>{} : std::vector<uint8_t>(it->second.begin(), it->second.end()));
        break;
    }
    case 6: {
        // The layout of the operating-system driver's time reply; the
        // fields are those of local time, the year in full. A test's own
        // answer comes first.
        std::vector<uint8_t> data;
        if (driverAnswers && driverAnswers(ROW_OS, code, payload, data)) {
            Reply(reply, data);
            break;
        }
        data.assign(58, 0);
        // The offsets are added first and the sum is split as if it were UTC, so the test
        // machine's own time zone has no influence. With unixTime 0, zoneOffset 3600 and daylight
        // saving on, local is 7200 and the hour field reads 2.
        const int64_t local = unixTime + zoneOffset + (daylightSaving ? 3600 : 0);
        std::time_t when = std::time_t(local);
        std::tm t{};
        gmtime_r(&when, &t);
        // The seconds stay in UTC and are split: the low 32 bits here, the next 16 bits at offset
        // 54.
        HOST_PutU32(data.data(), uint32_t(uint64_t(unixTime)));
        const int fields[] = {t.tm_sec,  t.tm_min,  t.tm_hour, t.tm_mday, t.tm_mon,
                              t.tm_year + 1900, t.tm_wday, t.tm_yday, daylightSaving ? 1 : 0};
        // Nine words fill offsets 4 to 21; the bytes from there to offset 50 stay zero.
        for (size_t i = 0; i < 9; ++i)
            HOST_PutU16(data.data() + 4 + 2 * i, uint16_t(fields[i]));
        // The sign is turned round: a zone one hour ahead of UTC is sent as -3600, without the
        // daylight saving hour.
        HOST_PutU32(data.data() + 50, uint32_t(-zoneOffset));
        HOST_PutU16(data.data() + 54, uint16_t(uint64_t(unixTime) >> 32));
        Reply(reply, data);
        break;
    }
    case 38:
        if (payload.size() >= 4)
            startupStates.push_back(HOST_GetU32(payload.data()));
        break;
    case 0x23: {
        // Display packets go on to the screen driver; the reply carries the
        // event words the test queued for it.
        ScreenDriver(code, payload, reply);
        std::vector<uint8_t> data;
        // Events in replyEvents go out once, while those in replyEventsEach are added to every
        // such reply. ScreenDriver has to run before this, since a packet can itself queue events
        // that belong in its own reply.
        replyEvents.insert(replyEvents.end(), replyEventsEach.begin(), replyEventsEach.end());
        for (uint16_t w : replyEvents) {
            data.push_back(uint8_t(w));
            data.push_back(uint8_t(w >> 8));
        }
        replyEvents.clear();
        Reply(reply, data);
        break;
    }
    default:
        if (driverAnswers) {
            std::vector<uint8_t> data;
            if (driverAnswers(ROW_OS, code, payload, data))
                Reply(reply, data);
        }
        break;
    }
}

// Serves the file requests from the maps files and dirs in memory. An injected fault comes first,
// then the test's fileHook, which returns true when it has written the reply itself, and last the
// built-in answers.
void FakeHost::FileDriver(uint8_t code, const std::vector<uint8_t> &payload, uint8_t *reply)
{
    Request r{ROW_FILE, code, payload};
    // Only requests with the fault's code are counted, and only the nth one fails: with nth 2 the
    // first passes, the second gets the physical error and the third passes again. The failed
    // request changes no file.
    if (fileFault.code == code && ++fileFault.seen == fileFault.nth) {
        FileReply(reply, kErrPhysical);
        return;
    }
    if (fileHook && fileHook(code, payload, reply))
        return;
    auto dirReply = [&](const std::string &text) { FileReply(reply, 0, TextBytes(text)); };
    switch (code) {
    case 3: {
        std::vector<uint8_t> data(71, 0);
        data[1] = 25;  // file driver version
        data[64] = 0;  // host kind: LF line ends, no drive letters
        data[65] = '/';
        data[70] = 0;  // case-sensitive names
        Reply(reply, data);
        break;
    }
    case 48: dirReply(workingDir); break;
    case 49: dirReply(systemDir); break;
    case 50: dirReply(tempDir); break;
    case 59: dirReply(configAndStartup); break;
    case 24: {
        if (payload.size() < 3) {
            FileReply(reply, kErrPhysical);
            break;
        }
        uint16_t mode = HOST_GetU16(payload.data());
        std::string path = PayloadText(r, 2);
        // A missing file is made only with the create bit, and a directory of that name answers
        // 128 either way. For an existing file, create with new fails before the truncate bit is
        // looked at, so the content survives; create alone opens it unchanged.
        if (!files.count(path)) {
            if ((mode & kModeCreate) == 0 || dirs.count(path)) {
                FileReply(reply, dirs.count(path) ? 128 : kErrNotFound);
                break;
            }
            files[path] = "";
        } else if ((mode & (kModeCreate | kModeNew)) == (kModeCreate | kModeNew)) {
            FileReply(reply, kErrExists);
            break;
        } else if (mode & kModeTruncate) {
            files[path].clear();
        }
        uint32_t handle = nextHandle_++;
        // A handle stands for a path, not for a copy of the content: two handles on one file see
        // each other's writes but keep separate positions.
        handles_[handle] = path;
        positions_[handle] = 0;
        ++openFiles;
        std::vector<uint8_t> rest(20, 0);
        HOST_PutU32(rest.data(), handle);
        HOST_PutU32(rest.data() + 4, uint32_t(files[path].size()));
        FileReply(reply, 0, rest);
        break;
    }
    case 25: {
        uint32_t handle = payload.size() >= 6 ? HOST_GetU32(payload.data() + 2) : 0;
        positions_.erase(handle);
        // An unknown or already closed handle is an error and leaves openFiles alone, so that
        // count matches the handles still open.
        if (handles_.erase(handle) == 0) {
            FileReply(reply, kErrPhysical);
            break;
        }
        --openFiles;
        FileReply(reply, 0, std::vector<uint8_t>(20, 0));
        break;
    }
    case 51: {
        // {directory, pattern}: the files and directories right inside the
        // directory whose names match the pattern, sorted.
        std::string dir = PayloadText(r);
        std::string pattern = PayloadText(r, dir.size() + 1);
        if (!dirs.count(dir)) {
            FileReply(reply, kErrNotFound);
            break;
        }
        // There is one scan per host: a new search drops the results of the one before.
        scan_.clear();
        scanNext_ = 0;
        // The root already ends in a slash: "/" stays as it is, while "/a" becomes "/a/".
        const std::string prefix = dir == "/" ? dir : dir + "/";
        auto take = [&](const std::string &path, bool isDir) {
            if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
                return;
            std::string name = path.substr(prefix.size());
            // Only direct children pass: below "/a/", the path "/a/x" gives "x", but "/a/b/x"
            // gives "b/x" and is dropped for its slash. With flags 0 a star also matches names
            // that start with a dot.
            if (name.find('/') == std::string::npos && fnmatch(pattern.c_str(), name.c_str(), 0) == 0)
                scan_.emplace_back(name, isDir);
        };
        for (const auto &d : dirs)
            take(d, true);
        for (const auto &f : files)
            take(f.first, false);
        std::sort(scan_.begin(), scan_.end());
        FileReply(reply, 0);
        break;
    }
    case 52:
        scan_.clear();
        scanNext_ = 0;
        FileReply(reply, 0);
        break;
    case 53: {
        // {u16 most entries, u16 buffer size} -> {u16 count, entries of
        // {u8 name length + 3, u8 attributes (bit 0 directory), name}}.
        uint16_t most = payload.size() >= 2 ? HOST_GetU16(payload.data()) : 1;
        std::vector<uint8_t> rest(2, 0);
        uint16_t count = 0;
        // Goes on where the last request stopped, so a long listing can be fetched in pieces.
        for (; count < most && scanNext_ < scan_.size(); ++count, ++scanNext_) {
            const auto &e = scan_[scanNext_];
            // The length covers the whole entry: "ab" takes 5 bytes, namely length, attributes,
            // two letters and the zero.
            rest.push_back(uint8_t(e.first.size() + 3));
            rest.push_back(e.second ? 1 : 0);
            rest.insert(rest.end(), e.first.begin(), e.first.end());
            rest.push_back(0);
        }
        HOST_PutU16(rest.data(), count);
        // At the end of the scan the reply is just the error word 0, without even a count.
        if (count == 0)
            rest.clear();
        FileReply(reply, 0, rest);
        break;
    }
    case 66: {
        std::string path = PayloadText(r);
        std::vector<uint8_t> rest(20, 0);
        if (dirs.count(path)) {
            // A directory has 1 in the first word; a file leaves that at 0 and has its size in the
            // second.
            HOST_PutU32(rest.data(), 1);
        } else if (files.count(path)) {
            HOST_PutU32(rest.data() + 4, uint32_t(files[path].size()));
        } else {
            FileReply(reply, kErrNotFound);
            break;
        }
        FileReply(reply, 0, rest);
        break;
    }
    case 26:
    case 27: {
        // {u32 handle, u64 position (all ones: where the last ended), u32
        // count}; the data goes through the transfer pointer when it is set.
        auto it = payload.size() >= 16 ? handles_.find(HOST_GetU32(payload.data())) : handles_.end();
        if (it == handles_.end()) {
            FileReply(reply, kErrPhysical);
            break;
        }
        uint64_t pos = uint64_t(HOST_GetU32(payload.data() + 4)) | uint64_t(HOST_GetU32(payload.data() + 8)) << 32;
        // Reads and writes through a handle move the same position, so a read without a position
        // starts where the last write ended.
        if (pos == UINT64_MAX)
            pos = positions_[it->first];
        uint32_t count = HOST_GetU32(payload.data() + 12);
        std::string &content = files[it->second];
        if (code == 27) {
            ++blockWrites;
            blockWriteLog.emplace_back(pos, count);
            const uint8_t *data = FileTransferPointer ? FileTransferPointer : payload.data() + 16;
            // A write past the end fills the gap with zeros: 2 bytes at position 5 of a 3-byte
            // file make it 7 long, with bytes 3 and 4 zero.
            if (content.size() < pos + count)
                content.resize(pos + count, '\0');
            std::memcpy(content.data() + pos, data, count);
            positions_[it->first] = pos + count;
            FileReply(reply, 0);
            break;
        }
        ++blockReads;
        // The count is cut at the end of the file: 5 bytes asked at position 8 of 10 give 2. At or
        // past the end nothing is left, and the request answers error 1.
        uint64_t n = pos < content.size() ? std::min<uint64_t>(count, content.size() - pos) : 0;
        if (n == 0) {
            FileReply(reply, 1);
            break;
        }
        if (FileTransferPointer) {
            std::memcpy(FileTransferPointer, content.data() + pos, n);
            // The data went to the transfer buffer, yet the length still counts it: 2 + n,
            // although only the error word follows in the reply.
            HOST_PutU16(reply, uint16_t(2 + n));
            HOST_PutU16(reply + 2, 0);
        } else {
            FileReply(reply, 0, std::vector<uint8_t>(content.begin() + long(pos), content.begin() + long(pos + n)));
        }
        positions_[it->first] = pos + n;
        break;
    }
    case 31: {
        // {u32 source, u64 position, u32 destination, u64 position, u32
        // count} -> {u32 count copied}.
        if (noCopyRequest) {
            // Refuses the request before anything is copied or counted, so a test can see how the
            // core manages without it.
            FileReply(reply, 0xFFFF);
            break;
        }
        auto in = payload.size() >= 28 ? handles_.find(HOST_GetU32(payload.data())) : handles_.end();
        auto out = payload.size() >= 28 ? handles_.find(HOST_GetU32(payload.data() + 12)) : handles_.end();
        if (in == handles_.end() || out == handles_.end()) {
            FileReply(reply, kErrPhysical);
            break;
        }
        ++copyRequests;
        const uint64_t from = uint64_t(HOST_GetU32(payload.data() + 4)) | uint64_t(HOST_GetU32(payload.data() + 8)) << 32;
        const uint64_t to = uint64_t(HOST_GetU32(payload.data() + 16)) | uint64_t(HOST_GetU32(payload.data() + 20)) << 32;
        const uint32_t count = HOST_GetU32(payload.data() + 24);
        const std::string &source = files[in->second];
        const uint64_t n = from < source.size() ? std::min<uint64_t>(count, source.size() - from) : 0;
        // The piece is a copy of its own, because source and target may be the same file and the
        // resize below can move its memory. Start 0 is used when n is 0, since substr throws for a
        // start beyond the end.
        const std::string piece = source.substr(n != 0 ? from : 0, n);
        std::string &target = files[out->second];
        if (target.size() < to + n)
            target.resize(to + n, '\0');
        std::memcpy(target.data() + to, piece.data(), n);
        std::vector<uint8_t> rest(4, 0);
        HOST_PutU32(rest.data(), uint32_t(n));
        FileReply(reply, 0, rest);
        break;
    }
    case 20:
        // The erase count tells whether the file was there, so deleting a missing one answers not
        // found.
        FileReply(reply, files.erase(PayloadText(r)) ? 0 : kErrNotFound);
        break;
    case 67: {
        // {u8 access mask (2 write), path}: an existing file or folder is
        // granted, but writing to a read-only one.
        const std::string path = PayloadText(r, 1);
        const bool write = !payload.empty() && (payload[0] & 2) != 0;
        if (!files.count(path) && !dirs.count(path))
            FileReply(reply, kErrNotFound);
        else
            FileReply(reply, write && readOnlyFiles.count(path) ? kErrDenied : 0);
        break;
    }
    case 21: {
        std::string from = PayloadText(r);
        std::string to = PayloadText(r, from.size() + 1);
        // Unlike the replace request, code 29, a rename fails when the target is already a file
        // and leaves both files as they were.
        if (!files.count(from)) {
            FileReply(reply, kErrNotFound);
        } else if (files.count(to)) {
            FileReply(reply, kErrExists);
        } else {
            files[to] = files[from];
            files.erase(from);
            FileReply(reply, 0);
        }
        break;
    }
    case 30: {
        // {u32 handle, u64 length}: the file ends at the length.
        auto it = payload.size() >= 12 ? handles_.find(HOST_GetU32(payload.data())) : handles_.end();
        if (it == handles_.end()) {
            FileReply(reply, kErrPhysical);
            break;
        }
        const uint64_t length = uint64_t(HOST_GetU32(payload.data() + 4)) | uint64_t(HOST_GetU32(payload.data() + 8)) << 32;
        // Shortens the file or lengthens it with zeros; the positions of open handles do not move.
        files[it->second].resize(size_t(length), '\0');
        FileReply(reply, 0);
        break;
    }
    case 29: {
        // Replace: the new file takes the target's place, existing or not.
        std::string from = PayloadText(r);
        std::string to = PayloadText(r, from.size() + 1);
        if (!files.count(from)) {
            FileReply(reply, kErrNotFound);
        } else if (dirs.count(to)) {
            FileReply(reply, 128);
        } else {
            files[to] = files[from];
            files.erase(from);
            ++replacements;
            FileReply(reply, 0);
        }
        break;
    }
    case 54: {
        std::string path = PayloadText(r);
        if (!dirs.count(path)) {
            FileReply(reply, kErrNotFound);
            break;
        }
        workingDir = path;
        FileReply(reply, 0);
        break;
    }
    case 55:
        FileReply(reply, dirs.insert(PayloadText(r)).second ? 0 : kErrExists);
        break;
    case 56:
        FileReply(reply, dirs.erase(PayloadText(r)) ? 0 : kErrNotFound);
        break;
    default:
        // An unknown file request gets an error, where the other drivers leave an empty reply.
        FileReply(reply, kErrPhysical);
        break;
    }
}

// Answers the capability question, offers other requests to driverAnswers and decodes display
// packets. For a packet it writes no reply; OsDriver does that when the packet came through it.
void FakeHost::ScreenDriver(uint8_t code, const std::vector<uint8_t> &payload, uint8_t *reply)
{
    if (code == 3 && !payload.empty() && payload[0] == 1) {
        screenReader.version = capabilityReply.size() > 1 ? capabilityReply[1] : 0;
        Reply(reply, capabilityReply);
        return;
    }
    if (code != 0x23 && driverAnswers) {
        std::vector<uint8_t> data;
        if (driverAnswers(ROW_SCREEN, code, payload, data))
            Reply(reply, data);
        return;
    }
    if (code == 0x23) {
        // The raw packet is kept before it is decoded, so a test can look at it even when the
        // reader reports an error. Such errors are collected in screenErrors and do not stop the
        // run.
        displayPackets.push_back(payload);
        screen::ReadResult read = screenReader.ReadPacket(payload.data(), payload.size());
        if (!read.error.empty())
            screenErrors.push_back(read.error);
        TrackWindows(read);
    }
}

// Follows the window order the packets bring about, with the newest at the front of hostOrder.
// After op 30 for slot 3 and then slot 5 the order is 5, 3.
void FakeHost::TrackWindows(const screen::ReadResult &read)
{
    for (const auto &op : read.ops) {
        // The slot is taken out first, so a window brought up again moves to the front and is not
        // listed twice.
        if (op.op == 30 || op.op == '#')
            hostOrder.erase(std::remove(hostOrder.begin(), hostOrder.end(), op.window), hostOrder.end());
        if (op.op == 30)
            hostOrder.insert(hostOrder.begin(), op.window);
        if (op.op == '.' && !op.texts.empty())
            clipboard.push_back(op.texts[0]);
        if (op.op == '+') {
            // The answer is the event word, the number of windows and eight words for each: two
            // windows make 18 words. A window without an entry in windowPixels is reported at 0,
            // 0.
            replyEvents.push_back(0x6210);
            replyEvents.push_back(uint16_t(hostOrder.size()));
            for (int slot : hostOrder) {
                auto at = windowPixels.find(slot);
                int x = at == windowPixels.end() ? 0 : at->second.first;
                int y = at == windowPixels.end() ? 0 : at->second.second;
                std::vector<uint16_t> record = {uint16_t(slot), 0, uint16_t(x), uint16_t(y), 0, 0, 0, 0};
                replyEvents.insert(replyEvents.end(), record.begin(), record.end());
            }
        }
    }
}

void FakeHost::DeliverPosts()
{
    // The host posts only while the core waits, and marks the post.
    while (!posts_.empty() && HOST_CoreWaiting != 0) {
        // Taken off first: posting can run the core, which may wait and
        // deliver the next posts itself.
        Post post = posts_.front();
        posts_.pop_front();
        std::vector<uint8_t> bytes;
        for (uint16_t w : post.words) {
            // Words go out low byte first.
            bytes.push_back(uint8_t(w));
            bytes.push_back(uint8_t(w >> 8));
        }
        if (post.remote)
            HOST_PostRemoteInputToCore(bytes.data(), uint16_t(bytes.size()));
        else
            HOST_PostInputToCore(bytes.data(), uint16_t(bytes.size()));
        // The mark is not 0, so the loop condition holds and the remaining posts follow in the
        // same call.
        HOST_CoreWaiting = 2;
    }
}

// Pending posts stand in for the passing of time: the wait ends at once and the clock does not
// move. Only with an empty queue does the whole wait elapse.
void FakeHost::MessageLoopWait(uint32_t ms)
{
    waits.push_back(ms);
    if (!posts_.empty()) {
        DeliverPosts();
        return;
    }
    Advance(ms);
}

// Unlike a wait, a poll moves the clock by pollAdvance even when posts are pending, so a core that
// only polls still sees time pass.
void FakeHost::MessageLoopPoll()
{
    ++polls;
    Advance(pollAdvance);
    DeliverPosts();
}

} // namespace fakehost
