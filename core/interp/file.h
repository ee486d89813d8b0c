// FILE_: the core file layer, path resolution and named pipes. Every file
// operation is a request to the "file system" driver (row 3); the core never
// touches a file itself.
//
// A stream reads and writes through a two-way set-associative cache of
// 16 KiB blocks (or straight to the host in direct mode). Block data travels
// by reference: before a block read (26) or write (27) the layer points
// FileTransferPointer at the block, and the driver reads into or writes from
// that memory, so a block never passes through the request buffers.
//
// Block request payloads (the count is a u32: the driver reads it so):
//
//   +0  u32 host handle
//   +4  i64 position  (-1: where the host's file pointer stands)
//   +12 u32 count
//
// Every path handed to the layer is resolved against a base directory first
// (FILE_ResolvePathIn); only resolved names reach the host.
// Sources: com_file_convert.cpp, file_backup.cpp, file_dialog.cpp,
// file_dir.cpp, file_ops.cpp, file_path.cpp, file_pipe.cpp, file_replace.cpp,
// file_stream.cpp, file_types.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Driver row of the file system.
constexpr uint8_t FILE_DRIVER_ROW = 3;
// Capacity of a path buffer: paths have at most FILE_PATH_MAX - 1 characters.
constexpr size_t FILE_PATH_MAX = 1044;
// Longest command line a file dialog keeps and runs again.
constexpr size_t FILE_LINE_MAX = 1043;
// Longest path component.
constexpr size_t FILE_COMPONENT_MAX = 255;
// Cache block size and the most sets a stream's cache has (temporary files
// get FILE_TEMP_SETS).
constexpr size_t FILE_BLOCK_SIZE = 16384;
constexpr uint32_t FILE_MAX_SETS = 64;
constexpr uint32_t FILE_TEMP_SETS = 256;
// Search path list: entries and the bytes of their texts.
constexpr int FILE_SEARCH_PATH_ENTRIES = 30;
constexpr size_t FILE_SEARCH_PATH_BYTES = 4200;

// Open flags (the low 16 bits are the abort mask over the file error bits).
enum : uint32_t {
    FILE_ABORT_MASK = 0x0000FFFF,
    FILE_DIRECT = 0x00010000,
    FILE_TEMPORARY = 0x00020000,
    FILE_QUICK = 0x00100000,
    FILE_TRANSIENT = 0x00200000,
    FILE_SHARED = 0x00400000,
    FILE_READ = 0x01000000,
    FILE_WRITE = 0x02000000,
    FILE_CREATE = 0x04000000,
    FILE_TRUNCATE = 0x10000000,
    FILE_EXCLUSIVE = 0x20000000,
    FILE_TEXT = 0x80000000,
};

// File error codes: one bit each.
enum : uint32_t {
    FILE_ERR_EOF = 1,
    FILE_ERR_LOCKED = 2,
    FILE_ERR_ACCESS = 4,
    FILE_ERR_PHYSICAL = 8,
    FILE_ERR_SYNTAX = 16,
    FILE_ERR_NOT_FOUND = 32,
    FILE_ERR_EXISTS = 64,
    FILE_ERR_IS_DIR = 128,
    FILE_ERR_IS_FILE = 256,
    FILE_ERR_TOO_MANY = 512,
    FILE_ERR_TOO_LARGE = 1024,
    FILE_ERR_NO_SPACE = 2048,
    FILE_ERR_MODE = 4096,
    FILE_ERR_TIMESTAMP = 16384,
};

