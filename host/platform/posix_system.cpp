// The POSIX layer: clock, environment, directories, settings file, threads,
// system information and network probes.
#include "host/platform/platform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

// ---- PlatFd ----------------------------------------------------------------

PlatFd &PlatFd::operator=(PlatFd &&other) noexcept
{
    // Release empties other before Reset closes the descriptor held here, so two objects never own
    // the same one.
    if (this != &other)
        Reset(other.Release());
    return *this;
}

int PlatFd::Release()
{
    // Gives up ownership without closing; from here the caller must close the descriptor.
    int fd = fd_;
    fd_ = -1;
    return fd;
}

// Closes the old descriptor before storing the new one, so fd must not be the one already held.
void PlatFd::Reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

// ---- Clock ---------------------------------------------------------------

bool PLAT_ClockCounter(uint64_t *counter)
{
    // The monotonic clock does not jump when the wall clock is set. Nanoseconds are added
    // unscaled, so PLAT_CLOCK_FREQUENCY must be 1000000000: 2 s and 5 ns give 2000000005.
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return false;
    *counter = uint64_t(ts.tv_sec) * PLAT_CLOCK_FREQUENCY + uint64_t(ts.tv_nsec);
    return true;
}

void PLAT_CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

uint32_t PLAT_TickCount()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Wraps to 0 after about 49.7 days. Unsigned subtraction still gives the right interval: 0x10
    // - 0xFFFFFFF0 is 32 ms.
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

