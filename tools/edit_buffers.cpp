// Edit buffers and the shared loader of definition files. A buffer holds a
// whole text with lines ended by a single LF; the loader reads a definition
// file (or takes a block from the running script) and hands the text to the
// caller's parser.
#include "tools/edit.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/mem.h"
#include "core/interp/str.h"
#include "core/script/scm.h"
#include "core/windows/win.h"
#include "tools/crypt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

EditBuffer g_buffers[EDIT_BUFFERS];
uint64_t g_serialCounter = 0;

constexpr uint64_t kInitialCapacity = 4096;
// Opening flags of definition files: read whole, in binary, so that the
// enciphered form can be recognised and line ends can be normalised here.
constexpr uint32_t kOpenDefinition = 0x41280000;
constexpr size_t kChunk = 16384;

bool IsPseudo(const char *name) { return name[0] == '('; }

// The part of a name from its last '.' on (the whole name without one).
const char *ExtensionPart(const char *name)
{
    const char *dot = std::strrchr(name, '.');
    return dot != nullptr ? dot : name;
}

void SetName(EditBuffer *b, const char *name)
{
    if (std::strlen(name) >= EDIT_NAME_SIZE)
        ERR_Abort("#edit_namelen");
    std::strcpy(b->name, name);
}

// Makes room for at least need + 2 bytes, keeping the text.
void Reserve(EditBuffer *b, uint64_t need)
{
    if (b->text != nullptr && need <= b->capacity)
        return;
    uint64_t cap = b->capacity == 0 ? kInitialCapacity : b->capacity;
    while (cap < need)
        cap *= 2;
    auto *block = static_cast<char *>(std::calloc(size_t(cap) + 2, 1));
    if (block == nullptr) {
        MEM_ReportOutOfMemory();
        ERR_AbortCommand();
    }
    if (b->text != nullptr)
        std::memcpy(block, b->text, size_t(b->length));
    std::free(b->text);
    b->text = block;
    b->capacity = cap;
}

// Reads the whole stream, to its end even when the file grew since its size
// was asked. False on a read error (what was read stays in bytes).
bool ReadAll(FileHandle stream, std::vector<uint8_t> &bytes)
{
    int64_t size = FILE_Size64(stream);
    bytes.reserve(size_t(size > 0 ? size : 0) + 1);
    uint8_t chunk[kChunk];
    for (;;) {
        int64_t got = FILE_Read(stream, chunk, int64_t(sizeof chunk));
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

// Reads the whole stream straight into the buffer's text (no copy between):
// its length becomes the bytes read.
bool ReadInto(FileHandle stream, EditBuffer *b)
{
    const int64_t size = FILE_Size64(stream);
    Reserve(b, uint64_t(std::max<int64_t>(size, 0)) + kInitialCapacity);
    b->length = 0;
    for (;;) {
        if (b->capacity - b->length < kChunk)
            Reserve(b, b->length + kChunk);
        const int64_t got = FILE_Read(stream, b->text + b->length, int64_t(b->capacity - b->length));
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        b->length += uint64_t(got);
    }
}

// Line ends become single LFs; a zero byte ends the text as a line reader
// would see it.
std::string NormaliseLines(const uint8_t *p, size_t n)
{
    std::string s;
    s.reserve(n + 1);
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n')
            continue;
        s.push_back(char(p[i]));
    }
    return s;
}

} // namespace

std::string EDIT_TextFromFileBytes(const std::vector<uint8_t> &bytes, std::string &text)
{
    const size_t head = std::min(bytes.size(), CRYPT_HEADER_SIZE);
    if (CRYPT_IsScript({bytes.data(), head})) {
        std::string plain;
        const char *key = CRYPT_LoadScript(bytes, nullptr, plain);
        if (key[0] != '\0')
            return key;
        text = NormaliseLines(reinterpret_cast<const uint8_t *>(plain.data()), plain.size());
        return std::string();
    }
    text = NormaliseLines(bytes.data(), bytes.size());
    if (!text.empty() && text.back() != '\n')
        text.push_back('\n');
    return std::string();
}