// Host file requests.
enum : uint8_t {
    FILE_REQ_INFO_DRIVER = 3,
    FILE_REQ_REMOVE = 20,
    FILE_REQ_RENAME = 21,
    FILE_REQ_OPEN = 24,
    FILE_REQ_CLOSE = 25,
    FILE_REQ_READ_BLOCK = 26,
    FILE_REQ_WRITE_BLOCK = 27,
    FILE_REQ_REPLACE = 29,
    // Ends a file at a length: {u32 handle, u64 length} -> nothing.
    FILE_REQ_SET_LENGTH = 30,
    FILE_REQ_COPY_RANGE = 31,
    FILE_REQ_CHANGE_STAMP = 32,
    FILE_REQ_WORKING_DIR = 48,
    FILE_REQ_SYSTEM_DIR = 49,
    FILE_REQ_TEMP_DIR = 50,
    FILE_REQ_FIND_FIRST = 51,
    FILE_REQ_FIND_CLOSE = 52,
    FILE_REQ_FIND_NEXT = 53,
    FILE_REQ_CHANGE_DIR = 54,
    FILE_REQ_MAKE_DIR = 55,
    FILE_REQ_REMOVE_DIR = 56,
    FILE_REQ_INSTANCE_ID = 57,
    FILE_REQ_HOME_DIR = 58,
    FILE_REQ_CONFIG_AND_STARTUP = 59,
    FILE_REQ_HELP_DIR = 60,
    FILE_REQ_SYSFCC_DIR = 61,
    FILE_REQ_SYSFCCCPU_DIR = 62,
    FILE_REQ_PROGRAM_FILE = 63,
    FILE_REQ_RESOLVE_SHORTCUT = 65,
    FILE_REQ_INFORMATION = 66,
    FILE_REQ_ACCESS = 67,
    FILE_REQ_LIST_TREE = 70,
    FILE_REQ_PIPE_OPEN = 80,
    FILE_REQ_PIPE_CLOSE = 81,
    FILE_REQ_PIPE_READ = 82,
    FILE_REQ_PIPE_WRITE = 83,
    FILE_REQ_APPDATA_DIR = 84,
    FILE_REQ_FINAL_PATH = 85,
    FILE_REQ_COREFCC_DIR = 86,
};

// Where the driver reads or writes the data of a block request; set by the
// layer just before request 26 or 27 and cleared right after it.
extern uint8_t *FileTransferPointer;

// A stream handle: the address of its FileStream; -1 = none.
using FileHandle = intptr_t;

// ---- Streams ----------------------------------------------------------------

// Asks the host for its conventions and directories and empties the
// open-stream list (start-up).
void FILE_InitLayer();
// Opens a resolved-against-base path; the stream, or -1 after reporting
// (aborting when the error is in the flags' mask).
FileHandle FILE_OpenIn(const char *path, uint32_t flags, const char *base);
// FILE_OpenIn with the current directory.
FileHandle FILE_Open(const char *path, uint32_t flags);
// Opens a new file in the temporary directory, created exclusively; its
// resolved name goes to nameOut (FILE_PATH_MAX bytes) when given.
FileHandle FILE_OpenTempFile(char *nameOut, uint32_t flags);
// Closes a stream: 0, or -1 (-1 without a report for the handles 0 and -1).
int FILE_Close(FileHandle stream);
// Closes every stream opened as transient; failures are shown, never raised.
void FILE_CloseTransient();

