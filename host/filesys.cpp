// The "file system" driver (Drivertable row 3): its entry and dispatch, the
// FILE= configuration lines, the info block, the error codes with the
// diagnostic file, and the file operations: open, close, read and write by
// handle, information, access checks, link resolution, remove, move,
// truncate and free space.
//
// Every request is checked against the buffers it names before anything is
// done: a count never reads or writes past the request or the reply, a path
// must be terminated inside the request, and a handle must be one this
// driver opened.
#include "host/filesys_internal.h"
#include "host/platform/platform.h"

#include "core/interp/file.h"

#include <array>
#include <cstring>
#include <map>

namespace {

// File error codes the driver produces (the core's codes), and the status
// of an unknown function code.
enum : uint16_t {
    ERR_EOF = FILE_ERR_EOF,
    ERR_LOCKED = FILE_ERR_LOCKED,
    ERR_ACCESS = FILE_ERR_ACCESS,
    ERR_PHYSICAL = FILE_ERR_PHYSICAL,
    ERR_NAME = FILE_ERR_SYNTAX,
    ERR_NOT_FOUND = FILE_ERR_NOT_FOUND,
    ERR_EXISTS = FILE_ERR_EXISTS,
    ERR_IS_DIR = FILE_ERR_IS_DIR,
    ERR_TOO_MANY = FILE_ERR_TOO_MANY,
    ERR_MODE = FILE_ERR_MODE,
    // Also the answer to a message that has no code byte at all.
    STATUS_UNKNOWN = 0xFFFF,
};

// Open mode word.
enum : uint16_t {
    MODE_TEMPORARY = 0x0002,
    // Given to an open, it leaves size and time out of the reply; given to a close, it also skips
    // the flush and answers with a bare status.
    MODE_HANDLE_ONLY = 0x0010,
    MODE_READ = 0x0100,
    MODE_WRITE = 0x0200,
    MODE_CREATE = 0x0400,
    MODE_REPLACE = 0x1000,
    MODE_NEW = 0x2000,
};

// A position with all bits set means "go on from the current file pointer". The narrow and wide
// requests each need their own value, because the narrow field is compared after widening to 64
// bits.
constexpr uint32_t kCurrentPosition32 = 0xFFFFFFFF;
constexpr uint64_t kCurrentPosition64 = UINT64_MAX;
constexpr size_t kWritePiece = 16384;
constexpr uint8_t kStyleDefault = 0; // LF line ends

// What the driver remembers per handle. Close reads the write flag to decide whether a flush is
// worth doing.
struct OpenFile {
    bool write = false;
};

// Everything the driver keeps between requests. A field added here also needs its start value
// restored in HOST_ResetFileDriver, which resets field by field.
struct DriverState {
    uint16_t lastError = 0;
    // Empty until a DIAG line opens it; while it is empty, errors are recorded but not logged.
    PlatFile diag;
    uint8_t lineEndStyle = kStyleDefault;
    // The key is the platform's descriptor number itself, so a handle can go straight to the PLAT_
    // calls once it is found here.
    std::map<uint32_t, OpenFile> files; // handles this driver opened
};
DriverState g_state;

// The length counts the bytes behind the length word, so a reply of length 0 has not even a
// status.
void Reply(uint8_t *reply, uint16_t length)
{
    HOST_PutU16(reply, length);
}

// The info block: the Linux conventions.
std::array<uint8_t, HOST_FILE_INFO_SIZE> InfoBlock()
{
    std::array<uint8_t, HOST_FILE_INFO_SIZE> b{};
    b[0] = 3;  // driver type
    b[1] = 25; // file interface version
    b[2] = 48;
    static const char name[] = "Linux File System";
    std::memcpy(b.data() + 3, name, sizeof name);
    // The only byte of the block that can change at run time: an identify request sent after an
    // EOL= line reports the new style.
    b[64] = g_state.lineEndStyle;
    b[65] = '/';
    b[66] = 0x80;
    b[67] = 0x50;
    b[68] = 0x00;
    b[69] = 0x50;
    b[70] = 0; // names are case-sensitive
    return b;
}

// DIAG is matched by its first four characters, so anything may follow it, while the EOL lines
// must match as a whole. Success is an empty reply; only a refused line carries data.
void ConfigLine(const FsRequest &request, uint8_t *reply)
{
    // The line ends at its terminator or at the end of the request.
    std::string line;
    if (request.size != 0) {
        const char *text = reinterpret_cast<const char *>(request.data);
        line.assign(text, strnlen(text, request.size));
    }
    if (line.compare(0, 4, "DIAG") == 0) {
        // The line succeeds even if the file can't be opened; the diagnostic file is then simply
        // absent and nothing gets logged.
        g_state.diag.reset(std::fopen("diag.kv7", "wb"));
        Reply(reply, 0);
    } else if (line == "EOL=LF") {
        g_state.lineEndStyle = 1;
        Reply(reply, 0);
    } else if (line == "EOL=CR") {
        g_state.lineEndStyle = 3;
        Reply(reply, 0);
    } else {
        static const char text[] = "syntax error";
        constexpr uint16_t length = 32;
        // The 32 counted bytes are two zero bytes, the text with its terminator, and zero padding
        // up to the end.
        std::memset(reply + 2, 0, length);
        std::memcpy(reply + 4, text, sizeof text);
        Reply(reply, length);
    }
}

// The handle of a request, when this driver opened it.
bool KnownHandle(uint32_t handle)
{
    return g_state.files.count(handle) != 0;
}

// A path argument: terminated inside the payload, at most the path limit.
bool PathAt(const FsRequest &request, size_t offset, std::string *path, uint8_t *reply, size_t *next = nullptr)
{
    // On failure the reply is already complete, so a caller has only to return. On success next,
    // if given, is the offset behind the path's terminator, where a second path would start.
    if (request.Text(offset, HOST_FILE_PATH_MAX, path, next))
        return true;
    FsSetLastError(ERR_NAME);
    FsReplyStatus(reply, ERR_NAME);
    return false;
}

// Moves the file pointer for a request: true when it stands at position.
bool SeekTo(uint32_t handle, uint64_t position, bool current, const char *label, uint8_t *reply)
{
    // The pointer stays where the last operation left it, which lets a caller read or write in
    // sequence without tracking positions.
    if (current)
        return true;
    int64_t r = PLAT_FileSeek(int(handle), position);
    if (r < 0) {
        FsReplyError(reply, label, int(-r));
        return false;
    }
    // A seek that reports success but lands elsewhere counts as a physical error, since the
    // transfer after it would touch the wrong bytes.
    if (uint64_t(r) != position) {
        FsSetLastError(ERR_PHYSICAL);
        FsReplyStatus(reply, ERR_PHYSICAL);
        return false;
    }
    return true;
}

// Refuses a handle the driver does not hold.
bool CheckHandle(uint32_t handle, uint8_t *reply)
{
    // The handle is a plain number from the request; without this check any number would reach the
    // platform as a descriptor, including ones the program opened for other purposes.
    if (KnownHandle(handle))
        return true;
    FsSetLastError(ERR_PHYSICAL);
    FsReplyStatus(reply, ERR_PHYSICAL);
    return false;
}

// Answers a request too short for its fixed fields, with the same code as a malformed path.
// Handlers that return nothing cast the result away so that they can answer and leave in one
// statement.
bool BadRequest(uint8_t *reply)
{
    FsSetLastError(ERR_NAME);
    FsReplyStatus(reply, ERR_NAME);
    return false;
}

// The order of the tests decides, from the most specific pair to the single bits. 0x2400 creates a
// new file, 0x1400 creates or empties, 0x0400 opens or creates, and 0x1000 empties an existing
// file. With all three bits set the new-file rule wins, and MODE_NEW alone falls through to
// opening an existing file.
PlatCreate Creation(uint16_t mode)
{
    if ((mode & (MODE_NEW | MODE_CREATE)) == (MODE_NEW | MODE_CREATE))
        return PlatCreate::CreateNew;
    if ((mode & (MODE_CREATE | MODE_REPLACE)) == (MODE_CREATE | MODE_REPLACE))
        return PlatCreate::CreateAlways;
    if (mode & MODE_CREATE)
        return PlatCreate::OpenAlways;
    if (mode & MODE_REPLACE)
        return PlatCreate::TruncateExisting;
    return PlatCreate::OpenExisting;
}

// Writes size and time after the first word of data: u32 each, or u64 each
// in the wide forms; returns the bytes written in all.
size_t PutSizeTime(uint8_t *data, const PlatFileStat &st, bool wide)
{
    // The first word belongs to the caller, who puts a handle or attributes there. A size of 5
    // GiB, 0x140000000, goes out as the words 0x40000000 and 1.
    if (wide) {
        HOST_PutU32(data + 4, uint32_t(st.size));
        HOST_PutU32(data + 8, uint32_t(st.size >> 32));
        HOST_PutU32(data + 12, uint32_t(st.mtime));
        HOST_PutU32(data + 16, uint32_t(uint64_t(st.mtime) >> 32));
        return 20;
    }
    // The narrow form keeps the low 32 bits only, so the 5 GiB file would be reported as
    // 0x40000000, which is 1 GiB.
    HOST_PutU32(data + 4, uint32_t(st.size));
    HOST_PutU32(data + 8, uint32_t(st.mtime));
    return 12;
}

// The request is {u16 mode, path}; the reply is the handle, followed by size and time unless the
// mode asks for the handle only. The handle enters the table only when nothing can fail any more.
void Open(const FsRequest &request, uint8_t *reply, bool wide)
{
    const char *label = wide ? "openex" : "open";
    std::string path;
    if (!request.Has(0, 2))
        return (void)BadRequest(reply);
    uint16_t mode = request.U16(0);
    if (!PathAt(request, 2, &path, reply))
        return;
    // Refused before the platform is called, so a mode without read or write can neither create
    // nor empty a file.
    if ((mode & (MODE_READ | MODE_WRITE)) == 0) {
        FsSetLastError(ERR_MODE);
        return FsReplyStatus(reply, ERR_MODE);
    }
    int fd = PLAT_FileOpen(path.c_str(), mode & MODE_READ, mode & MODE_WRITE, Creation(mode),
                           (mode & MODE_TEMPORARY) != 0);
    if (fd < 0)
        return FsReplyError(reply, label, -fd);
    uint32_t handle = uint32_t(fd);
    uint8_t data[20] = {};
    HOST_PutU32(data, handle);
    if (mode & MODE_HANDLE_ONLY) {
        g_state.files[handle] = OpenFile{.write = (mode & MODE_WRITE) != 0};
        return FsReplyData(reply, data, 4);
    }
    PlatFileStat st;
    // The descriptor is not in the table yet, so it has to be closed here; neither a later close
    // request nor the reset would find it.
    if (int r = PLAT_FileStatFd(fd, &st); r < 0) {
        PLAT_FileClose(fd);
        return FsReplyError(reply, label, -r);
    }
    g_state.files[handle] = OpenFile{.write = (mode & MODE_WRITE) != 0};
    FsReplyData(reply, data, PutSizeTime(data, st, wide));
}

// The request is {u16 flags, u32 handle}. Unless the flags ask for the short form, the reply gives
// the file's final size and time, so the steps run in the order flush, stat, close.
void Close(const FsRequest &request, uint8_t *reply, bool wide)
{
    const char *label = wide ? "closeex" : "close";
    if (!request.Has(0, 6))
        return (void)BadRequest(reply);
    uint16_t flags = request.U16(0);
    uint32_t handle = request.U32(2);
    if (!CheckHandle(handle, reply))
        return;
    OpenFile file = g_state.files[handle];
    // The handle is forgotten before the close is tried. It is gone even if the close fails, and a
    // number the system hands out again can't be mistaken for this file.
    g_state.files.erase(handle);
    // The flag comes from the close request and is not remembered from the open, so the two may
    // differ.
    if (flags & MODE_HANDLE_ONLY) {
        if (int r = PLAT_FileClose(int(handle)); r < 0)
            return FsReplyError(reply, label, -r);
        return FsReplyStatus(reply, 0);
    }
    if (file.write)
        PLAT_FileSync(int(handle)); // a failing flush is ignored
    PlatFileStat st;
    // The stat works on the descriptor and must precede the close. Its result is only looked at
    // afterwards, so that a failing stat doesn't leave the file open.
    int statResult = PLAT_FileStatFd(int(handle), &st);
    int closeResult = PLAT_FileClose(int(handle));
    if (statResult < 0)
        return FsReplyError(reply, label, -statResult);
    if (closeResult < 0)
        return FsReplyError(reply, label, -closeResult);
    uint8_t data[20] = {};
    // The handle's place in the reply is filled with all bits set, as the handle is no longer
    // valid; size and time keep the same offsets as in the open reply.
    HOST_PutU32(data, 0xFFFFFFFF);
    FsReplyData(reply, data, PutSizeTime(data, st, wide));
}

// Reads count bytes into target (the reply, or the core's transfer buffer).
void ReadInto(uint32_t handle, uint8_t *target, uint32_t count, const char *label, uint8_t *reply)
{
    int64_t n = PLAT_FileRead(int(handle), target, count);
    if (n < 0)
        return FsReplyError(reply, label, int(-n));
    // Reading nothing is reported as the end-of-file status, not as a success with no data. A
    // partial read before the end is a success with the smaller count.
    if (n == 0) {
        FsSetLastError(ERR_EOF);
        return FsReplyStatus(reply, ERR_EOF);
    }
    HOST_PutU16(reply + 2, 0);
    // The length counts the status word and the bytes read, even when the bytes went to the
    // transfer buffer: 100 bytes read give 102. The caller learns the count only from this word.
    Reply(reply, uint16_t(2 + n));
}

// The narrow request is {u32 handle, u32 position, u16 count}, 10 bytes; the wide one is {u32
// handle, u64 position, u32 count}, 16 bytes. Both end in ReadInto, which differs only in where
// the bytes go.
void Read(const FsRequest &request, uint8_t *reply, bool wide)
{
    const char *label = wide ? "readex" : "read";
    if (!request.Has(0, wide ? 16 : 10))
        return (void)BadRequest(reply);
    uint32_t handle = request.U32(0);
    uint64_t position = wide ? request.U64(4) : request.U32(4);
    bool current = wide ? position == kCurrentPosition64 : position == kCurrentPosition32;
    uint32_t count = wide ? request.U32(12) : request.U16(8);
    uint8_t *target = wide && FileTransferPointer ? FileTransferPointer : reply + 4;
    // Without a transfer buffer the bytes go into the reply, which must hold
    // them; either way the reply's length word must be able to count them.
    if ((target == reply + 4 && count > FS_REPLY_CAPACITY - 4) || count > 0xFFFF - 2)
        return (void)BadRequest(reply);
    // The order matters: the handle is checked before the seek, so an unknown descriptor's file
    // pointer is never moved.
    if (!CheckHandle(handle, reply) || !SeekTo(handle, position, current, label, reply))
        return;
    ReadInto(handle, target, count, label, reply);
}

// Serves three codes, which is why it takes the code and not a wide flag. The header is laid out
// as for a read, and the bytes to write follow it unless they are in the transfer buffer.
void Write(const FsRequest &request, uint8_t *reply, uint8_t code)
{
    const bool wide = code == FILE_REQ_WRITE_BLOCK;
    const char *label = wide ? "writeex" : code == 22 ? "writedirty" : "write";
    const size_t header = wide ? 16 : 10;
    if (!request.Has(0, header))
        return (void)BadRequest(reply);
    uint32_t handle = request.U32(0);
    uint64_t position = wide ? request.U64(4) : request.U32(4);
    bool current = wide ? position == kCurrentPosition64 : position == kCurrentPosition32;
    uint32_t count = wide ? request.U32(12) : request.U16(8);
    const uint8_t *bytes = request.data + header;
    // The bytes come from the transfer buffer here, so the request needs to hold the header only;
    // otherwise the header and all count bytes must lie inside the request.
    if (wide && FileTransferPointer)
        bytes = FileTransferPointer;
    else if (!request.Has(header, count))
        return (void)BadRequest(reply);
    if (!CheckHandle(handle, reply) || !SeekTo(handle, position, current, label, reply))
        return;
    // Code 22 writes in pieces; each must go out whole.
    size_t piece = code == 22 ? kWritePiece : count;
    // For code 22 a count of 40000 goes out as 16384, 16384 and 7232 bytes; the other codes make
    // one write of the full count. A count of 0 skips the loop and succeeds.
    for (size_t done = 0; done < count;) {
        size_t n = count - done < piece ? count - done : piece;
        int64_t w = PLAT_FileWrite(int(handle), bytes + done, n);
        if (w < 0)
            return FsReplyError(reply, label, int(-w));
        // A short write is not continued but reported as a physical error. The pieces written
        // before it stay in the file, and the reply doesn't say how many there were.
        if (size_t(w) != n) {
            FsSetLastError(ERR_PHYSICAL);
            return FsReplyStatus(reply, ERR_PHYSICAL);
        }
        done += n;
    }
    FsReplyStatus(reply, 0);
}

// {u32 source handle, u64 source position, u32 destination handle, u64
// destination position, u32 count} -> {u32 count copied}, less than asked
// only at the source's end. A failure's status is followed by one byte: 1
// when writing the destination failed, 0 when reading the source did.
void CopyRange(const FsRequest &request, uint8_t *reply)
{
    // The fields add up to 4 + 8 + 4 + 8 + 4 = 28 bytes.
    if (!request.Has(0, 28))
        return (void)BadRequest(reply);
    const uint32_t in = request.U32(0), out = request.U32(12);
    const uint64_t inPos = request.U64(4), outPos = request.U64(16);
    const uint32_t count = request.U32(24);
    if (!CheckHandle(in, reply) || !CheckHandle(out, reply))
        return;
    bool outFailed = false;
    int64_t n = PLAT_FileCopyRange(int(in), inPos, int(out), outPos, count, &outFailed);
    if (n < 0) {
        // The label tells the two sides apart in the diagnostic file, as the reply byte does for
        // the caller.
        FsReplyError(reply, outFailed ? "copyout" : "copyin", int(-n));
        // The extra byte must be added after FsReplyError, which sets the length to 2 for the bare
        // status; the length is then raised to 3 to cover it.
        reply[4] = outFailed ? 1 : 0;
        return Reply(reply, 3);
    }
    uint8_t data[4];
    HOST_PutU32(data, uint32_t(n));
    FsReplyData(reply, data, sizeof data);
}

// Never reports a failure: a short request, an unknown handle or a failing flush all answer status
// 0. The handle sits at offset 2, as in a close request.
void Flush(const FsRequest &request, uint8_t *reply)
{
    if (request.Has(0, 6) && KnownHandle(request.U32(2)))
        PLAT_FileSync(int(request.U32(2)));
    FsReplyStatus(reply, 0);
}

// Takes the handle alone and passes no length on; a caller that wants to name the length uses
// SetLength.
void Truncate(const FsRequest &request, uint8_t *reply)
{
    if (!request.Has(0, 4))
        return (void)BadRequest(reply);
    uint32_t handle = request.U32(0);
    if (!CheckHandle(handle, reply))
        return;
    if (int r = PLAT_FileTruncate(int(handle)); r < 0)
        return FsReplyError(reply, "trunc", -r);
    FsReplyStatus(reply, 0);
}

// Code 30, the core's own: {u32 handle, u64 length} -> nothing.
void SetLength(const FsRequest &request, uint8_t *reply)
{
    // Four bytes of handle and eight of length.
    if (!request.Has(0, 12))
        return (void)BadRequest(reply);
    uint32_t handle = request.U32(0);
    if (!CheckHandle(handle, reply))
        return;
    const uint64_t length = request.U64(4);
    if (int r = PLAT_FileSetLength(int(handle), length); r < 0)
        return FsReplyError(reply, "setlength", -r);
    FsReplyStatus(reply, 0);
}

// Code 32, the core's own: {u32 handle} -> {u64 seconds, u32 nanoseconds
// of the modification time, u64 inode, u64 device, u64 size} of the open
// file, so two saves within a second and a file renamed onto the name are
// told apart.
void ChangeStamp(const FsRequest &request, uint8_t *reply)
{
    if (!request.Has(0, 4))
        return (void)BadRequest(reply);
    uint32_t handle = request.U32(0);
    if (!CheckHandle(handle, reply))
        return;
    PlatFileStat st;
    // Asked through the descriptor and not through a path, so the stamp stays that of the opened
    // file even if its name now leads to another one.
    if (int r = PLAT_FileStatFd(int(handle), &st); r < 0)
        return FsReplyError(reply, "stamp", -r);
    // 8 + 4 + 8 + 8 + 8 bytes; the fields are packed without padding, which puts the inode at
    // offset 12, the device at 20 and the size at 28.
    uint8_t data[36];
    auto put64 = [](uint8_t *at, uint64_t v) {
        HOST_PutU32(at, uint32_t(v));
        HOST_PutU32(at + 4, uint32_t(v >> 32));
    };
    put64(data, uint64_t(st.mtime));
    HOST_PutU32(data + 8, st.mtimeNanoseconds);
    put64(data + 12, st.inode);
    put64(data + 20, st.device);
    put64(data + 28, st.size);
    FsReplyData(reply, data, sizeof data);
}

void Remove(const FsRequest &request, uint8_t *reply)
{
    std::string path;
    if (!PathAt(request, 0, &path, reply))
        return;
    if (int r = PLAT_FileRemove(path.c_str()); r < 0)
        return FsReplyError(reply, "remove", -r);
    FsReplyStatus(reply, 0);
}

void Move(const FsRequest &request, uint8_t *reply)
{
    std::string from, to;
    size_t next = 0;
    // The second path starts where the first ended: for "a" and "b", each with its terminator,
    // next is 2. The short-circuit matters, because next is only set once the first path was
    // accepted.
    if (!PathAt(request, 0, &from, reply, &next) || !PathAt(request, next, &to, reply))
        return;
    if (int r = PLAT_FileRename(from.c_str(), to.c_str()); r < 0)
        return FsReplyError(reply, "move", -r);
    FsReplyStatus(reply, 0);
}

// Code 29: a finished new file takes the place of its target; {new file,
// target[, file whose mode and owner the new one takes]}.
void Replace(const FsRequest &request, uint8_t *reply)
{
    std::string from, to, modeFrom;
    size_t next = 0;
    // The offset is passed by value and next by address, so the same variable can serve as the
    // start of this path and receive the start of the third.
    if (!PathAt(request, 0, &from, reply, &next) || !PathAt(request, next, &to, reply, &next))
        return;
    // A request that ends right behind the second terminator has no third path. An empty third
    // path is accepted too and has the same effect, as both reach the platform as null.
    if (next < request.size && !PathAt(request, next, &modeFrom, reply))
        return;
    if (int r = PLAT_FileReplace(from.c_str(), to.c_str(), modeFrom.empty() ? nullptr : modeFrom.c_str()); r < 0)
        return FsReplyError(reply, "replace", -r);
    FsReplyStatus(reply, 0);
}

void Information(const FsRequest &request, uint8_t *reply, bool wide)
{
    const char *label = wide ? "statex" : "stat";
    std::string path;
    if (!PathAt(request, 0, &path, reply))
        return;
    PlatFileStat st;
    if (int r = PLAT_FileStatPath(path.c_str(), &st); r < 0)
        return FsReplyError(reply, label, -r);
    uint8_t data[80] = {};
    size_t fields = wide ? 20 : 12; // attributes, size, time
    // A directory answers with attribute 1 and zeros for size and time, and the reply stops there
    // without the calendar fields a file gets.
    if (st.directory) {
        HOST_PutU32(data, 1);
        return FsReplyData(reply, data, fields);
    }
    // A file has attribute 2, and a read-only file 2 + 4 = 6.
    HOST_PutU32(data, 2 | (st.readOnly ? 4 : 0));
    PutSizeTime(data, st, wide);
    PlatLocalTime t = PLAT_LocalTime(st.mtime);
    // The local time follows size and time as nine 16-bit words, seconds first; the last two are
    // always 0.
    const uint16_t values[9] = {t.second, t.minute, t.hour, t.day, t.month, t.year, t.weekday, 0, 0};
    for (size_t i = 0; i < 9; ++i)
        HOST_PutU16(data + fields + 2 * i, values[i]);
    std::string text = t.text.substr(0, 63);
    std::memcpy(data + fields + 18, text.c_str(), text.size() + 1);
    FsReplyData(reply, data, fields + 18 + text.size() + 1);
}

// Symbolic links take the place of shortcut files (65); 85 asks for the
// final path of anything.
void Resolve(const FsRequest &request, uint8_t *reply, uint8_t code)
{
    std::string path, resolved;
    if (!PathAt(request, 0, &path, reply))
        return;
    if (code == FILE_REQ_RESOLVE_SHORTCUT) {
        PlatFileStat st;
        if (int r = PLAT_FileStatPath(path.c_str(), &st); r < 0 && !PLAT_PathExists(path.c_str()))
            return FsReplyError(reply, "resolve", -r);
        // An existing path that is not a link is no shortcut, so code 65 refuses it. Code 85 skips
        // this whole block and resolves plain files and directories as well.
        if (!st.symlink && PLAT_PathExists(path.c_str())) {
            FsSetLastError(ERR_PHYSICAL);
            return FsReplyStatus(reply, ERR_PHYSICAL);
        }
    }
    if (int r = PLAT_RealPath(path.c_str(), &resolved); r < 0)
        return FsReplyError(reply, "resolve", -r);
    // PathAt would refuse a longer path if the caller sent it back in a later request, so it is
    // not handed out; the limit is the same.
    if (resolved.empty() || resolved.size() > HOST_FILE_PATH_MAX) {
        FsSetLastError(ERR_NAME);
        return FsReplyStatus(reply, ERR_NAME);
    }
    FsReplyText(reply, resolved);
}

// The answer of the access check is its status.
void CheckAccess(const FsRequest &request, uint8_t *reply)
{
    std::string path;
    if (!request.Has(0, 1))
        return (void)BadRequest(reply);
    // The mask byte comes first and the path starts at offset 1. The mask bits are wishes that
    // must all be granted; the first one that fails decides the answer.
    uint8_t mask = request.data[0];
    if (!PathAt(request, 1, &path, reply))
        return;
    PlatFileStat st;
    // If the stat fails but the path exists, the caller lacks access; otherwise the file is
    // missing. These answers, unlike a malformed request, do not change the last error.
    if (PLAT_FileStatPath(path.c_str(), &st) < 0)
        return FsReplyStatus(reply, PLAT_PathExists(path.c_str()) ? ERR_ACCESS : ERR_NOT_FOUND);
    // A read-only file grants bits 1 and 4 only: mask 5 goes on to the checks below, while mask 6
    // is refused here because of bit 2.
    if (!st.directory && st.readOnly && (mask & ~(1 | 4)) != 0)
        return FsReplyStatus(reply, ERR_ACCESS);
    int own = 0;
    bool parentWrite = false;
    // The same bit can mean different things for the two kinds: 8 asks for write and search access
    // to a directory itself, but for a file it asks about the directory that holds it.
    if (st.directory) {
        if (mask & 1)
            own |= PLAT_ACCESS_EXECUTE;
        if (mask & (2 | 8 | 32 | 64))
            own |= PLAT_ACCESS_WRITE | PLAT_ACCESS_EXECUTE;
        if (mask & 4)
            own |= PLAT_ACCESS_READ;
        parentWrite = (mask & 16) != 0;
    } else {
        if (mask & 1)
            own |= PLAT_ACCESS_EXECUTE;
        if (mask & (2 | 32 | 64))
            own |= PLAT_ACCESS_WRITE;
        if (mask & 4)
            own |= PLAT_ACCESS_READ;
        parentWrite = (mask & (8 | 16)) != 0;
    }
    // With no bits collected for the path itself, such as mask 16 alone, only the parent is
    // checked; mask 0 asks nothing beyond existence.
    if (own != 0 && PLAT_CheckAccess(path.c_str(), own) != 0)
        return FsReplyStatus(reply, ERR_ACCESS);
    if (parentWrite) {
        // Deleting needs write and search access to the directory holding it.
        size_t slash = path.find_last_of('/');
        // "a.txt" checks ".", "/a.txt" checks "/", and "/d/a.txt" checks "/d".
        std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        if (PLAT_CheckAccess(parent.c_str(), PLAT_ACCESS_WRITE | PLAT_ACCESS_EXECUTE) != 0)
            return FsReplyStatus(reply, ERR_ACCESS);
    }
    FsReplyStatus(reply, 0);
}

// This reply has no status word: the 12 bytes start right behind the length, with the flags in the
// first four and zeros in the rest.
void DebugFlags(uint8_t *reply)
{
    std::memset(reply + 2, 0, 12);
    HOST_PutU32(reply + 2, HOST_OsSettings.debugFlags);
    Reply(reply, 12);
}

void FreeSpace(const FsRequest &request, uint8_t *reply)
{
    std::string path;
    // A malformed path is not refused but answered with status 0 and no free bytes, and the last
    // error stays as it was.
    uint64_t bytes = request.Text(0, HOST_FILE_PATH_MAX, &path) ? PLAT_FreeSpace(path.c_str()) : 0;
    uint8_t data[8];
    HOST_PutU32(data, uint32_t(bytes));
    HOST_PutU32(data + 4, uint32_t(bytes >> 32));
    FsReplyData(reply, data, 8);
}

using Handler = void (*)(const FsRequest &request, uint8_t *reply, uint8_t code);

// Both ends of the range are included. The driver takes the first row that matches, so ranges must
// not overlap; a handler shared by several codes gets the code as its last argument.
struct CodeRow {
    uint8_t first, last; // the codes the row serves
    Handler handler;
};

// The function codes from 16 up. Codes without a row answer 0xFFFF.
const CodeRow kCodes[] = {
    {.first = 16, .last = 16, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { Open(r, reply, false); }},
    {.first = 17, .last = 17, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { Close(r, reply, false); }},
    {.first = 18, .last = 18, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { Read(r, reply, false); }},
    {.first = 19, .last = 19, .handler = Write},
    {.first = 20, .last = 20, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { Remove(r, reply); }},
    {.first = 21, .last = 21, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { Move(r, reply); }},
    {.first = 22, .last = 22, .handler = Write},
    {.first = 23, .last = 23, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { Flush(r, reply); }},
    {.first = 24, .last = 24, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { Open(r, reply, true); }},
    {.first = 25, .last = 25, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { Close(r, reply, true); }},
    {.first = 26, .last = 26, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { Read(r, reply, true); }},
    {.first = 27, .last = 27, .handler = Write},
    {.first = 28, .last = 28, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { Truncate(r, reply); }},
    {.first = 29, .last = 29, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { Replace(r, reply); }},
    {.first = 30, .last = 30, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { SetLength(r, reply); }},
    {.first = 31, .last = 31, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { CopyRange(r, reply); }},
    {.first = 32, .last = 32, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { ChangeStamp(r, reply); }},
    {.first = 48, .last = 50, .handler = [](const FsRequest &, uint8_t *reply, uint8_t c) { FsDirectoryText(c, reply); }},
    {.first = 51, .last = 51, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { FsScanStart(r, reply); }},
    {.first = 52, .last = 52, .handler = [](const FsRequest &, uint8_t *reply, uint8_t) { FsScanEnd(reply); }},
    {.first = 53, .last = 53, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { FsScanNext(r, reply); }},
    {.first = 54, .last = 54, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { FsChangeDir(r, reply); }},
    {.first = 55, .last = 55, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { FsMakeDir(r, reply); }},
    {.first = 56, .last = 56, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { FsRemoveDir(r, reply); }},
    {.first = 57, .last = 63, .handler = [](const FsRequest &, uint8_t *reply, uint8_t c) { FsDirectoryText(c, reply); }},
    {.first = 64, .last = 64, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { Information(r, reply, false); }},
    {.first = 65, .last = 65, .handler = Resolve},
    {.first = 66, .last = 66, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { Information(r, reply, true); }},
    {.first = 67, .last = 67, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { CheckAccess(r, reply); }},
    {.first = 68, .last = 68, .handler = [](const FsRequest &, uint8_t *reply, uint8_t) { DebugFlags(reply); }},
    {.first = 69, .last = 69, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { FreeSpace(r, reply); }},
    {.first = 70, .last = 70, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { FsListTree(r, reply); }},
    {.first = 80, .last = 80, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { FsPipeOpen(r, reply); }},
    {.first = 81, .last = 81, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { FsPipeClose(r, reply); }},
    {.first = 82, .last = 82, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { FsPipeRead(r, reply); }},
    {.first = 83, .last = 83, .handler = [](const FsRequest &r, uint8_t *reply, uint8_t) { FsPipeWrite(r, reply); }},
    {.first = 84, .last = 84, .handler = [](const FsRequest &, uint8_t *reply, uint8_t c) { FsDirectoryText(c, reply); }},
    {.first = 85, .last = 85, .handler = Resolve},
    {.first = 86, .last = 86, .handler = [](const FsRequest &, uint8_t *reply, uint8_t c) { FsDirectoryText(c, reply); }},
};

} // namespace

