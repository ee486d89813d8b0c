// MD5 against RFC 1321, the microsecond clock's source choice and glitch
// repair, the thread layer, and the system directories.
#include "host_fixture.h"

#include "link/md5.h"
#include "host/platform/platform.h"
#include "host/thread.h"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Writes the high half of a byte before the low half, in lower case, so 0xd4 gives "d4" and the
// result compares directly with the expected digests in the tables. The digest must have
// MD5_DIGEST_SIZE readable bytes.
std::string Hex(const uint8_t *digest)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < MD5_DIGEST_SIZE; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

std::string Md5Hex(const std::string &text)
{
    uint8_t digest[MD5_DIGEST_SIZE];
    MD5_Compute(digest, text.data(), text.size());
    return Hex(digest);
}

TEST(Md5, Rfc1321TestSuite)
{
    struct Case {
        const char *input;
        const char *digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Md5Hex(c.input), c.digest) << '"' << c.input << '"';
}

TEST(Md5, PaddingAtBlockBoundaries)
{
    // 55 bytes fit one final block, 56 need two; then the whole-block cases.
    struct Case {
        size_t length;
        const char *digest;
    };
    // The 0x80 byte and the 8-byte bit count must fit behind the data: 55 + 1 + 8 = 64 fills one
    // block exactly. 119 and 120 meet the same edge one block later, since 119 + 1 + 8 = 128.
    const Case cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},  {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"},  {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"},  {119, "8a7bd0732ed6a28ce75f6dabc90e1613"},
        {120, "5f61c0ccad4cac44c75ff505e1f1e537"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Md5Hex(std::string(c.length, 'a')), c.digest) << c.length;
}

TEST(Md5, TransformIsOneBlockOfCompute)
{
    // A 64-byte block after the initial state, then the padding block by hand.
    uint8_t block[MD5_BLOCK_SIZE];
    std::memset(block, 'a', sizeof block);
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    MD5_Transform(state, block);
    // The message filled the first block, so the end marker 0x80 opens a block of its own and the
    // rest stays zero up to the length.
    uint8_t pad[MD5_BLOCK_SIZE] = {0x80};
    // The bit count is stored low byte first from offset 56: 64 * 8 = 512 = 0x0200, hence 0x00 and
    // then 0x02.
    pad[56] = 0x00;
    pad[57] = 0x02; // 512 bits
    MD5_Transform(state, pad);
    uint8_t digest[MD5_DIGEST_SIZE];
    // MD5 puts out its state words low byte first: digest byte 5 is state[1] shifted right by 8.
    for (int i = 0; i < 16; ++i)
        digest[i] = uint8_t(state[i / 4] >> (8 * (i % 4)));
    // The same digest as the 64-byte case of PaddingAtBlockBoundaries, so the transform done by
    // hand and MD5_Compute must agree.
    EXPECT_EQ(Hex(digest), "014842d480b571495a4a0363793f7367");
}

TEST(Md5, VerifyImageWithTrailingDigest)
{
    // 984 bytes of data followed by their 16-byte digest; both the computation and the check leave
    // the digest's own bytes out.
    std::vector<uint8_t> image(1000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 7);
    uint8_t digest[MD5_DIGEST_SIZE];
    MD5_Compute(digest, image.data(), image.size() - 16);
    std::memcpy(image.data() + image.size() - 16, digest, 16);
    EXPECT_TRUE(MD5_Verify(image.data() + image.size() - 16, image.data(), image.size() - 16));
    // Byte 500 lies within the 984 hashed bytes, so one flipped bit must make the stored digest
    // fail.
    image[500] ^= 1;
    EXPECT_FALSE(MD5_Verify(image.data() + image.size() - 16, image.data(), image.size() - 16));
}