// Bytes read (fewer at the end of file), -1 on error.
int64_t FILE_Read(FileHandle stream, void *buffer, int64_t n);
// The byte (0 to 255), -1 at the end or on error.
int FILE_GetByte(FileHandle stream);
// Up to n bytes at the position, in place; the count (0 at the end, -1 on
// error); the position advances by it.
int64_t FILE_PeekBlock(FileHandle stream, const uint8_t **out, int64_t n);
// One line into buffer (at most n characters): characters + 1 with a line
// end consumed, the count at the end of file, 0 at the end, -1 on error; n
// when the line did not fit (no terminator, the rest comes next).
int64_t FILE_ReadLine(FileHandle stream, char *buffer, int64_t n);
// FILE_ReadLine that also drops a CR before the terminator.
int64_t FILE_ReadLineTrimCR(FileHandle stream, char *buffer, int64_t n);
// n, or -1.
int64_t FILE_Write(FileHandle stream, const void *bytes, int64_t n);
// Moves up to n bytes from the position of the direct stream `from` to the
// position of the direct stream `to` inside the host, without bringing them
// into the core (one request; a host without that request gets a read and a
// write). Both positions move on by the count. The count (less than n only
// at the source's end), or -1 after reporting the error with the failing
// stream's flags; *toFailed then tells whether `to` failed.
int64_t FILE_CopyDirect(FileHandle from, FileHandle to, int64_t n, bool *toFailed);
// The byte, or -1.
int FILE_PutByte(FileHandle stream, int byte);
// The text and the line end; the text's count, or -1.
int64_t FILE_WriteLine(FileHandle stream, const char *text);
int64_t FILE_WriteBytesLine(FileHandle stream, const void *bytes, int64_t n);
// The new position (clamped to 0 .. size), -1 on error.
int32_t FILE_Seek(FileHandle stream, int32_t position);
int64_t FILE_Seek64(FileHandle stream, int64_t position);
int32_t FILE_Tell(FileHandle stream);
int64_t FILE_Tell64(FileHandle stream);
uint32_t FILE_Size(FileHandle stream);
int64_t FILE_Size64(FileHandle stream);
uint64_t FILE_ModTime(FileHandle stream);
// A value that changes whenever the open file does: a digest of its size,
// its modification time to the nanosecond, its inode and device, so two
// saves within one second and another file renamed onto the name give new
// values. A host without the request gives the size and the seconds of the
// modification time only.
uint64_t FILE_ChangeStamp(FileHandle stream);
const char *FILE_StreamName(FileHandle stream);
const char *FILE_StreamBaseName(FileHandle stream);
// The character that ends a line on this stream.
char FILE_LineEndChar(FileHandle stream);
// Moves n lines (negative: back); the new position, -1 on error. With
// counted the lines passed are stored and the end is no error.
int32_t FILE_MoveLines(FileHandle stream, int32_t n, int32_t *counted);
int64_t FILE_MoveLines64(FileHandle stream, int64_t n, int64_t *counted);
// Ends the file at the stream's position: whatever lies behind it goes, on
// the host too. 0, or -1 after setting the file error (a host without the
// request counts as a physical error).
int FILE_EndHere(FileHandle stream);
// Drops every cached block and takes size and time anew; 1, or -1.
int FILE_Reload(FileHandle stream);
// 1 when the host's size or time differs from what the stream knows, 0
// when not, -1 when the information cannot be read.
int FILE_HasChanged(FileHandle stream);

// ---- Whole files and directories -------------------------------------------
// Paths are resolved against the current directory; flags carry the abort
// mask. 1 on success, -1 after reporting, unless noted.

int FILE_Remove(const char *path, uint32_t flags);
int FILE_Rename(const char *oldPath, const char *newPath, uint32_t flags);
// Copies an existing file's contents to its backup name (the BAK type's
// extension in place of its own) with the file's permission bits and owner;
// the file stays, so that its rewrite in place keeps its mode and links.
// 1 when done or nothing to do, 0 when the copy failed (the file error is
// set, not raised).
int FILE_Backup(const char *path);
// The name of FILE_Backup's copy of path (FILE_PATH_MAX bytes); false when
// backups have no extension.
bool FILE_BackupName(char *out, const char *path);
// FILE_Backup while SETUP.BAKfile is on, else 1.
int FILE_BackupIfEnabled(const char *path);
int FILE_ChangeDir(const char *path, uint32_t flags);
int FILE_MakeDir(const char *path, uint32_t flags);
int FILE_RemoveDir(const char *path, uint32_t flags);
// The attribute word (bit 0 = directory) and FILE_LastInfo filled, or -1.
int64_t FILE_GetInfo(const char *path, uint32_t flags);
// 1 for a directory, else 0; reports nothing.
int FILE_IsDirectory(const char *path);
// 1 when the host grants the access mask, -1 after reporting.
int FILE_CheckAccess(const char *path, uint8_t mode, uint32_t flags);
// Replaces path (FILE_PATH_MAX bytes) with its link target (selector 0) or
// its final path (non-zero); 1 when replaced, 0 otherwise (reported
// without abort).
int FILE_ResolveLink(char *path, int selector);
// Starts a directory scan of pattern in directory; 1, or -1.
int FILE_FindFirst(const char *directory, const char *pattern, uint32_t flags);
// Next entries of the scan: the entry count with *bytes bytes of entries
// in buffer, or -1 (error 32 when the scan is exhausted).
int FILE_FindNext(uint32_t *bytes, uint8_t *buffer, uint16_t maxEntries, uint16_t bufferSize);
int FILE_FindClose();
// Next chunk of the recursive listing below the scan's directory; as
// FILE_FindNext.
int FILE_ReadDirectory(uint32_t *bytes, uint8_t *buffer, uint16_t mode, uint16_t bufferSize);