// ---- Shared helpers -------------------------------------------------------------

bool FsRequest::Text(size_t offset, size_t max, std::string *out, size_t *next) const
{
    // Also catches an empty payload, and keeps size - offset below from wrapping round.
    if (offset >= size)
        return false;
    const char *text = reinterpret_cast<const char *>(data + offset);
    size_t n = strnlen(text, size - offset);
    // When strnlen runs through all the remaining bytes there is no terminator in the request, so
    // the text is refused and not read further. An empty text with its terminator is accepted. On
    // refusal neither out nor next is touched.
    if (n == size - offset || n > max)
        return false;
    out->assign(text, n);
    if (next)
        *next = offset + n + 1;
    return true;
}

// Sends the status only; it doesn't record it. Callers that want a refusal remembered call
// FsSetLastError as well.
void FsReplyStatus(uint8_t *reply, uint16_t status)
{
    HOST_PutU16(reply + 2, status);
    Reply(reply, 2);
}

// The length is 16 bits wide and includes the status word, so n may be at most 65533.
void FsReplyData(uint8_t *reply, const void *data, size_t n)
{
    HOST_PutU16(reply + 2, 0);
    // A move and not a copy, so the data may already lie inside the reply buffer.
    if (n != 0)
        std::memmove(reply + 4, data, n);
    Reply(reply, uint16_t(2 + n));
}