void PLAT_SleepMs(uint32_t ms)
{
    if (ms == 0) {
        sched_yield();
        return;
    }
    // tv_nsec must stay below one second, hence the split: 1500 ms becomes 1 s and 500000000 ns.
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    // nanosleep writes the time left back into ts, so after a signal only the remainder is slept.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// ---- Environment and directories ----------------------------------------

std::optional<std::string> PLAT_GetEnv(const char *name)
{
    const char *value = std::getenv(name);
    // An unset variable gives nullopt, while one set to nothing gives an empty string; callers
    // here test for both.
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::string PLAT_CurrentDirectory()
{
    std::string buffer(4096, '\0');
    if (!getcwd(buffer.data(), buffer.size()))
        return std::string();
    // getcwd ends the path with a null; without this cut the string would keep all 4096
    // characters.
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

std::string PLAT_ProgramFile()
{
    std::string buffer(4096, '\0');
    // readlink adds no terminator, so the length comes from n alone.
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return std::string();
    buffer.resize(size_t(n));
    return buffer;
}

std::string PLAT_SystemTempPath()
{
    std::string dir = "/tmp/";
    if (auto env = PLAT_GetEnv("TMPDIR"); env && !env->empty())
        dir = *env;
    if (dir.size() > 255)
        dir = "/tmp/";
    // dir cannot be empty here, so back() is valid.
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

std::string PLAT_HomeDirectory()
{
    if (auto home = PLAT_GetEnv("HOME"); home && !home->empty())
        return *home;
    return std::string();
}

bool PLAT_IsRegularFile(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

std::string PLAT_PrivateTempDir(const std::string &tempDir)
{
    std::string dir = tempDir;
    if (dir.empty())
        dir = PLAT_SystemTempPath();
    if (dir.back() != '/')
        dir += '/';
    dir += "kv7-" + std::to_string(getuid());
    // An existing directory is accepted for now; the checks below decide whether it is used.
    // Parents are not created.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string();
    // A directory that someone else made, or a link planted in a shared
    // directory, must not receive our files.
    struct stat st {};
    // lstat looks at a link itself, where stat would follow it and describe its target.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return std::string();
    // Our own directory with a wider mode is tightened: 0755 & 077 leaves 055, so it is set to
    // 0700.
    if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0)
        return std::string();
    return dir + '/';
}

PlatFd PLAT_CreateUniqueFile(const std::string &dir, const std::string &prefix, std::string *path)
{
    std::string name = dir + prefix + "XXXXXX";
    // mkostemp replaces the six X characters inside name and creates the file exclusively, so name
    // then holds the real path. dir must already end in a slash.
    PlatFd fd(mkostemp(name.data(), O_CLOEXEC));
    if (fd.Valid() && path)
        *path = name;
    return fd;
}

int PLAT_ProcessId()
{
    return int(getpid());
}

// ---- Settings file -------------------------------------------------------

std::string PLAT_SettingsPath()
{
    std::string base;
    // An empty variable counts as unset, and without either variable there is no settings path at
    // all.
    if (auto xdg = PLAT_GetEnv("XDG_CONFIG_HOME"); xdg && !xdg->empty())
        base = *xdg;
    else if (std::string home = PLAT_HomeDirectory(); !home.empty())
        base = home + "/.config";
    else
        return std::string();
    return base + "/kv7/settings";
}

std::optional<std::string> PLAT_SettingsRead(const std::string &key)
{
    std::string path = PLAT_SettingsPath();
    if (path.empty())
        return std::nullopt;
    // If the file cannot be opened, the loop does not run and the key counts as absent.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t eq = line.find('=');
        // The whole text before the first '=' must equal the key, spaces included. For key "a" the
        // line "a=b=c" gives "b=c", and the first matching line wins.
        if (eq != std::string::npos && line.compare(0, eq, key) == 0 && eq == key.size())
            return line.substr(eq + 1);
    }
    return std::nullopt;
}

bool PLAT_SettingsPrivate()
{
    std::string path = PLAT_SettingsPath();
    struct stat st {};
    // False for a missing file too. Mode 0644 & 077 leaves 044, so a file that others may read is
    // not private. PLAT_SettingsRead does not check this itself.
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0;
}

// ---- Threads ---------------------------------------------------------------

uint64_t PLAT_ThreadId()
{
    // This is the pthread handle, not the kernel's thread number; PLAT_ThreadCpuTimeMs casts it
    // back, so the thread must still exist then.
    return uint64_t(pthread_self());
}

uint32_t PLAT_ThreadCpuTimeMs(uint64_t threadId)
{
    clockid_t clock{};
    if (pthread_getcpuclockid(pthread_t(threadId), &clock) != 0)
        return 0;
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0)
        return 0;
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

uint32_t PLAT_CurrentThreadCpuTimeMs()
{
    timespec ts{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0)
        return 0;
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

std::vector<int> PLAT_UsableCpus()
{
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 means the calling thread, so after PLAT_BindThreadToCpu this thread sees just its one
    // CPU.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    // Lists CPUs 0 to 31 only; PLAT_UsableCpuCount counts the whole set and can give a larger
    // number.
    for (int i = 0; i < 32; ++i)
        if (CPU_ISSET(i, &set))
            cpus.push_back(i);
    return cpus;
}

unsigned PLAT_UsableCpuCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    const int count = CPU_COUNT(&set);
    // The result is at least 1, even when the affinity cannot be read.
    return count > 0 ? unsigned(count) : 1u;
}

bool PLAT_BindThreadToCpu(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// ---- System information --------------------------------------------------

PlatOsVersion PLAT_GetOsVersion()
{
    PlatOsVersion version;
    utsname name{};
    if (uname(&name) != 0)
        return version;
    unsigned major = 0, minor = 0, build = 0;
    // Parsing stops at the first mismatch and leaves later fields 0: "6.8.0-45-generic" gives 6, 8
    // and 0.
    std::sscanf(name.release, "%u.%u.%u", &major, &minor, &build);
    version.major = uint8_t(major);
    version.minor = uint8_t(minor);
    version.build = build;
    return version;
}

uint32_t PLAT_MemoryUsagePermille()
{
    // MemAvailable counts reclaimable caches as free, which is what a user
    // means by "memory in use".
    uint64_t total = 0, available = 0, swapTotal = 0, swapFree = 0;
    std::ifstream in("/proc/meminfo");
    std::string key;
    uint64_t value = 0;
    std::string unit;
    while (in >> key >> value) {
        // Takes the rest of the line, such as "kB", so that the next read starts at a key.
        std::getline(in, unit);
        if (key == "MemTotal:")
            total = value;
        else if (key == "MemAvailable:")
            available = value;
        else if (key == "SwapTotal:")
            swapTotal = value;
        else if (key == "SwapFree:")
            swapFree = value;
    }
    // std::min keeps the unsigned subtraction from wrapping. With 16000 total and 4000 available,
    // 12000 * 1000 / 16000 gives 750.
    uint32_t physical = total ? uint32_t((total - std::min(total, available)) * 1000 / total) : 0;
    uint32_t swap = swapTotal ? uint32_t((swapTotal - std::min(swapTotal, swapFree)) * 1000 / swapTotal) : 0;
    // Reports the fuller of the two, so nearly full swap shows even when memory is mostly free.
    return std::max(physical, swap);
}

bool PLAT_IsPortFree(uint16_t port, bool tcp)
{
    PlatFd fd(socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0));
    if (!fd.Valid())
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // The answer holds only for this moment: fd closes on return, which releases the port again.
    return bind(fd.Get(), reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
}

std::vector<PlatNetAdapter> PLAT_NetAdapters()
{
    std::vector<PlatNetAdapter> adapters;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return adapters;
    for (ifaddrs *it = list; it; it = it->ifa_next) {
        // AF_PACKET entries are the ones that carry the hardware address; an interface may also
        // have no address at all.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto *link = reinterpret_cast<const sockaddr_ll *>(it->ifa_addr);
        // Leaves out loopback and other non-Ethernet links, and makes sure the six bytes copied
        // below exist.
        if (link->sll_hatype != ARPHRD_ETHER || link->sll_halen < 6)
            continue;
        PlatNetAdapter adapter;
        adapter.name = it->ifa_name;
        std::memcpy(adapter.address, link->sll_addr, 6);
        struct stat st {};
        // The kernel provides this directory for wireless interfaces, so its existence is the
        // test.
        std::string wireless = "/sys/class/net/" + adapter.name + "/wireless";
        adapter.wireless = stat(wireless.c_str(), &st) == 0;
        adapters.push_back(adapter);
    }
    freeifaddrs(list);
    return adapters;
}
