// PLAT_: the small POSIX layer that stands where the host would otherwise
// call the operating system directly: clock, directories, environment,
// processes, the per-user temporary directory, the settings file, signals,
// the wait on registered sockets, threads, network probes and memory status.
//
// Everything above this layer is written against these functions only; the
// rest of host/ includes no system header for these services.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// ---- File descriptors ---------------------------------------------------

// Owns one file descriptor; closes it when it goes out of scope.
class PlatFd {
public:
    PlatFd() = default;
    explicit PlatFd(int fd) : fd_(fd) {}
    PlatFd(const PlatFd &) = delete;
    PlatFd &operator=(const PlatFd &) = delete;
    PlatFd(PlatFd &&other) noexcept : fd_(other.Release()) {}
    PlatFd &operator=(PlatFd &&other) noexcept;
    ~PlatFd() { Reset(); }
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

// Owns one stdio stream; closes it when it goes out of scope.
struct PlatFileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using PlatFile = std::unique_ptr<std::FILE, PlatFileCloser>;

// ---- Clock ---------------------------------------------------------------

// Frequency of PLAT_ClockCounter in counts per second.
constexpr uint64_t PLAT_CLOCK_FREQUENCY = 1000000000;
// The monotonic counter (nanoseconds); false when the clock cannot be read.
bool PLAT_ClockCounter(uint64_t *counter);
// Monotonic milliseconds (the system tick count).
uint32_t PLAT_TickCount();
// One short pause of a spinning wait (the processor's spin-loop hint).
void PLAT_CpuRelax();
void PLAT_SleepMs(uint32_t ms);

// ---- Environment and directories ----------------------------------------

// The value of an environment variable, or nullopt when it is not set.
std::optional<std::string> PLAT_GetEnv(const char *name);
std::string PLAT_CurrentDirectory();
// Full path of the running program ("" when unknown).
std::string PLAT_ProgramFile();
// The system's temporary directory ($TMPDIR, else /tmp/), ending in '/'.
std::string PLAT_SystemTempPath();
// The user's home directory ("" when unknown).
std::string PLAT_HomeDirectory();
bool PLAT_IsRegularFile(int fd);

// The per-user private directory below tempDir ("kv7-<uid>/", mode 0700, owned
// by the user, not a link); created when missing. "" when it cannot be made
// safe.
std::string PLAT_PrivateTempDir(const std::string &tempDir);
// Creates a new unique file "<dir><prefix>XXXXXX" with mkstemp; returns the
// open descriptor and its path, or an invalid descriptor.
PlatFd PLAT_CreateUniqueFile(const std::string &dir, const std::string &prefix, std::string *path);

// ---- Processes -----------------------------------------------------------

// Fixed number of started processes that are reaped in the background.
constexpr int PLAT_MAX_DETACHED = 64;

// Splits a command text into arguments at blanks and tabs; double quotes
// group, a backslash before a double quote gives a literal quote.
std::vector<std::string> PLAT_SplitCommandLine(const std::string &text);
// Starts argv[0] (searched in PATH). stdoutFd >= 0 becomes its standard
// output. With wait: the exit status (128 + signal number when a signal ended
// it), its standard input /dev/null; without: 0 and the process is reaped
// later. -1 when it cannot start.
int PLAT_RunProcess(const std::vector<std::string> &argv, bool wait, int stdoutFd = -1);
// Reaps finished processes that were started without waiting.
void PLAT_ReapChildren();
int PLAT_ProcessId();

// ---- Settings file -------------------------------------------------------

// Path of the settings file: $XDG_CONFIG_HOME/kv7/settings, else
// ~/.config/kv7/settings.
std::string PLAT_SettingsPath();
// The value of "key=value" in the settings file (first match), or nullopt.
std::optional<std::string> PLAT_SettingsRead(const std::string &key);
// True when the settings file exists and neither its group nor others may
// read or write it.
bool PLAT_SettingsPrivate();

// ---- Signals and the wait ------------------------------------------------

// Ignores SIGPIPE; SIGTERM and SIGINT become a close request that the message
// loop picks up (self-pipe). Idempotent.
void PLAT_InstallSignalHandlers();
// A flag the handler also sets on every close request (null: none), for
// code that runs long without passing the message loop to look at.
void PLAT_SetCloseRequestFlag(std::atomic<bool> *flag);
// True once when a close request arrived since the last call.
bool PLAT_TakeCloseRequest();
// The read end of the close requests' self-pipe, for a GUI loop to watch
// (-1 before PLAT_InstallSignalHandlers).
int PLAT_CloseRequestFd();
// Empties the self-pipe; true when a close request is pending. The request
// stays pending for PLAT_TakeCloseRequest.
bool PLAT_CloseRequestPending();
// Sockets the wait also watches for readability (the remote servers').
constexpr int PLAT_MAX_WAIT_SOCKETS = 32;
bool PLAT_RegisterWaitSocket(int fd);
void PLAT_UnregisterWaitSocket(int fd);
int PLAT_WaitSocketCount();
// The registered sockets, at most max of them; their count.
int PLAT_WaitSocketList(int *out, int max);
// Waits up to ms milliseconds until a registered socket is readable or a
// signal arrived. True when a socket is readable.
bool PLAT_WaitForEvents(uint32_t ms);

// ---- IPv4 sockets of the servers ----------------------------------------------
//
// Addresses and ports in host byte order. Results: a count or descriptor,
// or -errno.

// A file for writing, created or truncated with mode 0600 (owner only).
std::FILE *PLAT_OpenPrivateFile(const char *path);

struct PlatAddress {
    uint32_t address = 0;
    uint16_t port = 0;
};
constexpr uint32_t PLAT_LOOPBACK = 0x7F000001;
// Datagram sockets of a stand-in network (the fuzz target of the socket
// server): while one is installed, PLAT_UdpOpen takes its sockets, and the
// readability tests, datagram sends and receives, buffer sizes and closes
// of its descriptors go to it. Descriptors at or above
// PLAT_FAKE_SOCKET_BASE are its own; a fake never waits.
constexpr int PLAT_FAKE_SOCKET_BASE = 1 << 20;
struct PlatFakeSockets {
    // A new socket at the port (0: one of its choice); its descriptor.
    int (*open)(uint16_t port, uint16_t *boundPort);
    // 1 when a datagram waits for the descriptor, else 0.
    int (*readable)(int fd);
    // Takes the next waiting datagram (its length), or -11 when none waits.
    int (*receiveFrom)(int fd, void *data, size_t n, PlatAddress *from);
    // Accepts a datagram; the count sent.
    int (*sendTo)(int fd, const void *data, size_t n, const PlatAddress &to);
    void (*close)(int fd);
};
extern const PlatFakeSockets *PLAT_FakeSockets;

// A datagram socket bound to address:port (0: any port); the bound port.
int PLAT_UdpOpen(uint32_t address, uint16_t port, uint16_t *boundPort);
// A listening stream socket (address reuse on); the bound port.
int PLAT_TcpListen(uint32_t address, uint16_t port, int backlog, uint16_t *boundPort);
// A stream connection to address:port (tests and tools).
int PLAT_TcpConnect(uint32_t address, uint16_t port);
// 1 readable (or closed, or an error is pending), 0 not within ms, -errno.
// ms < 0 waits without limit.
int PLAT_SocketReadable(int fd, int ms);
int PLAT_SocketWritable(int fd, int ms);
// 1 when one of the descriptors is readable within ms.
int PLAT_AnyReadable(const int *fds, int count, int ms);
int PLAT_SendTo(int fd, const void *data, size_t n, const PlatAddress &to);
int PLAT_ReceiveFrom(int fd, void *data, size_t n, PlatAddress *from);
int PLAT_Accept(int fd, PlatAddress *peer);
// One send or receive call (0 from a receive: the peer closed).
int PLAT_Send(int fd, const void *data, size_t n);
int PLAT_Receive(int fd, void *data, size_t n);
// One send that never waits: the count, or -errno (PLAT_IsWouldBlock when
// the socket's buffer is full).
int PLAT_SendNoWait(int fd, const void *data, size_t n);
bool PLAT_IsWouldBlock(int error);
// how: 0 receiving, 1 sending, 2 both.
int PLAT_ShutdownSocket(int fd, int how);
void PLAT_CloseSocket(int fd);
// Buffer sizes (SO_RCVBUF / SO_SNDBUF); the get returns the size or -errno.
int PLAT_SetSocketBuffer(int fd, bool receive, int bytes);
int PLAT_GetSocketBuffer(int fd, bool receive);
// Keep-alive and no-delay on a connection.
void PLAT_SetStreamOptions(int fd);
// An event descriptor that becomes readable when signalled (wakes a wait).
int PLAT_EventCreate();
void PLAT_EventSignal(int fd);
void PLAT_EventDrain(int fd);
// True for the error of a connection the peer reset.
bool PLAT_IsConnectionReset(int error);

// One receive that never waits: the count (0: the peer closed), or -errno
// (PLAT_IsWouldBlock when nothing has arrived).
int PLAT_ReceiveNoWait(int fd, void *data, size_t n);

// ---- Serial ports ----------------------------------------------------------

constexpr uint8_t PLAT_SERIAL_FLOW_RTS_CTS = 0x01;
constexpr uint8_t PLAT_SERIAL_FLOW_DTR_DSR = 0x02;
constexpr uint8_t PLAT_SERIAL_FLOW_XON_XOFF = 0x04;
struct PlatSerialSettings {
    uint32_t baud = 9600;
    uint8_t dataBits = 8;
    uint8_t stopCode = 1;   // 1 one, 2 two, 3 one and a half, else one
    uint8_t parityCode = 0; // 1 even, 2 odd, 3 space, 4 mark, else none
    uint8_t flowBits = 0;   // PLAT_SERIAL_FLOW_*
};
// The termios control and input bits the settings turn on (data bits,
// parity, stop bits, RTS/CTS; XON/XOFF).
struct PlatSerialLineFlags {
    uint32_t cflag = 0;
    uint32_t iflag = 0;
};
PlatSerialLineFlags PLAT_SerialLineFlags(const PlatSerialSettings &settings);
// The device of a port name: "COMn" is /dev/ttyS(n-1), a name without '/'
// is below /dev/, a path stays as it is.
std::string PLAT_SerialDevicePath(const std::string &name);
// Opens the port exclusively in raw mode with those settings, reads
// returning at once; the descriptor, or -errno.
int PLAT_SerialOpen(const std::string &path, const PlatSerialSettings &settings);
// The bytes waiting, at most n (0: none), or -errno.
int PLAT_SerialRead(int fd, void *data, size_t n);
// Writes all n bytes within deadlineMs: 0, or -errno (-ETIMEDOUT).
int PLAT_SerialWrite(int fd, const void *data, size_t n, int deadlineMs);
void PLAT_SerialClose(int fd);

// ---- Threads ---------------------------------------------------------------

// Identifier of the calling thread (non-zero).
uint64_t PLAT_ThreadId();
// Kernel plus user CPU time of the thread with that identifier in ms; 0 when
// it cannot be read.
uint32_t PLAT_ThreadCpuTimeMs(uint64_t threadId);
// The same for the calling thread (its own CPU clock); 0 when it cannot be
// read.
uint32_t PLAT_CurrentThreadCpuTimeMs();
// The processors this process may run on (indices), at most the first 32.
std::vector<int> PLAT_UsableCpus();
// How many processors the calling thread may run on (the threads it starts
// inherit them), all of them counted; 1 when that cannot be read.
unsigned PLAT_UsableCpuCount();
// Binds the calling thread to one processor; false on failure.
bool PLAT_BindThreadToCpu(int cpu);

// ---- System information --------------------------------------------------

// Kernel release numbers and the machine's platform kind.
struct PlatOsVersion {
    uint8_t major = 0, minor = 0;
    uint32_t build = 0;
};
PlatOsVersion PLAT_GetOsVersion();
// Larger of used physical memory and used swap in thousandths.
uint32_t PLAT_MemoryUsagePermille();
// True when a TCP (tcp = true) or UDP port can be bound on this host.
bool PLAT_IsPortFree(uint16_t port, bool tcp);

// One network interface's hardware address.
struct PlatNetAdapter {
    std::string name;
    uint8_t address[6] = {};
    bool wireless = false;
};
// The Ethernet-type interfaces with a 6-byte hardware address (loopback not).
std::vector<PlatNetAdapter> PLAT_NetAdapters();

// ---- Named mutexes -----------------------------------------------------------

// A mutex shared by the programs of one user, named like the system's named
// mutexes: lock files in a private directory (mode 0700). "<name>.presence"
// is held shared by every program that has the mutex open, so "already
// existed" means another live program has it open (a file a crash left
// behind never counts); "<name>.lock" carries the exclusive lock, which the
// kernel releases when its holder dies (the abandoned case).
class PlatNamedMutex {
public:
    // Opens or creates the mutex in dir (a private directory ending in '/');
    // false when its files cannot be made. *existed: another live program
    // (or another open handle) has it open.
    bool Open(const std::string &dir, const std::string &name, bool *existed);
    // True when the lock is held (also when already held) within timeoutMs.
    bool Lock(int timeoutMs);
    // Releases the lock when it is held.
    void Unlock();
    bool Valid() const { return presence_.Valid(); }
    bool Held() const { return held_; }

private:
    PlatFd presence_, lock_;
    bool held_ = false;
};
// The name as it may appear in a file name: [A-Za-z0-9_-] as they are, every
// other byte as "%XX".
std::string PLAT_SafeObjectName(const std::string &name);

// ---- Shared memory blocks ----------------------------------------------------

// A block of memory shared by the programs of one user that open it by the
// same name (shm_open + mmap). The object's name carries the user id and
// the escaped name; an object another user made, or one that others may
// read, is refused. New blocks read as zero bytes. The block stays in the
// system after the last program closes it, so its contents outlive a crash.
class PlatSharedBlock {
public:
    PlatSharedBlock() = default;
    PlatSharedBlock(const PlatSharedBlock &) = delete;
    PlatSharedBlock &operator=(const PlatSharedBlock &) = delete;
    ~PlatSharedBlock() { Close(); }
    // Opens or creates the block of size bytes; false when it cannot.
    bool Open(const std::string &name, size_t size);
    void Close();
    uint8_t *Data() const { return data_; }
    size_t Size() const { return size_; }
    // The system object's name for a block name ("/kv7-<uid>-<escaped>").
    static std::string ObjectName(const std::string &name);
    // A text put before every block name of this process ("" by default):
    // tests that run side by side give each process its own blocks.
    static void SetNamePrefix(const std::string &prefix);

private:
    uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

// ---- Files, directories and pipes of the file system driver ----------------
// Calls that fail return the system's error number negated (errno values);
// PLAT_ClassifyError sorts a number into what the driver reports.

enum class PlatErrorKind { NotFound, TooMany, Access, BadName, Busy, NoData, Exists, IsDirectory, Other };
PlatErrorKind PLAT_ClassifyError(int error);
// The system's text for an error number ("" when it has none).
std::string PLAT_ErrorText(int error);

// How an open treats an existing or missing file.
enum class PlatCreate {
    OpenExisting,     // fails when missing
    CreateNew,        // fails when it exists
    CreateAlways,     // created, or emptied when it exists
    OpenAlways,       // created when missing
    TruncateExisting, // emptied; fails when missing
};
// Opens a file (never a directory); the descriptor, or -error. Files that
// are created get mode 0600 when privateFile is set, else 0666 less umask.
int PLAT_FileOpen(const char *path, bool read, bool write, PlatCreate creation, bool privateFile);
int PLAT_FileClose(int fd);
struct PlatFileStat {
    bool directory = false;
    bool readOnly = false; // no write permission for this process
    bool symlink = false;  // the path itself is a symbolic link (lstat)
    uint64_t size = 0;
    int64_t mtime = 0;     // seconds since 1970-01-01 UTC
    uint32_t mtimeNanoseconds = 0;
    uint64_t inode = 0, device = 0;
};
int PLAT_FileStatFd(int fd, PlatFileStat *st);
int PLAT_FileStatPath(const char *path, PlatFileStat *st);
// At most max bytes of a file that only its owner, this user, may change: a
// regular file (not a link) owned by the user and writable by nobody else.
// nullopt when the path is anything else or cannot be read.
std::optional<std::string> PLAT_ReadOwnPrivateFile(const std::string &path, size_t max);
// True when something (a file, a directory, a dangling link) has that name.
bool PLAT_PathExists(const char *path);
// Moves the file pointer; the new position, or -error.
int64_t PLAT_FileSeek(int fd, uint64_t position);
int64_t PLAT_FileTell(int fd);
// Bytes read or written (a read of 0: end of file), or -error.
int64_t PLAT_FileRead(int fd, void *buffer, size_t count);
int64_t PLAT_FileWrite(int fd, const void *buffer, size_t count);
// Empties the file and moves its pointer to 0.
int PLAT_FileTruncate(int fd);
// Sets the file's length (bytes behind it go); the pointer stays.
int PLAT_FileSetLength(int fd, uint64_t length);
// Copies up to count bytes from position `inPos` of `in` to position
// `outPos` of `out` inside the kernel where it can (the file pointers stay
// where they are): the count copied (less at the source's end), or -error
// with *outFailed telling whether writing `out` failed (else reading `in`).
int64_t PLAT_FileCopyRange(int in, uint64_t inPos, int out, uint64_t outPos, size_t count, bool *outFailed);
int PLAT_FileSync(int fd);
int PLAT_FileRemove(const char *path);
// Moves a file without replacing an existing destination; across file
// systems the file is copied and the source removed.
int PLAT_FileRename(const char *from, const char *to);
// Puts the file `from` in the place of `to` in one step (both in the same
// directory): an existing `to` is replaced and its permission bits, and its
// owner and group where the user may give them, pass to the new file first;
// a directory `to` is refused. A symbolic link `to` stays: the file at its
// end is replaced (copied beside it first when it lies on another file
// system). With modeFrom the new file takes that file's bits and owner
// instead (a copy of it that is to be like it).
int PLAT_FileReplace(const char *from, const char *to, const char *modeFrom = nullptr);
int PLAT_MakeDir(const char *path);
int PLAT_RemoveDir(const char *path);
int PLAT_ChangeDir(const char *path);
// Access bits of PLAT_CheckAccess.
enum : int { PLAT_ACCESS_READ = 4, PLAT_ACCESS_WRITE = 2, PLAT_ACCESS_EXECUTE = 1 };
// Checks access with the effective user and group ids: 0, or -error.
int PLAT_CheckAccess(const char *path, int mode);
// The target of a symbolic link made absolute and canonical; -error.
int PLAT_RealPath(const char *path, std::string *resolved);
// Bytes available to this user on the file system of path (0 on failure).
uint64_t PLAT_FreeSpace(const char *path);

// A time in local time, and the user's short date and time text.
struct PlatLocalTime {
    uint16_t second = 0, minute = 0, hour = 0, day = 0, month = 0, year = 0, weekday = 0;
    std::string text;
};
PlatLocalTime PLAT_LocalTime(int64_t seconds);

struct PlatDirEntry {
    std::string name;
    bool directory = false;
    bool hidden = false;   // the name starts with '.'
    bool readOnly = false;
    bool link = false;     // a symbolic link (directory: what it names is one)
};
// The entries of a directory, "." and ".." included, sorted by name; -error.
int PLAT_ListDirectory(const std::string &dir, std::vector<PlatDirEntry> *entries);
// Shell wildcard match of a name.
bool PLAT_MatchPattern(const char *pattern, const char *name);

// Named pipes are Unix-domain stream sockets in a directory of mode 0700 of
// the user's own ("" when it cannot be made safe).
std::string PLAT_PipeDirectory();
// Longest socket path.
size_t PLAT_PipePathMax();
// A listening socket bound at path (a stale socket there is replaced), or
// a connected one; non-blocking, with send buffers of about bufferSize.
int PLAT_PipeListen(const std::string &path, uint32_t bufferSize);
int PLAT_PipeConnect(const std::string &path, uint32_t bufferSize);
// A connection waiting on a listening socket; -EAGAIN when none.
int PLAT_PipeAccept(int listenFd, uint32_t bufferSize);
// Bytes received; 0 when the other end closed; -EAGAIN when nothing waits.
int64_t PLAT_PipeReceive(int fd, void *buffer, size_t count);
// Bytes the socket took (0 when it is full), or -error.
int64_t PLAT_PipeSend(int fd, const void *buffer, size_t count);
// True when a send would take at least one byte.
bool PLAT_PipeWritable(int fd);