void FsReplyText(uint8_t *reply, const std::string &text)
{
    // Five bytes are set aside: length word, status word and terminator. A longer text is cut
    // without notice.
    size_t n = text.size() < FS_REPLY_CAPACITY - 5 ? text.size() : FS_REPLY_CAPACITY - 5;
    HOST_PutU16(reply + 2, 0);
    std::memcpy(reply + 4, text.data(), n);
    reply[4 + n] = 0;
    // Two bytes of status, the text and its terminator: "abc" gives a length of 6.
    Reply(reply, uint16_t(3 + n));
}

void FsSetLastError(uint16_t code)
{
    g_state.lastError = code;
}

// Takes the positive system error, whereas the PLAT_ calls return it negated; this is why callers
// pass -r. The error is classified, recorded and logged in one go.
void FsReplyError(uint8_t *reply, const char *label, int systemError)
{
    FsReplyStatus(reply, HOST_FileRecordError(label, systemError));
}

uint16_t HOST_FileRecordError(const char *label, int systemError)
{
    // The preset covers a kind the switch doesn't list, so an unfamiliar error still becomes a
    // valid file error code.
    uint16_t code = ERR_PHYSICAL;
    switch (PLAT_ClassifyError(systemError)) {
    case PlatErrorKind::NotFound: code = ERR_NOT_FOUND; break;
    case PlatErrorKind::TooMany: code = ERR_TOO_MANY; break;
    case PlatErrorKind::Access: code = ERR_ACCESS; break;
    case PlatErrorKind::BadName: code = ERR_NAME; break;
    case PlatErrorKind::Busy: code = ERR_LOCKED; break;
    case PlatErrorKind::NoData: code = ERR_EOF; break;
    case PlatErrorKind::Exists: code = ERR_EXISTS; break;
    case PlatErrorKind::IsDirectory: code = ERR_IS_DIR; break;
    case PlatErrorKind::Other: code = ERR_PHYSICAL; break;
    }
    g_state.lastError = code;
    if (g_state.diag) {
        std::string text = PLAT_ErrorText(systemError).substr(0, 256);
        if (text.empty())
            std::fprintf(g_state.diag.get(), "%s: %08x\n", label, unsigned(systemError));
        else
            std::fprintf(g_state.diag.get(), "%s: %08x %s\n", label, unsigned(systemError), text.c_str());
        // Flushed after each entry, so the line has left the program's buffer even if the program
        // ends abruptly right after.
        std::fflush(g_state.diag.get());
    }
    return code;
}