// ---- Directory listings, the directory window, file views ----------------------

// Flags of a listed entry.
enum : uint8_t {
    FILE_ENTRY_SEARCHPATH = 0x20, // a directory of the search path, listed in front
    FILE_ENTRY_DIRECTORY = 0x40,
    FILE_ENTRY_HIDDEN = 0x80,     // read-only, hidden or system
};
struct FileDirEntry {
    uint8_t flags;
    std::string name;
};
// Appends the entries of a scan or listing reply ({u8 name length + 3, u8
// attributes, name, 0} each) as {flags, name}; the number taken. An entry
// whose length is below 3 or runs past the bytes ends the walk (*bad set).
size_t FILE_NormaliseEntries(const uint8_t *buffer, size_t bytes, std::vector<FileDirEntry> &out, bool *bad);
// Sorts the entries from first on: a scan's directories first, then by name
// byte by byte; a whole listing's names without a separator first, then
// without regard to case.
void FILE_SortEntries(std::vector<FileDirEntry> &entries, size_t first, bool wholeListing);
// Lists the entries that match the pattern path (a plain directory name
// lists the directory), the search path's directories in front when asked;
// mode -1 scans, 0 and up asks for whole listings with that mode word. With
// a callback every entry goes to it in sorted order; otherwise a directory
// window opens. A failing scan start, or a first fetch that fails with
// neither search-path entries nor a callback, aborts with the file error.
void FILE_ListDirectory(const char *patternPath, bool withSearchPath, int mode,
                        void (*callback)(const char *name, uint32_t flags));
// The text as one word for the host's command interpreter: in single quotes,
// a quote written as '\'', so that no name can run a command.
std::string FILE_ShellQuoted(const std::string &text);
// The file view of a window: the top line's file position, its number and
// the file's line count (0 unknown) kept in the window's view block.
struct WinRecord;
void FILE_ViewSetTop(WinRecord *w, int64_t position, int32_t line, int32_t lineCount);
// The line count alone (a count that grows while the file is read).
void FILE_ViewSetLineCount(WinRecord *w, int32_t lineCount);
int32_t FILE_ViewTopLine(const WinRecord *w);
// Draws the visible lines from the top line: 2 when the window is full, 1
// when the file ended. A CR before the line end is held back.
int FILE_ViewDraw(WinRecord *w, FileHandle stream, int64_t fileSize);
// Moves the top line by the pending vertical delta in whole lines, clamped
// to the file; 2 when it moved.
int FILE_ViewScroll(WinRecord *w, FileHandle stream);
// The pointer's cell becomes the marked selection.
void FILE_ViewSelectAtPointer(WinRecord *w);

// ---- Host file dialogs ------------------------------------------------------------

// The dialog kind of a file argument's flags: 1 open, 2 save, 18 browse, 11 other.
int FILE_DialogKind(uint32_t flags);
// A file or directory argument with '*' or '?' while the line executes: the
// line and the argument's column are kept, the line is committed, the host
// asked for a file dialog, and the command abandoned without an error.
// Without a screen a literal error names the pattern.
[[noreturn]] void FILE_ArgumentDialog(const char *pattern, int argumentColumn, int fileType, int kind);
// Asks the host for a file dialog whose answer goes to callback (none: no
// dialog); the title, when none is given, from the kind (1 and 11 "Open
// File", 2 "Save File", 18 "Browse Files"; others ask nothing).
void FILE_OpenFileDialog(const char *name, const char *title, int fileType, int kind,
                         void (*callback)(const char *name));