TEST(Clock, SourceChoice)
{
    struct Case {
        uint64_t frequency;
        UsTimerSource source;
        uint64_t F, M;
    };
    // F / M is the frequency over 1000000 in lowest terms, so microseconds are ticks * M / F.
    // 3579545 / 1000000 shortens by 5 to 715909 / 200000; 10 MHz gives 10 / 1. The Simple rows are
    // those with a whole number of ticks per microsecond, and frequency 0 gives Poor with 1 / 1.
    const Case cases[] = {
        {10000000, UsTimerSource::Simple, 10, 1},
        {3579545, UsTimerSource::Accurate, 715909, 200000},
        {1000000000, UsTimerSource::Simple, 1000, 1},
        {0, UsTimerSource::Poor, 1, 1},
    };
    for (const Case &c : cases) {
        HostClockChoice choice = HOST_ChooseClock(c.frequency);
        EXPECT_EQ(choice.source, c.source) << c.frequency;
        EXPECT_EQ(choice.F, c.F) << c.frequency;
        EXPECT_EQ(choice.M, c.M) << c.frequency;
    }
}

TEST(Clock, NeverStepsBackAcrossThreads)
{
    HOST_InitClock();
    // Threads only ever set this to true, so a plain store is enough and no step back can be lost.
    // It is checked after the joins.
    std::atomic<bool> backwards{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Each thread compares with its own previous reading while the others call the clock
            // too. Equal readings are allowed, and the order between threads is not compared.
            uint64_t last = host::HOST_GetMicroseconds();
            for (int i = 0; i < 20000; ++i) {
                uint64_t now = host::HOST_GetMicroseconds();
                if (now < last)
                    backwards = true;
                last = now;
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_FALSE(backwards);
}

// At namespace scope so that the logger lambda can reach it without a capture.
std::vector<std::string> logLines;

TEST(Clock, GlitchRepairAndDiagnostics)
{
    logLines.clear();
    HOST_LoggerOutput = [](const char *line) { logLines.push_back(line); };
    // The new reading is far behind the last one, as after a clock that jumped back. The repair
    // gets both by pointer and must leave current no lower than previous.
    uint64_t current = 5, previous = 1000000000000ull;
    // The count is not reset here, so the checks below are relative to this value.
    int32_t before = HOST_TimerGlitchCount();
    HOST_HandleTimerGlitch(&current, &previous);
    EXPECT_GE(current, previous);
    EXPECT_EQ(HOST_TimerGlitchCount(), before + 1);

    HOST_TimerDiagHandler(0x0010, 3, 1);
    EXPECT_EQ(logLines.back(), "TimerDiag is ON");
    HOST_TimerDiagHandler(0x0010, 4, 0); // fakes one glitch
    EXPECT_EQ(HOST_TimerGlitchCount(), before + 2);
    // Command 2 returns the glitch count: one from the direct call above and one from command 4.
    EXPECT_EQ(HOST_TimerDiagHandler(0x0010, 2, 0), before + 2);
    HOST_TimerDiagHandler(0x0010, 0, 0);
    // Command 0 logs the list of commands; its last line must be the one for command 5.
    EXPECT_EQ(logLines.back(), "0x0010 5 Enable (1) or disable (0) thread binding on timer glitch");
    HOST_TimerDiagHandler(0, 0, 0);
    // Without this, lines logged by later tests would still land in logLines, as no fixture
    // restores the hook.
    HOST_LoggerOutput = nullptr;

    const std::pair<int, const char *> suffixes[] = {{1, "st"}, {2, "nd"}, {3, "rd"}, {4, "th"},
                                                     {11, "th"}, {12, "th"}, {21, "th"}};
    for (auto [n, suffix] : suffixes)
        EXPECT_STREQ(HOST_OrdinalSuffix(n), suffix) << n;
}

TEST(Threads, MainThreadAndStartedThreads)
{
    OS_InitMainThread();
    EXPECT_TRUE(OS_IsMainThread());
    ThreadRecord *thread = nullptr;
    // Static so that the thread function can use it without a capture. The start value -1 tells a
    // thread that never ran from one that found itself not to be the main thread.
    static std::atomic<int> sawMain{-1};
    ASSERT_EQ(OS_ThreadCreateNamed(&thread, nullptr,
                                   [](void *) -> uint32_t {
                                       sawMain = OS_IsMainThread() ? 1 : 0;
                                       return 42;
                                   },
                                   nullptr, "kv7-test"),
              0);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(PTH_ThreadFind(thread->id), thread);
    uint32_t exitCode = 0;
    EXPECT_EQ(PTH_ThreadJoin(thread, &exitCode), 0);
    EXPECT_EQ(exitCode, 42u);
    EXPECT_EQ(sawMain, 0);
    // The join takes the thread out of the registry but leaves the record alive, so its id can
    // still be read here. A second join on it fails, and OS_ThreadFree releases it last.
    EXPECT_EQ(PTH_ThreadFind(thread->id), nullptr);
    EXPECT_EQ(PTH_ThreadJoin(thread, nullptr), -1);
    OS_ThreadFree(&thread);
    EXPECT_EQ(OS_ThreadCreate(nullptr, nullptr, [](void *) -> uint32_t { return 0; }, nullptr), -1);
}

TEST(Threads, LongNamesAreCutToFifteenCharacters)
{
    std::string seen;
    // Renames a thread of its own, so the test runner's thread keeps its name. Linux allows 16
    // bytes for a thread name with the closing zero, which leaves 15 characters.
    std::thread([&] {
        OS_SetThreadName(PLAT_ThreadId(), "kv7-a-rather-long-thread-name");
        char name[64] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        seen = name;
    }).join();
    EXPECT_EQ(seen, "kv7-a-rather-lo");
}

// A thread's CPU clock counts that thread's work only: what the main thread
// burnt is not on a new thread's clock, and both readings of the calling
// thread (its own clock, and the clock found by its identifier) agree.
TEST(Threads, CpuTimeIsTheCallingThreadsOwn)
{
    // The main thread has already used CPU time in earlier work, so the 200 ms are counted from
    // here. The loop waits for CPU time, not wall time, and takes longer on a busy machine.
    const uint32_t start = PLAT_CurrentThreadCpuTimeMs();
    // Volatile keeps the compiler from dropping the busy loop.
    volatile uint64_t sink = 0;
    while (PLAT_CurrentThreadCpuTimeMs() - start < 200)
        for (int i = 0; i < 100000; ++i)
            sink = sink + uint64_t(i);
    const uint32_t before = PLAT_CurrentThreadCpuTimeMs();
    // Read between two readings of the thread's own clock, so that before <= byId <= after holds
    // if both ways read the same clock.
    const uint32_t byId = PLAT_ThreadCpuTimeMs(PLAT_ThreadId());
    const uint32_t after = PLAT_CurrentThreadCpuTimeMs();
    EXPECT_GE(before, start + 200);
    EXPECT_LE(before, byId);
    EXPECT_LE(byId, after);
    uint32_t fresh = 0;
    std::thread([&] { fresh = PLAT_CurrentThreadCpuTimeMs(); }).join();
    // The main thread has burnt at least 200 ms by now, so a clock for the whole process would
    // fail here.
    EXPECT_LT(fresh, 200u) << "a new thread's clock starts at its own start";
    EXPECT_EQ(OS_ThreadCpuTimeMs(nullptr), 0u);
}

TEST(Threads, RegistryHoldsOneHundred)
{
    OS_InitMainThread();
    // Held by pointer because the registry is given each record's address, which must not move
    // when the vector grows.
    std::vector<std::unique_ptr<ThreadRecord>> records;
    int registered = 0;
    for (;;) {
        auto record = std::make_unique<ThreadRecord>();
        record->id = 0xABC0000 + records.size();
        int index = PTH_ThreadRegister(record.get());
        // The refused record is kept as well, so records.back() is the one that found no place.
        records.push_back(std::move(record));
        if (index < 0)
            break;
        ++registered;
        // Ends the loop if registering never fails. It is an upper bound only, so places already
        // taken before the loop do no harm.
        ASSERT_LT(registered, PTH_REGISTRY_SIZE + 1);
    }
    EXPECT_EQ(PTH_ThreadFind(records.back()->id), nullptr);
    // Takes out all but the refused last record, before the records are destroyed and the registry
    // would be left with their addresses.
    for (size_t i = 0; i + 1 < records.size(); ++i)
        EXPECT_EQ(PTH_ThreadUnregister(records[i].get()), 0);
    EXPECT_EQ(PTH_ThreadUnregister(records.back().get()), -1);
}

TEST(Threads, Mutexes)
{
    MutexRecord record;
    EXPECT_EQ(PTH_MutexInit(&record), 0);
    EXPECT_EQ(PTH_MutexInit(&record), PTH_BUSY);
    EXPECT_EQ(PTH_MutexLock(&record), 0);
    EXPECT_EQ(PTH_MutexLock(&record), 0); // the owner may lock again
    // An unlock by a thread that is not the owner returns 1 and must not lower the owner's depth:
    // the two unlocks below still return 0, and only the third returns 1.
    std::thread other([&] { EXPECT_EQ(PTH_MutexUnlock(&record), 1); });
    other.join();
    // Destroying a held mutex is refused and leaves it working.
    EXPECT_EQ(PTH_MutexDestroy(&record), PTH_BUSY);
    EXPECT_EQ(PTH_MutexUnlock(&record), 0);
    EXPECT_EQ(PTH_MutexUnlock(&record), 0);
    EXPECT_EQ(PTH_MutexUnlock(&record), 1);
    EXPECT_EQ(PTH_MutexDestroy(&record), 0);
    EXPECT_EQ(PTH_MutexInit(&record), 0);
    EXPECT_EQ(PTH_MutexLock(nullptr), PTH_INVALID);
    EXPECT_EQ(PTH_MutexDestroy(nullptr), PTH_INVALID);
    EXPECT_EQ(PTH_MutexInit(nullptr), 0);

    MutexRecord *created = nullptr;
    ASSERT_EQ(OS_MutexCreate(&created), 0);
    EXPECT_EQ(OS_MutexLock(created), 0);
    // PTH_BUSY reports that the mutex was locked, not that the record is still there; the pointer
    // is cleared all the same.
    EXPECT_EQ(OS_MutexFree(&created), PTH_BUSY); // freed anyway
    EXPECT_EQ(created, nullptr);
}

// Threads taking one mutex in turn, nested once, must leave it free: the
// main thread then takes it at once. A holder's depth kept apart from the
// lock it counts let one unlock miss, and a thread ended holding the mutex.
TEST(Threads, MutexTakenInTurnEndsFree)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    MutexRecord record;
    ASSERT_EQ(PTH_MutexInit(&record), 0);
    std::atomic<int> failures{0};
    // A plain long, guarded by nothing but the mutex: if two threads were ever inside together,
    // lost increments could leave it below 8 * 20000 = 160000.
    long shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                if (PTH_MutexLock(&record) != 0 || PTH_MutexLock(&record) != 0)
                    ++failures;
                ++shared;
                if (PTH_MutexUnlock(&record) != 0 || PTH_MutexUnlock(&record) != 0)
                    ++failures;
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(shared, long(kThreads) * kRounds);
    // No thread still holds it: the probe takes it without waiting.
    ASSERT_TRUE(record.handle->try_lock());
    // The probe locked the handle directly, past the PTH functions, so it is released the same way
    // before they are used again.
    record.handle->unlock();
    EXPECT_EQ(PTH_MutexLock(&record), 0);
    EXPECT_EQ(PTH_MutexUnlock(&record), 0);
    // One lock allows one unlock; a depth left over from the threads would make this second one
    // succeed.
    EXPECT_EQ(PTH_MutexUnlock(&record), 1);
    EXPECT_EQ(PTH_MutexDestroy(&record), 0);
}

class DirectoriesTest : public HostTest {};

TEST_F(DirectoriesTest, ExpandDirectory)
{
    HOST_Dirs.program = "/opt/kv7/bin/x/";
    HOST_Dirs.system = "/opt/kv7/";
    HOST_Dirs.working = "/home/u/";
    struct Case {
        const char *text;
        const char *expected;
    };
    // "~" before a separator stands for the program directory, "~~" for the system and "." for the
    // working directory. In "~x" the tilde is an ordinary character. A missing final slash is
    // added, a backslash counts as a separator, and ".." is kept as it is.
    const Case cases[] = {
        {"~/../", "/opt/kv7/bin/x/../"}, {"~~/fcc", "/opt/kv7/fcc/"}, {"./t", "/home/u/t/"},
        {"~x", "~x/"},                   {"/abs", "/abs/"},           {"/abs/", "/abs/"},
        {"", ""},                        {"~\\y", "/opt/kv7/bin/x/y/"},
    };
    for (const Case &c : cases) {
        std::string out = "unchanged";
        EXPECT_TRUE(HOST_ExpandDirectory(&out, c.text)) << c.text;
        EXPECT_EQ(out, c.expected) << c.text;
    }
    std::string out = "unchanged";
    // The added slash counts: HOST_DIR_LIMIT - 1 characters become HOST_DIR_LIMIT and are refused,
    // one fewer still fits.
    EXPECT_FALSE(HOST_ExpandDirectory(&out, std::string(HOST_DIR_LIMIT - 1, 'd')));
    EXPECT_TRUE(HOST_ExpandDirectory(&out, std::string(HOST_DIR_LIMIT - 2, 'd')));
}

TEST_F(DirectoriesTest, SystemDirectoryFromTheProgramDirectory)
{
    // The system directory is the one holding "bin", and the program must sit in a folder below
    // it. An application bundle inside that folder is skipped, and "binx" does not count as "bin".
    EXPECT_EQ(HOST_DeriveSystemDirectory("/x/bin/linux64/"), "/x/");
    EXPECT_EQ(HOST_DeriveSystemDirectory("/x/linux64/"), "");
    EXPECT_EQ(HOST_DeriveSystemDirectory("/x/bin/"), "");
    EXPECT_EQ(HOST_DeriveSystemDirectory("/t/bin/a/K.app/Contents/MacOS/"), "/t/");
    EXPECT_EQ(HOST_DeriveSystemDirectory("/binx/linux64/"), "");
    EXPECT_EQ(HOST_DeriveSystemDirectory(""), "");
}

TEST_F(DirectoriesTest, FromTheEnvironment)
{
    SetEnv("KV7ID", std::string(50, 'q'));
    SetEnv("KV7TMP", "");
    SetEnv("TEMP", "/var/tmpdir");
    SetEnv("APPDATA", "/home/u/.data");
    SetEnv("KV7SYS", "/sys/kv7");
    HOST_InitDirectories();
    // An overlong KV7ID is cut to 39 characters, whereas an overlong KV7SYS below ends the
    // program.
    EXPECT_EQ(HOST_Dirs.id, std::string(39, 'q'));
    EXPECT_EQ(HOST_Dirs.temp, "/var/tmpdir/");
    EXPECT_EQ(HOST_Dirs.appData, "/home/u/.data/KAVRIX7/");
    EXPECT_EQ(HOST_Dirs.system, "/sys/kv7/");
    EXPECT_EQ(HOST_Dirs.systemOrigin, "derived from environment variable");
    // The working directory depends on where the tests run, so only its final slash is checked.
    EXPECT_EQ(HOST_Dirs.working.back(), '/');

    SetEnv("KV7SYS", std::string(1000, 's'));
    std::string err;
    // The fixture's exit hook throws, so RunToExit gets the exit code 2 and the test goes on.
    EXPECT_EQ(RunToExit([] { HOST_InitDirectories(); }, &err), 2);
    EXPECT_NE(err.find("KV7SYS too long"), std::string::npos);
}

} // namespace