const EditFileKind EDIT_TextKind = {
    .name = "TEXT",
    .reserved0 = 0,
    .fileFlags = 0x4001,
    .windowTag = 0,
    .reserved1 = 0,
    .statementTable = nullptr,
    .checkLine = nullptr,
    .guideLine = nullptr,
    .compileText = nullptr,
    .reserved2 = nullptr,
    .buttons = nullptr,
    .openHook = nullptr,
};

EditBuffer *EDIT_Buffer(int index)
{
    return index >= 0 && index < EDIT_BUFFERS ? &g_buffers[index] : nullptr;
}

void EDIT_FreeBuffer(EditBuffer *b)
{
    std::free(b->text);
    b->text = nullptr;
    b->capacity = b->length = 0;
    b->name[0] = '\0';
    b->serial = 0;
    b->state = EB_LOADED | EB_EDITED | EB_DRAFT;
    b->holder = nullptr;
}

void EDIT_FreeAllBuffers()
{
    for (EditBuffer &b : g_buffers)
        EDIT_FreeBuffer(&b);
}

void EDIT_ResetBuffer(EditBuffer *b)
{
    std::free(b->text);
    b->text = nullptr;
    b->capacity = 0;
    b->length = 0;
    Reserve(b, kInitialCapacity);
    b->state = EB_LOADED | EB_DRAFT;
    b->modTime = 0;
    ++b->version;
}

void EDIT_ClearBuffer(EditBuffer *b)
{
    EDIT_ResetBuffer(b);
}

void EDIT_SetBufferText(EditBuffer *b, const char *text)
{
    size_t n = std::strlen(text);
    Reserve(b, n);
    std::memcpy(b->text, text, n + 1);
    b->text[n + 1] = '\0';
    b->length = n;
    b->state = EB_LOADED | EB_EDITED | EB_DRAFT;
    ++b->version;
}

void EDIT_SetBufferBytes(EditBuffer *b, const char *data, size_t n)
{
    Reserve(b, n);
    std::memmove(b->text, data, n);
    b->text[n] = '\0';
    b->text[n + 1] = '\0';
    b->length = n;
    b->state = EB_LOADED | EB_EDITED | EB_DRAFT;
    ++b->version;
}

void EDIT_AppendLine(EditBuffer *b, const char *text)
{
    size_t n = std::strlen(text);
    Reserve(b, b->length + n + 1);
    std::memcpy(b->text + b->length, text, n);
    b->length += n;
    b->text[b->length++] = '\n';
    b->text[b->length] = '\0';
    b->text[b->length + 1] = '\0';
    ++b->version;
}

int EDIT_StoreEditorText(EditBuffer *b, const char *data, int64_t offset, int64_t count)
{
    // The host's numbers are checked: a count or offset outside what the
    // buffer can hold is refused instead of writing beyond the block.
    constexpr int64_t kLimit = int64_t(1) << 40;
    if (count < 0 || count > kLimit || offset > kLimit || (count > 0 && (offset < 0 || data == nullptr)))
        return 0;
    if (count == 0) {
        if (offset < 0)
            return 1; // top-line report or nothing: the window's business
        if (uint64_t(offset) > b->capacity && b->text != nullptr)
            return 0;
        Reserve(b, uint64_t(offset));
        b->text[offset] = '\0';
        b->text[offset + 1] = '\0';
        b->length = uint64_t(offset);
        b->state = EB_LOADED | EB_EDITED | EB_DRAFT;
        ++b->version;
        return 1;
    }
    // Text goes on where it stands or ends: a gap would leave bytes unset.
    if (uint64_t(offset) > b->length)
        return 0;
    if (uint64_t(offset + count + 2) > b->capacity)
        Reserve(b, uint64_t(offset) + 4096 + b->capacity * 11 / 10);
    std::memcpy(b->text + offset, data, size_t(count));
    if (uint64_t(offset + count) > b->length) {
        b->length = uint64_t(offset + count);
        b->text[b->length] = '\0';
    }
    ++b->version;
    return 1;
}