// The kept line with the argument's word replaced by the chosen name (quoted
// with a blank, a final '.' when the type has an extension and the name none).
std::string FILE_InsertDialogName(const std::string &line, int argument, const char *name, int fileType);
// The host's answer: a kept callback gets the name; otherwise a non-empty
// name runs the kept line again with it ("#cbf_linetoolong" when the line
// would pass FILE_LINE_MAX characters, nothing run).
void FILE_DialogResult(const char *name);
bool FILE_DialogPending();

// What the last FILE_GetInfo learnt.
struct FileInfo {
    uint32_t attributes = 0; // bit 0 = directory
    uint64_t size = 0;
    uint64_t time = 0;
    bool hasDate = false;
    int second = 0, minute = 0, hour = 0, day = 0, month = 0, year = 0;
    char dateText[32] = {};
};
const FileInfo &FILE_LastInfo();

// ---- Replace on success ------------------------------------------------------

// An output written as a new file beside its target, which takes the
// target's place (keeping the target's permission bits and owner, and a
// symbolic link that the target is) only when it is
// complete; otherwise it is removed and the target stays as it was. The new
// file is the target's name with the extension ".$$$" (appended once more
// when the target already has it). An output neither committed nor
// abandoned is abandoned when it goes out of scope, so an unwinding command
// never leaves a half-written target or a stray new file.
class FileReplace {
public:
    FileReplace() = default;
    ~FileReplace();
    FileReplace(const FileReplace &) = delete;
    FileReplace &operator=(const FileReplace &) = delete;

    // Opens the new file beside target (resolved against the current
    // directory) for writing, created anew: its stream, or -1 after
    // reporting with flags. FILE_DIRECT in flags gives an uncached stream
    // (an output written in pieces of a block or more).
    FileHandle Open(const char *target, uint32_t flags);
    FileHandle Stream() const { return stream_; }
    const char *TargetName() const { return target_; }
    const char *NewName() const { return temp_; }
    // Closes the new file and puts it in the target's place: 1, or -1 after
    // reporting with flags (the new file is removed then). A target that is
    // a symbolic link stays one: the file at its end is replaced. With
    // modeFrom (a resolved path) the new file takes that file's permission
    // bits and owner instead of the target's.
    int Commit(uint32_t flags, const char *modeFrom = nullptr);
    // Closes and removes the new file; reports nothing.
    void Abandon();

private:
    FileHandle stream_ = -1;
    bool open_ = false;
    char target_[FILE_PATH_MAX] = {};
    char temp_[FILE_PATH_MAX] = {};
};

// Decode a packed file (UnpackFileTo) or a gzip file (UnzipFileTo, "#com_unzipf"
// shown for data that is no gzip member) into destination, or into the
// source's place when destination is null or empty. 1 on success, -1 after
// reporting; the destination is written only when the decoding completed.
int FILE_UnpackFileTo(const char *source, const char *destination);
int FILE_UnzipFileTo(const char *source, const char *destination);

// The name of the new file beside target (FILE_PATH_MAX bytes): 0, or the
// position at which the name could not be formed.
int FILE_ReplaceName(char *out, const char *target);

// ---- Errors -----------------------------------------------------------------

// The last file error code (0 = none).
uint32_t FILE_LastError();
// Sets the error code and reports it: key, text and name are stored, and
// the command aborts with the key when the code has a bit in the mask.
void FILE_SetError(uint32_t code, uint32_t flags, const char *name);
// Reports the current error code (nothing for 0).
void FILE_ReportError(uint32_t flags, const char *name);
// The last error's key, text ("eof reached", ...) and name.
const char *FILE_LastErrorKey();
const char *FILE_LastErrorText();
const char *FILE_LastErrorName();
// Shows the last error's text, ", file " and its name as a fatal text.
void FILE_ShowErrorWithName();
// The key and text of an error code.
const char *FILE_ErrorKey(uint32_t code);
const char *FILE_ErrorText(uint32_t code);

// ---- Temporary names and statistics ----------------------------------------

// The instance ID, the process number and a running counter (5 digits each).
void FILE_MakeTempName(char *buffer);