// ---- Entry ------------------------------------------------------------------------

void HOST_ResetFileDriver()
{
    // Results of these closes are ignored, and files opened for writing are not flushed to disk
    // first as Close would do.
    for (const auto &[handle, file] : g_state.files)
        PLAT_FileClose(int(handle));
    // The table must be emptied along with the closes; otherwise an old handle would still pass
    // KnownHandle and reach a closed or reused descriptor.
    g_state.files.clear();
    g_state.diag.reset();
    g_state.lineEndStyle = kStyleDefault;
    g_state.lastError = 0;
    FsResetDirectories();
    FsResetPipes();
}

void HOST_FileDriver(uint8_t *message, uint8_t *reply, uint64_t *, DriverEntry *)
{
    // Counts the code byte and the payload. Zero has to be handled first, since there is no code
    // to read and n - 1 below would wrap round.
    uint16_t n = HOST_GetU16(message);
    if (n == 0)
        return FsReplyStatus(reply, STATUS_UNKNOWN);
    uint8_t code = message[2];
    // The payload is copied: request and reply may share one buffer.
    size_t size = n - 1u < FS_PAYLOAD_MAX ? n - 1u : FS_PAYLOAD_MAX;
    std::vector<uint8_t> payload(message + 3, message + 3 + size);
    // Only a view of the local copy, valid until this call returns; a handler that needs bytes
    // later has to copy them.
    FsRequest request{.data = payload.data(), .size = payload.size()};
    switch (code) {
    case HOST_CODE_START:
        return Reply(reply, 0);
    case HOST_CODE_STOP:
        // Stopping uses the full reset, so files left open by the core are closed, and a later
        // start finds the driver in its initial state.
        HOST_ResetFileDriver();
        return Reply(reply, 0);
    case HOST_CODE_CONFIG_LINE:
        return ConfigLine(request, reply);
    // The block directly follows the length word without a status, unlike the replies of most file
    // codes.
    case HOST_CODE_IDENTIFY: {
        auto info = InfoBlock();
        std::memcpy(reply + 2, info.data(), info.size());
        return Reply(reply, uint16_t(info.size()));
    }
    default:
        break;
    }
    for (const auto &row : kCodes)
        if (code >= row.first && code <= row.last)
            return row.handler(request, reply, code);
    FsReplyStatus(reply, STATUS_UNKNOWN);
}