void EDIT_ReadFile(EditBuffer *b)
{
    b->state = EB_LOADED | EB_DRAFT;
    b->readOnly = 0;
    b->crlf = false;
    ++b->version;
    if (b->name[0] == '\0' || IsPseudo(b->name))
        return;
    uint64_t serial = b->serial;
    b->serial = uint64_t(-1);
    // A failure on the way keeps what was read and gives the serial back.
    struct SerialBack {
        EditBuffer *b;
        uint64_t serial;
        ~SerialBack() { b->serial = serial; }
    } back{b, serial};
    b->length = 0;
    // Unbuffered: the bytes go from the host straight into the text.
    FileHandle stream = FILE_Open(b->name, kOpenDefinition | FILE_DIRECT);
    if (stream == -1) {
        b->modTime = 0;
        Reserve(b, 0);
        b->text[0] = b->text[1] = '\0';
        return;
    }
    const bool ok = ReadInto(stream, b);
    b->modTime = FILE_ChangeStamp(stream);
    FILE_Close(stream);
    // CR LF become LF only when every line end is one.
    char *bytesText = b->text;
    const size_t n = size_t(b->length);
    size_t lineFeeds = 0, crlfs = 0;
    // The first line end without CR settles it.
    for (const char *p = bytesText, *end = bytesText + n; n > 0 && crlfs == lineFeeds;) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (nl == nullptr)
            break;
        ++lineFeeds;
        crlfs += nl > bytesText && nl[-1] == '\r';
        p = nl + 1;
    }
    b->crlf = lineFeeds > 0 && crlfs == lineFeeds;
    if (b->crlf) {
        // In place (the text only gets shorter), from CR to CR.
        size_t kept = 0;
        for (size_t i = 0; i < n;) {
            const void *cr = std::memchr(bytesText + i, '\r', n - i);
            const size_t to = cr != nullptr ? size_t(static_cast<const char *>(cr) - bytesText) : n;
            std::memmove(bytesText + kept, bytesText + i, to - i);
            kept += to - i;
            if (to == n)
                break;
            if (to + 1 >= n || bytesText[to + 1] != '\n')
                bytesText[kept++] = '\r';
            i = to + 1;
        }
        b->length = kept;
    }
    b->text[b->length] = '\0';
    b->text[b->length + 1] = '\0';
    if (!ok)
        ERR_Report(FILE_LastErrorKey());
    // Read-only: the file driver's access check for writing.
    if (FILE_CheckAccess(b->name, 2, 0) != 1)
        b->readOnly = 1;
    std::string status = std::string("file ") + b->name + (b->readOnly ? " (readonly)" : "") + " loaded.";
    MSG_Status(status.c_str());
}

EditBuffer *EDIT_FindOrLoadBuffer(const char *name, const EditFileKind *kind, bool useSearchPath)
{
    (void)kind;
    (void)useSearchPath;
    if (std::strlen(name) >= EDIT_NAME_SIZE)
        ERR_Abort("#edit_namelen");
    if (IsPseudo(name)) {
        // One pseudo-buffer per extension: it takes the new name.
        const char *ext = ExtensionPart(name);
        for (EditBuffer &b : g_buffers)
            if (IsPseudo(b.name) && FILE_ComparePaths(ExtensionPart(b.name), ext) == 0) {
                SetName(&b, name);
                return &b;
            }
    } else {
        for (EditBuffer &b : g_buffers)
            if (b.name[0] != '\0' && FILE_ComparePaths(b.name, name) == 0)
                return &b;
    }
    for (EditBuffer &b : g_buffers) {
        if (b.name[0] != '\0')
            continue;
        SetName(&b, name);
        b.openCount = 0;
        b.serial = ++g_serialCounter;
        std::free(b.text);
        b.text = nullptr;
        b.capacity = b.length = 0;
        b.holder = nullptr;
        b.version = 1;
        b.saveMode = EDIT_NewBufferSaveMode();
        if (IsPseudo(name))
            EDIT_ResetBuffer(&b);
        else
            EDIT_ReadFile(&b);
        return &b;
    }
    ERR_Abort("#edit_nmf");
}

EditBuffer *EDIT_LoadTextFile(const char *name)
{
    return EDIT_FindOrLoadBuffer(name, &EDIT_TextKind, false);
}