struct FileStatistics {
    uint64_t blockReads = 0;  // block reads sent
    uint64_t cacheHits = 0;   // block lookups satisfied from the cache
    uint64_t bytesRead = 0;
    uint64_t bytesWritten = 0;
};
const FileStatistics &FILE_Statistics();
// The number of sets of an open stream's cache (0: direct or no stream).
uint32_t FILE_CacheSets(FileHandle stream);

// ---- Conventions and directories -------------------------------------------

// Line-end kinds (the host kind of the driver's info block).
enum FileLineEnd : uint8_t {
    FILE_EOL_LF = 0,      // stop at LF (on text streams a CR before it is dropped)
    FILE_EOL_CRLF = 1,    // write CR LF; stop at LF, drop the CR before it
    FILE_EOL_CR = 2,      // stop at CR
    FILE_EOL_CR_FIRST = 3 // write CR LF; stop at CR, skip one LF after it
};

struct FileConventions {
    uint8_t version = 0;       // host file-driver version
    uint8_t hostKind = 0;      // byte 64
    char separator = '/';      // byte 65; 0: a host without separators
    char driveSeparator = 0;   // ':' for host kinds 1 and 3
    bool caseInsensitive = false;
};
const FileConventions &FILE_Conventions();
// Sets the conventions as a host of that kind would report them (start-up
// and tests).
void FILE_SetConventions(uint8_t hostKind, char separator, bool caseInsensitive);
FileLineEnd FILE_LineEndKind();

// The system directories.
enum FileDirectory {
    FILE_DIR_WORKING,
    FILE_DIR_EXE,
    FILE_DIR_HOME,
    FILE_DIR_SYS,
    FILE_DIR_SYSFCC,
    FILE_DIR_SYSFCCCPU,
    FILE_DIR_HELP,
    FILE_DIR_TMP,
    FILE_DIR_CONFIG,
    FILE_DIR_STARTUP,
    FILE_DIR_INSTANCE_ID,
    FILE_DIR_UAD,
    FILE_DIR_COREFCC,
    FILE_DIR_SCRIPT,
    FILE_DIR_COUNT
};
const char *FILE_Directory(FileDirectory which);
// Sets a directory (tests, and the script engine for FILE_DIR_SCRIPT; null
// or "" for none).
void FILE_SetDirectory(FileDirectory which, const char *text);
// Asks the host for its conventions and every directory.
void FILE_InitDirectories();
// Asks the host for its current directory and stores it.
void FILE_UpdateCurrentDir();
// The temporary directory.
const char *FILE_TempDirectory();
// The start-up script named on the host command line ("" = none).
const char *FILE_StartupScript();

// ---- Path resolution --------------------------------------------------------

// Resolves path against base into out (FILE_PATH_MAX bytes): 0 on success,
// else the 1-based position in path at which resolution failed.
int FILE_ResolvePathIn(char *out, const char *path, const char *base);
// Against the current directory.
int FILE_ResolvePath(char *out, const char *path);
// Against the temporary directory.
int FILE_ResolveInTempDir(char *out, const char *path);
// As above, after checking the lengths first.
int FILE_ResolvePathChecked(char *out, const char *path);
int FILE_ResolveInTempDirChecked(char *out, const char *path);
// A system file in its directory (SYSFCC, SYSFCCCPU or SYS).
int FILE_ResolveSystemFile(char *out, const char *name);
FileHandle FILE_OpenSystemFile(const char *name, uint32_t flags);
// The resolved system file, or SYS, separator and name; returns out.
char *FILE_SystemFilePath(char *out, const char *name);
// Splits a path into its directory and name parts (either may be omitted).
void FILE_SplitPath(const char *path, char *dirOut, size_t dirSize, char *nameOut, size_t nameSize);
// The file-name part of a path.
const char *FILE_BaseName(const char *path);
const char *FILE_BaseNameAlias(const char *path);
// The '.' that starts the extension of the last component, or null.
const char *FILE_FindExtension(const char *path);
// Replaces (extension starting with '.' and one present) or appends the
// extension; name has FILE_PATH_MAX bytes.
void FILE_SetExtension(char *name, const char *extension);
// 0 when equal over FILE_PATH_MAX characters, else the difference of the
// first differing characters; separators equal, case by the host.
int FILE_ComparePaths(const char *a, const char *b);
// Opens path, else its name in each directory of the search path; the
// path that was found is copied back into path (FILE_PATH_MAX bytes).
FileHandle FILE_OpenInSearchPath(char *path, uint32_t flags);
// Adds a directory at the end of the search path list, or removes it.
void COM_AddSearchPath(const char *path, bool removeOnly);
// The search path list (tests and the listing).
int FILE_SearchPathCount();
const char *FILE_SearchPathEntry(int index);
void FILE_ClearSearchPath();