// Reads at the current file pointer without building a message. A negative result is a negated
// file error code, not a system error, and 0 is passed on as it is, where a read request would
// answer end of file.
int64_t HOST_FileReadDirect(uint32_t handle, void *buffer, uint32_t count)
{
    if (!KnownHandle(handle))
        return -int64_t(ERR_PHYSICAL);
    int64_t n = PLAT_FileRead(int(handle), buffer, count);
    return n < 0 ? -int64_t(HOST_FileRecordError("readdirect", int(-n))) : n;
}

int64_t HOST_FileWriteDirect(uint32_t handle, const void *buffer, uint32_t count)
{
    // An unknown handle is refused here without changing the last error; only failures of the
    // platform call are recorded.
    if (!KnownHandle(handle))
        return -int64_t(ERR_PHYSICAL);
    int64_t n = PLAT_FileWrite(int(handle), buffer, count);
    // A short write is returned as its smaller count and not as an error, so the caller must
    // compare the result with count.
    return n < 0 ? -int64_t(HOST_FileRecordError("writedirect", int(-n))) : n;
}

int64_t HOST_FileSeekDirect(uint32_t handle, uint64_t position)
{
    if (!KnownHandle(handle))
        return -int64_t(ERR_PHYSICAL);
    int64_t r = PLAT_FileSeek(int(handle), position);
    if (r < 0)
        return -int64_t(HOST_FileRecordError("seekdirect", int(-r)));
    // Landing anywhere but at the wanted position is a failure, as in SeekTo, but here it is only
    // returned and not recorded.
    return uint64_t(r) == position ? r : -int64_t(ERR_PHYSICAL);
}