EditBuffer *EDIT_OpenBuffer(const char *name)
{
    return EDIT_FindOrLoadBuffer(name, &EDIT_TextKind, false);
}

bool EDIT_QuoteFileName(const std::string &name, std::string &out)
{
    for (unsigned char c : name)
        if (c == '"' || c < ' ' || c == 0x7F)
            return false;
    out = "\"" + name + "\"";
    return true;
}

int EDIT_ParseText(const char *text, size_t length, const char *name, EditParser parser)
{
    return parser(text, length, name) ? 0 : EDIT_LOADED_ERROR;
}

int EDIT_LoadProgramFile(uint32_t mode, const char *defaultNames, const EditFileKind *kind, EditParser parser,
                         int blockMode, void (*argumentHook)(char *name))
{
    char name[FILE_PATH_MAX] = {};
    std::string text;
    int result = EDIT_LOADED_NOTHING;

    // A block that follows the command in the running script.
    if (blockMode == 1 && CBF_IsExecuting()) {
        EditBuffer *b = SCM_TakeEmbeddedBlock(kind, name, sizeof name, false);
        if (b != nullptr) {
            CBF_CommitCommandLine(1);
            text.assign(b->text, size_t(b->length));
            result = EDIT_LOADED_BLOCK;
        }
    }
    bool haveText = result == EDIT_LOADED_BLOCK;
    FileHandle stream = -1;
    if (!haveText) {
        int given = 0;
        if ((mode & 2) == 0) {
            given = CBF_ParseFileName(name, (kind->fileFlags & 0xFF) | 0x600);
            if (argumentHook != nullptr)
                argumentHook(name);
            CBF_EndOfCommand();
            if (!CBF_IsExecuting())
                return EDIT_LOADED_NOTHING;
            CBF_CommitCommandLine(1);
        }
        if (given != 0 && name[0] != '\0') {
            stream = given == 1 ? FILE_OpenInSearchPath(name, kOpenDefinition) : FILE_Open(name, kOpenDefinition);
            result = EDIT_LOADED_FILE;
        } else if (mode == EDIT_LOAD_NAMED_ONLY) {
            return EDIT_LOADED_NOTHING;
        } else if (defaultNames != nullptr) {
            result = EDIT_LOADED_NO_DEFAULT;
            const char *p = defaultNames;
            while (*p != '\0' && stream == -1) {
                std::string one;
                while (*p != '\0' && *p != ',' && uint8_t(*p) >= ' ')
                    one += *p++;
                if (*p != '\0')
                    ++p;
                // A name longer than the name buffer holds is no name.
                if (one.empty() || one.size() >= FILE_PATH_MAX)
                    continue;
                STR_CopyBounded(name, one.c_str(), sizeof name);
                stream = FILE_OpenSystemFile(name, kOpenDefinition);
                if (stream != -1)
                    result = EDIT_LOADED_DEFAULT;
            }
        } else {
            STR_CopyBounded(name, "[1]", sizeof name);
            result = EDIT_LOADED_DEFAULT;
            haveText = true;
        }
        if (!haveText && stream == -1) {
            if (mode == EDIT_LOAD_DEFAULT_QUIET) {
                STR_CopyBounded(name, "[1]", sizeof name);
                haveText = true;
            } else {
                WIN_ShowBusy();
                const char *key = FILE_LastErrorKey();
                ERR_Abort(key != nullptr && key[0] != '\0' ? key : "#FILE_ERRNFD");
            }
        }
    }
    if (!haveText) {
        struct Closer {
            FileHandle s;
            ~Closer() { FILE_Close(s); }
        } closer{stream};
        std::vector<uint8_t> bytes;
        if (!ReadAll(stream, bytes))
            ERR_Abort(FILE_LastErrorKey());
        std::string key = EDIT_TextFromFileBytes(bytes, text);
        if (!key.empty())
            ERR_Abort(key.c_str());
    }
    if (!text.empty() && text.back() != '\n')
        text.push_back('\n');
    if (EDIT_ParseText(text.c_str(), text.size(), name, parser) == EDIT_LOADED_ERROR)
        return EDIT_LOADED_ERROR;
    return result;
}