// ---- File types --------------------------------------------------------------
// The file-type table (file_types.cpp): per type a name pattern ("*.cmm"),
// the command that opens such a file and a description for file dialogs.

constexpr int FILE_TYPE_COUNT = 50;
// The extension of the type's pattern (".cmm"); "" above the table, without
// an extension or for one of 10 characters or more.
const char *FILE_TypeExtension(int type);
// Appends the type's extension to path (FILE_PATH_MAX bytes) when its file
// part has none.
void FILE_AddTypeExtension(char *path, int type);
// The name part of the type's pattern; "" above the table.
const char *FILE_TypeBaseName(int type);
// "" when the type has none.
const char *FILE_TypeDescription(int type);
const char *FILE_TypePattern(int type);
// The command that opens a file of the type ("" none).
const char *FILE_TypeCommand(int type);

// ---- Named pipes -----------------------------------------------------------

// Pipe open bits (the open flags' upper half is the mode word).
enum : uint32_t {
    FILE_PIPE_READ = 0x01000000,
    FILE_PIPE_WRITE = 0x02000000,
    FILE_PIPE_CREATE = 0x04000000,
};
// Write status of the driver: busy, partial.
constexpr uint16_t FILE_PIPE_BUSY = 0xFFFF;
constexpr uint16_t FILE_PIPE_PARTIAL = 0xFFFE;
// Largest piece of a queued chunk sent at once, the default buffer size
// and the cap of the buffer size the host is told.
constexpr uint32_t FILE_PIPE_PIECE = 16640;
constexpr uint32_t FILE_PIPE_DEFAULT_BUFFER = 4096;
constexpr uint32_t FILE_PIPE_MAX_BUFFER = 1048576;
// Longest chunk of the queue: its u16 length must stay below the wrap mark.
constexpr uint32_t FILE_PIPE_MAX_CHUNK = 0xFFFE;

// One open pipe, with the queue of data the host has not taken yet.
struct PipeRecord {
    uint32_t hostHandle = 0;
    uint32_t writeOffset = 0;
    uint32_t readOffset = 0;
    uint32_t capacity = 0;
    uint32_t state = 0; // 0 normal, 1 the host was busy, 2 it took a part
    uint8_t *queue = nullptr;
};
enum : uint32_t { FILE_PIPE_NORMAL = 0, FILE_PIPE_STATE_BUSY = 1, FILE_PIPE_STATE_PARTIAL = 2 };

// A record, or null after reporting.
PipeRecord *FILE_PipeOpen(const char *name, uint32_t flags, uint32_t bufferSize);
// Sends what is still queued, closes and frees the record: 0, or -1.
int FILE_PipeClose(PipeRecord *pipe);
// Bytes received (0 when none waited), or -1.
int FILE_PipeRead(PipeRecord *pipe, uint8_t *buffer, uint16_t maxCount);
// count when all went to the host, -2 when data is pending, -1 on error.
int64_t FILE_PipeWrite(PipeRecord *pipe, const uint8_t *bytes, uint32_t count);
// False when the bytes were queued, true when the queue has no room.
bool FILE_PipeQueueData(PipeRecord *pipe, const uint8_t *bytes, uint32_t count);
// Bytes waiting in the queue.
uint32_t FILE_PipeQueuedBytes(const PipeRecord *pipe);
