// Path resolution, the host's file-name conventions, the system directories
// and the search path list. Every name a user types or a script writes is
// turned here into the one resolved form that the file system driver gets:
// joined to its base, "." and ".." folded, every component checked.
#include "core/interp/file.h"
#include "core/interp/file_internal.h"

#include "core/interp/err.h"
#include "core/interp/host.h"
#include "core/interp/str.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Shared by every separator and drive test below. FILE_InitDirectories fills it before it asks for
// a directory, because trimming and joining depend on it.
FileConventions g_conv;
// Not every entry is a directory: the configuration file, the start-up script and the instance id
// live here too. Pointers handed out from these strings hold only until the entry is next changed.
std::string g_dirs[FILE_DIR_COUNT];

// The search path: resolved directories in list order.
std::vector<std::string> g_searchPath;
// Sum of size() + 1 over the entries of g_searchPath. Code that adds, removes or clears entries
// must adjust both together.
size_t g_searchPathBytes = 0;

// Falls back to '/' while no separator is set, so paths can be joined even before the host has
// been asked.
char Sep()
{
    return g_conv.separator != 0 ? g_conv.separator : '/';
}

// '/' counts as a separator on every host, next to the host's own. The builder rewrites both to
// Sep().
bool IsSep(char c)
{
    return c == '/' || c == Sep();
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Removes a trailing separator unless it follows the drive separator or is
// the whole text.
void TrimTrailingSep(std::string &dir)
{
    // "/" stays because of the size test, and with ':' as drive separator "C:\" stays as well,
    // since "C:" alone would no longer name the root. "C:\tmp\" becomes "C:\tmp". One separator is
    // removed at most.
    if (dir.size() > 1 && IsSep(dir.back()) &&
        (g_conv.driveSeparator == 0 || dir[dir.size() - 2] != g_conv.driveSeparator))
        dir.pop_back();
}

// The text of a directory reply {u16 length, u16 error, text}; error is set
// to the reply's error word.
std::string ReplyText(uint8_t code, uint32_t *error)
{
    const uint8_t *reply = FILE_SendRequest(code, nullptr, 0);
    uint16_t length = HOST_GetU16(reply);
    *error = FILE_ReplyError(reply);
    // The length counts the error word but not itself, so 2 means an error word with no text after
    // it.
    if (length <= 2)
        return {};
    const char *text = reinterpret_cast<const char *>(reply + 4);
    size_t n = STR_LengthBounded(text, length - 2u);
    if (n >= FILE_PATH_MAX) {
        // A directory the layer cannot name whole is no directory at all,
        // rather than a shorter one that is somewhere else.
        *error = FILE_ERR_SYNTAX;
        return {};
    }
    return std::string(text, n);
}

// One directory of the table: taken when take says so, else the default.
void AskDirectory(FileDirectory which, uint8_t code, bool (*take)(uint32_t, const std::string &),
                  const std::string &fallback)
{
    uint32_t error = 0;
    std::string text = ReplyText(code, &error);
    // The fallback is trimmed like a reply. An over-long reply arrives here as an empty text with
    // an error set, so each rule except TakeAlways turns it down.
    g_dirs[which] = take(error, text) ? text : fallback;
    TrimTrailingSep(g_dirs[which]);
}

bool TakeAlways(uint32_t, const std::string &)
{
    return true;
}
bool TakeWithoutError(uint32_t error, const std::string &)
{
    return error == 0;
}
bool TakeNotEmpty(uint32_t, const std::string &text)
{
    return !text.empty();
}
bool TakeWithoutErrorNotEmpty(uint32_t error, const std::string &text)
{
    return error == 0 && !text.empty();
}
// Looks at the low byte of the error word only: an error with just higher bits set still lets the
// text through.
bool TakeLowByteClear(uint32_t error, const std::string &text)
{
    return (error & 0xFF) == 0 && !text.empty();
}

// The resolver's output with the length limits of the result.
struct PathBuilder {
    // Must have room for FILE_PATH_MAX characters, the terminator included.
    char *out;
    size_t length = 0;
    bool overflow = false;

    void Put(char c)
    {
        // One place is kept for the terminator. Once this fails, length no longer moves, so later
        // calls fail too and the text stays a terminated prefix.
        if (length + 1 >= FILE_PATH_MAX) {
            overflow = true;
            return;
        }
        out[length++] = c;
        out[length] = '\0';
    }
    void PutText(const char *text)
    {
        for (; *text; ++text)
            Put(IsSep(*text) ? Sep() : *text);
    }
};

// Copies the path part, checking its components: 0, or the 1-based failure
// position in path (origin is where rest starts in path).
int CopyPathPart(PathBuilder &b, const char *rest, const char *path)
{
    // Characters seen in the current component. Zero at a separator means that nothing stood
    // before it.
    size_t component = 0;
    for (const char *p = rest; *p; ++p) {
        if (IsSep(*p)) {
            if (component == 0 && p != rest)
                return int(p - path) + 1; // two separators in a row
            // The output already ends in a separator, so one at the start of rest would double it.
            // "~//x" has rest "/x" and fails at position 3.
            if (component == 0 && p == rest && b.length > 0 && IsSep(b.out[b.length - 1]))
                return int(p - path) + 1;
            component = 0;
            b.Put(Sep());
        } else {
            if (++component > FILE_COMPONENT_MAX)
                return int(p - path) + 1;
            b.Put(*p);
        }
        if (b.overflow)
            return int(p - path) + 1;
    }
    return 0;
}

// Folds "." and ".." components after joint; floor is the first index a
// ".." may not remove (the end of an absolute prefix). 0, or the failing
// index in out.
int Normalise(char *out, size_t joint, size_t floor, bool absolute)
{
    // Folding only shortens the text, so the result always fits back into out.
    std::string s(out);
    size_t i = joint;
    while (i < s.size()) {
        if (!IsSep(s[i])) {
            ++i;
            continue;
        }
        // A dot component must end at a separator or at the end of the text. Names such as ".x" or
        // "..." are therefore ordinary components.
        auto endsAt = [&](size_t k) { return k >= s.size() || IsSep(s[k]); };
        if (i + 1 < s.size() && s[i + 1] == '.' && endsAt(i + 2)) {
            // Removes the separator and its dot: "/a/./b" becomes "/a/b". The index stays, because
            // the next separator has moved to this place and needs the same test.
            s.erase(i, 2);
            continue;
        }
        if (i + 2 < s.size() && s[i + 1] == '.' && s[i + 2] == '.' && endsAt(i + 3)) {
            // Remove the component before this separator.
            size_t j = i;
            while (j > 0 && !IsSep(s[j - 1]))
                --j;
            // There is nothing left to remove: no separator stands before the component, or it
            // lies inside the protected prefix. Climbing above the root is an error and is not
            // clamped to the root.
            if (j == 0 || j - 1 < floor || (absolute && j - 1 < floor))
                return int(i) + 1;
            // Takes out the component, its leading separator and the "..". In "/a/b/../c", i is 4
            // and j is 3, so five characters go from index 2, leaving "/a/c". Scanning resumes at
            // index 2, which lets "../.." fold step by step.
            s.erase(j - 1, i + 3 - (j - 1));
            i = j - 1;
            continue;
        }
        if (i + 1 < s.size() && IsSep(s[i + 1]))
            return int(i) + 2;
        ++i;
    }
    std::memcpy(out, s.c_str(), s.size() + 1);
    return 0;
}

// Maps a failing index in the result back to a position in the path.
int PathPosition(int outIndex, size_t pathStartInOut, const char *path)
{
    // Folding has already shifted the text to the left, so the position is approximate and is
    // clamped to 1..n+1. With base "/a" and path "../..", the second ".." fails at index 1 while
    // the path began at 3; that gives -2, reported as 1.
    long p = long(outIndex) - long(pathStartInOut);
    long n = long(std::strlen(path));
    if (p < 1)
        p = 1;
    if (p > n + 1)
        p = n + 1;
    return int(p);
}

// Joins rest to base and folds. path is the full text the user gave and serves only for failure
// positions, as rest may begin after a tilde prefix.
int ResolveRelative(char *out, const char *rest, const char *path, const char *base)
{
    PathBuilder b{out};
    out[0] = '\0';
    b.PutText(base);
    if (b.overflow)
        return 1;
    // Index where the joining separator will go. Folding starts there, so dot components inside
    // the base are left alone, though a ".." in the path may remove components of the base.
    size_t joint = b.length;
    bool baseEndsInSep = b.length > 0 && IsSep(out[b.length - 1]);
    // An empty rest adds no separator, so an empty path resolves to the base itself.
    if (!baseEndsInSep && rest[0] != '\0' && b.length > 0)
        b.Put(Sep());
    size_t pathStart = b.length;
    if (baseEndsInSep)
        joint = b.length; // dot components at the very start stay as they are
    if (int fail = CopyPathPart(b, rest, path); fail != 0)
        return fail;
    // The base's own prefix (its root or drive) is never climbed past.
    size_t floor = 0;
    if (g_conv.driveSeparator != 0 && b.length >= 2 && out[1] == g_conv.driveSeparator)
        floor = 2;
    if (int fail = Normalise(out, joint, floor, false); fail != 0)
        return PathPosition(fail, pathStart, path);
    return 0;
}

// The prefix must not be empty and must end in a separator: joint is the index of that separator,
// which lets a dot component directly after the root be folded.
int ResolveAbsolute(char *out, const char *prefix, const char *rest, const char *path, bool normalise)
{
    PathBuilder b{out};
    out[0] = '\0';
    b.PutText(prefix);
    size_t joint = b.length - 1;
    size_t pathStart = b.length;
    // Device names are copied with their separators converted, but with no component checks and no
    // folding.
    if (!normalise) {
        b.PutText(rest);
        return b.overflow ? int(std::strlen(path)) + 1 : 0;
    }
    if (int fail = CopyPathPart(b, rest, path); fail != 0)
        return fail;
    if (int fail = Normalise(out, joint, joint, true); fail != 0)
        return PathPosition(fail, pathStart, path);
    return 0;
}

// Picks the form by the leading characters; the order of the tests matters. Returns 0 or a 1-based
// failure position in path. base must not be null, and may be empty.
int Resolve(char *out, const char *path, const char *base)
{
    const char D = g_conv.driveSeparator;
    const char S = Sep();
    // Any leading dot goes this way, including a name such as ".x"; Normalise later decides what
    // is a dot component.
    if (path[0] == '\0' || path[0] == '.')
        return ResolveRelative(out, path, path, base);

    // Tilde forms: one to four tildes and a separator.
    size_t tildes = 0;
    while (tildes < 4 && path[tildes] == '~')
        ++tildes;
    // "~~/a" has two tildes and takes the system directory. A "~" with no separator after it, or
    // five tildes, is an ordinary name and falls through.
    if (tildes > 0 && IsSep(path[tildes])) {
        static constexpr FileDirectory kTildeBase[] = {FILE_DIR_HOME, FILE_DIR_SYS, FILE_DIR_TMP, FILE_DIR_SCRIPT};
        const char *dir = g_dirs[kTildeBase[tildes - 1]].c_str();
        // The script directory is empty until someone sets it; the working directory stands in for
        // it.
        if (tildes == 4 && dir[0] == '\0')
            dir = g_dirs[FILE_DIR_WORKING].c_str();
        std::string copy(dir);
        return ResolveRelative(out, path + tildes + 1, path, copy.c_str());
    }

    if (IsSep(path[0])) {
        if (path[1] == '\0') {
            // A lone separator means the root of the base's drive: with base "C:\w" the result is
            // "C:\". The letter test comes first, so base[1] is read only when base is not empty.
            if (D != 0 && IsLetter(base[0]) && base[1] == D) {
                const char drive[] = {base[0], D, S, '\0'};
                return ResolveAbsolute(out, drive, "", path, true);
            }
            const char root[] = {S, '\0'};
            return ResolveAbsolute(out, root, "", path, true);
        }
        if (IsSep(path[1])) {
            if (path[2] == '\0')
                return 3;
            const char unc[] = {S, S, '\0'};
            // With drive letters in use, "\\.\name" is a device. It needs a separator after the
            // dot and at least one character after that.
            if (D != 0 && path[2] == '.') {
                if (!IsSep(path[3]) || path[4] == '\0')
                    return 3;
                const char device[] = {S, S, '.', S, '\0'};
                return ResolveAbsolute(out, device, path + 4, path, false);
            }
            if (D != 0 && path[2] == '?')
                return 3;
            // The doubled separator at the start is kept, on hosts without drive letters too.
            return ResolveAbsolute(out, unc, path + 2, path, true);
        }
        if (D != 0 && IsLetter(base[0]) && base[1] == D) {
            const char drive[] = {base[0], D, S, '\0'};
            return ResolveAbsolute(out, drive, path + 1, path, true);
        }
        // A base that starts with two separators has no drive to root the path at, so the path is
        // appended to the whole base: "\\srv\share" and "\x" give "\\srv\share\x".
        if (D != 0 && IsSep(base[0]) && IsSep(base[1]))
            return ResolveRelative(out, path + 1, path, base);
        const char root[] = {S, '\0'};
        return ResolveAbsolute(out, root, path + 1, path, true);
    }

    if (D != 0 && path[1] == D) {
        // "c:x", relative to a drive's own current directory, is refused, as is a drive that is
        // not a letter. Both report position 3.
        if (!IsLetter(path[0]) || !IsSep(path[2]))
            return 3;
        const char drive[] = {path[0], D, S, '\0'};
        return ResolveAbsolute(out, drive, path + 3, path, true);
    }
    return ResolveRelative(out, path, path, base);
}

// Where a system file lives.
FileDirectory SystemFileDirectory(const char *name)
{
    if (std::strcmp(name, "fcc.kv7") == 0)
        return FILE_DIR_SYSFCC;
    size_t n = std::strlen(name);
    // Seven is the length of "fcc" plus ".kv7", so prefix and suffix cannot overlap. "fcc.kv7"
    // itself was handled above, so only longer names such as "fccx.kv7" match. Case counts.
    if (std::strncmp(name, "fcc", 3) == 0 && n >= 7 && std::strcmp(name + n - 4, ".kv7") == 0)
        return FILE_DIR_SYSFCCCPU;
    return FILE_DIR_SYS;
}

} // namespace

// ---- Conventions and directories ---------------------------------------------

const FileConventions &FILE_Conventions()
{
    return g_conv;
}

// The drive separator is derived from the host kind, not passed in. The version is left untouched,
// so FILE_InitDirectories can store it beforehand.
void FILE_SetConventions(uint8_t hostKind, char separator, bool caseInsensitive)
{
    g_conv.hostKind = hostKind;
    g_conv.separator = separator;
    g_conv.caseInsensitive = caseInsensitive;
    g_conv.driveSeparator = hostKind == FILE_EOL_CRLF || hostKind == FILE_EOL_CR_FIRST ? ':' : 0;
}

FileLineEnd FILE_LineEndKind()
{
    // An unknown host kind is treated as LF.
    switch (g_conv.hostKind) {
    case FILE_EOL_CRLF:
    case FILE_EOL_CR:
    case FILE_EOL_CR_FIRST:
        return FileLineEnd(g_conv.hostKind);
    default:
        return FILE_EOL_LF;
    }
}

char FILE_TextLineEnd()
{
    // The single character that stands for a line end: CRLF hosts get '\n', and only the two CR
    // kinds get '\r'.
    FileLineEnd kind = FILE_LineEndKind();
    return kind == FILE_EOL_CR || kind == FILE_EOL_CR_FIRST ? '\r' : '\n';
}

const char *FILE_Directory(FileDirectory which)
{
    return g_dirs[which].c_str();
}

void FILE_SetDirectory(FileDirectory which, const char *text)
{
    // A null text empties the entry. The text is stored as given, with no trimming or resolving.
    g_dirs[which] = text ? text : "";
}

void FILE_InitLayer()
{
    FILE_ResetStreams();
    FILE_InitDirectories();
}

void FILE_InitDirectories()
{
    const uint8_t *info = FILE_SendRequest(FILE_REQ_INFO_DRIVER, nullptr, 0);
    uint16_t length = HOST_GetU16(info);
    // Offsets count from just after the length word. Each field is read only if the reply is long
    // enough, so a shorter one leaves defaults: version 0, separator '/', case-sensitive.
    const uint8_t *data = info + 2;
    g_conv = FileConventions{};
    g_conv.version = length > 1 ? data[1] : 0;
    FILE_SetConventions(length > 64 ? data[64] : 0, length > 65 ? char(data[65]) : '/',
                        length > 70 && data[70] != 0);

    uint32_t error = 0;
    g_dirs[FILE_DIR_WORKING] = ReplyText(FILE_REQ_WORKING_DIR, &error);
    TrimTrailingSep(g_dirs[FILE_DIR_WORKING]);
    // The later entries fall back to this one, and sys is itself a fallback for three more, so the
    // order of the requests matters.
    const std::string working = g_dirs[FILE_DIR_WORKING];
    AskDirectory(FILE_DIR_EXE, FILE_REQ_PROGRAM_FILE, TakeAlways, "");
    AskDirectory(FILE_DIR_HOME, FILE_REQ_HOME_DIR, TakeWithoutError, working);
    AskDirectory(FILE_DIR_SYS, FILE_REQ_SYSTEM_DIR, TakeNotEmpty, working);
    const std::string sys = g_dirs[FILE_DIR_SYS];
    AskDirectory(FILE_DIR_SYSFCC, FILE_REQ_SYSFCC_DIR, TakeNotEmpty, sys);
    AskDirectory(FILE_DIR_SYSFCCCPU, FILE_REQ_SYSFCCCPU_DIR, TakeNotEmpty, sys);
    AskDirectory(FILE_DIR_HELP, FILE_REQ_HELP_DIR, TakeWithoutErrorNotEmpty, sys + Sep() + "pdf");
    AskDirectory(FILE_DIR_TMP, FILE_REQ_TEMP_DIR, TakeNotEmpty, working);

    // "configuration file,start-up script"
    std::string both = ReplyText(FILE_REQ_CONFIG_AND_STARTUP, &error);
    size_t comma = both.find(',');
    // Without a comma, find gives npos: the whole text is the configuration file and the start-up
    // script is empty.
    std::string config = both.substr(0, comma);
    g_dirs[FILE_DIR_STARTUP] = comma == std::string::npos ? std::string() : both.substr(comma + 1);
    g_dirs[FILE_DIR_CONFIG] = "config.kv7";
    if (config.size() < FILE_PATH_MAX) {
        char resolved[FILE_PATH_MAX];
        // Resolved once against the working directory of this moment, so a later change of
        // directory does not move it. A name that does not resolve is kept as the host sent it.
        g_dirs[FILE_DIR_CONFIG] = FILE_ResolvePathIn(resolved, config.c_str(), working.c_str()) == 0
                                      ? std::string(resolved)
                                      : config;
    }

    std::string id = ReplyText(FILE_REQ_INSTANCE_ID, &error);
    g_dirs[FILE_DIR_INSTANCE_ID] = id.empty() ? "kv7" : id;
    g_dirs[FILE_DIR_UAD] = g_dirs[FILE_DIR_TMP];
    // The two requests have different limits: version 24 is asked for the application data
    // directory but not yet for the core one, which needs 25 or more.
    if (g_conv.version >= 24)
        AskDirectory(FILE_DIR_UAD, FILE_REQ_APPDATA_DIR, TakeLowByteClear, g_dirs[FILE_DIR_TMP]);
    g_dirs[FILE_DIR_COREFCC].clear();
    if (g_conv.version > 24)
        AskDirectory(FILE_DIR_COREFCC, FILE_REQ_COREFCC_DIR, TakeNotEmpty, "");
    g_dirs[FILE_DIR_SCRIPT].clear();
}

void FILE_UpdateCurrentDir()
{
    uint32_t error = 0;
    std::string text = ReplyText(FILE_REQ_WORKING_DIR, &error);
    if (error != 0) {
        // Unlike at start-up, an error here discards the old directory, so later relative names
        // resolve against an empty base.
        g_dirs[FILE_DIR_WORKING].clear();
        MSG_ShowWarning(FILE_ErrorKey(error));
        return;
    }
    TrimTrailingSep(text);
    g_dirs[FILE_DIR_WORKING] = text;
}

const char *FILE_TempDirectory()
{
    return g_dirs[FILE_DIR_TMP].c_str();
}

const char *FILE_StartupScript()
{
    return g_dirs[FILE_DIR_STARTUP].c_str();
}

// ---- Resolution -----------------------------------------------------------------

int FILE_ResolvePathIn(char *out, const char *path, const char *base)
{
    // The base may live in out's own storage: work on a copy.
    std::string baseCopy(base ? base : "");
    // On failure out may hold a partly built path; callers must go by the return value.
    int fail = Resolve(out, path, baseCopy.c_str());
    if (fail != 0)
        return fail;
    size_t n = std::strlen(out);
    if (g_conv.driveSeparator != 0) {
        // Folding can eat the root separator: "C:\a\.." shrinks to "C:", which is completed to
        // "C:\" here.
        if (n > 1 && out[n - 1] == g_conv.driveSeparator) {
            if (n + 1 >= FILE_PATH_MAX)
                return int(std::strlen(path)) + 1;
            out[n] = Sep();
            out[n + 1] = '\0';
        }
    } else if (n == 0) {
        // Likewise "/a/.." folds to nothing, which means the root.
        out[0] = Sep();
        out[1] = '\0';
    }
    return 0;
}

int FILE_ResolvePath(char *out, const char *path)
{
    return FILE_ResolvePathIn(out, path, g_dirs[FILE_DIR_WORKING].c_str());
}

int FILE_ResolveInTempDir(char *out, const char *path)
{
    return FILE_ResolvePathIn(out, path, g_dirs[FILE_DIR_TMP].c_str());
}

namespace {

// Stricter entry for paths of unknown length: it reads at most FILE_PATH_MAX characters, and
// empties out when a length test fails.
int ResolveChecked(char *out, const char *path, const std::string &base)
{
    size_t n = STR_LengthBounded(path, FILE_PATH_MAX);
    if (n >= FILE_PATH_MAX) {
        out[0] = '\0';
        return int(FILE_PATH_MAX) + 1;
    }
    // Tests the plain sum of base, separator and path before any folding. A path that would fold
    // to something shorter, or that ignores the base, is refused as well.
    if (n + 1 + base.size() >= FILE_PATH_MAX) {
        out[0] = '\0';
        return 1;
    }
    return FILE_ResolvePathIn(out, path, base.c_str());
}

} // namespace

int FILE_ResolvePathChecked(char *out, const char *path)
{
    return ResolveChecked(out, path, g_dirs[FILE_DIR_WORKING]);
}

int FILE_ResolveInTempDirChecked(char *out, const char *path)
{
    return ResolveChecked(out, path, g_dirs[FILE_DIR_TMP]);
}

int FILE_ResolveSystemFile(char *out, const char *name)
{
    return FILE_ResolvePathIn(out, name, g_dirs[SystemFileDirectory(name)].c_str());
}

FileHandle FILE_OpenSystemFile(const char *name, uint32_t flags)
{
    return FILE_OpenIn(name, flags, g_dirs[SystemFileDirectory(name)].c_str());
}

char *FILE_SystemFilePath(char *out, const char *name)
{
    // If the name does not resolve, the caller still gets a text: a plain join with the system
    // directory, cut to fit and not folded. The FCC directories are not considered in this case.
    if (FILE_ResolveSystemFile(out, name) != 0)
        std::snprintf(out, FILE_PATH_MAX, "%s%c%s", g_dirs[FILE_DIR_SYS].c_str(), Sep(), name);
    return out;
}

// ---- Splitting and comparing ------------------------------------------------------

void FILE_SplitPath(const char *path, char *dirOut, size_t dirSize, char *nameOut, size_t nameSize)
{
    const char *last = nullptr;
    for (const char *p = path; *p; ++p)
        if (IsSep(*p))
            last = p;
    const char *name = last ? last + 1 : path;
    if (nameOut && nameSize)
        STR_CopyBounded(nameOut, name, nameSize);
    if (dirOut && dirSize) {
        // The separator is normally left out: "/a/b" gives "/a" and "b". For "/x" and "C:\x" it is
        // kept, giving "/" and "C:\". A path with no separator gives an empty directory.
        size_t n = last ? size_t(last - path) : 0;
        // The separator stays when it is the only character or follows D.
        if (last && (n == 0 || (g_conv.driveSeparator != 0 && path[n - 1] == g_conv.driveSeparator)))
            ++n;
        if (n >= dirSize)
            n = dirSize - 1;
        std::memcpy(dirOut, path, n);
        dirOut[n] = '\0';
    }
}

const char *FILE_BaseName(const char *path)
{
    const char *name = path;
    // The drive separator ends a directory part too, so "C:x" gives "x", where FILE_SplitPath
    // would give the whole text as the name.
    for (const char *p = path; *p; ++p)
        if (IsSep(*p) || (g_conv.driveSeparator != 0 && *p == g_conv.driveSeparator))
            name = p + 1;
    return name;
}

const char *FILE_BaseNameAlias(const char *path)
{
    return FILE_BaseName(path);
}

const char *FILE_FindExtension(const char *path)
{
    // Searches from the end, so "a.tar.gz" gives ".gz". Stopping at a separator keeps a dot in a
    // directory name from counting.
    for (const char *p = path + std::strlen(path); p > path;) {
        --p;
        if (IsSep(*p))
            return nullptr;
        if (*p == '.')
            return p == path ? nullptr : p;
    }
    return nullptr;
}

void FILE_SetExtension(char *name, const char *extension)
{
    // A leading dot means replace: "a.txt" with ".log" becomes "a.log". Without it the text is
    // simply appended. name must have room for FILE_PATH_MAX characters.
    if (extension[0] == '.') {
        if (char *dot = const_cast<char *>(FILE_FindExtension(name)))
            *dot = '\0';
    }
    STR_AppendBounded(name, extension, FILE_PATH_MAX);
}

int FILE_ComparePaths(const char *a, const char *b)
{
    for (size_t i = 0; i < FILE_PATH_MAX; ++i) {
        char x = a[i], y = b[i];
        // Any two separators are equal, so "a/b" matches "a\b" where '\' is the host's separator.
        // Otherwise the sign of the result follows unsigned byte order, after upper-casing if the
        // host ignores case.
        if (IsSep(x) && IsSep(y)) {
            continue;
        }
        if (g_conv.caseInsensitive) {
            x = STR_UpperChar(x);
            y = STR_UpperChar(y);
        }
        if (x != y)
            return int(uint8_t(x)) - int(uint8_t(y));
        if (x == '\0')
            return 0;
    }
    return 0;
}

// ---- Search path ------------------------------------------------------------------

void COM_AddSearchPath(const char *path, bool removeOnly)
{
    char resolved[FILE_PATH_MAX];
    // A path that does not resolve is ignored without a message, for removal as well as for
    // adding.
    if (FILE_ResolvePath(resolved, path) != 0)
        return;
    for (size_t i = 0; i < g_searchPath.size(); ++i) {
        // The old entry goes before the limits are tested, so adding a directory again moves it to
        // the end of the list and does not count it twice.
        if (g_searchPath[i] == resolved) {
            g_searchPathBytes -= g_searchPath[i].size() + 1;
            g_searchPath.erase(g_searchPath.begin() + long(i));
            break;
        }
    }
    if (removeOnly)
        return;
    size_t length = std::strlen(resolved);
    if (g_searchPathBytes + length + 2 >= FILE_SEARCH_PATH_BYTES)
        ERR_Abort("#com_tmspath");
    if (g_searchPath.size() >= size_t(FILE_SEARCH_PATH_ENTRIES))
        ERR_Abort("#com_toomanyspath");
    g_searchPath.emplace_back(resolved);
    g_searchPathBytes += length + 1;
}

int FILE_SearchPathCount()
{
    return int(g_searchPath.size());
}

const char *FILE_SearchPathEntry(int index)
{
    return index >= 0 && index < int(g_searchPath.size()) ? g_searchPath[size_t(index)].c_str() : nullptr;
}

void FILE_ClearSearchPath()
{
    g_searchPath.clear();
    g_searchPathBytes = 0;
}

FileHandle FILE_OpenInSearchPath(char *path, uint32_t flags)
{
    if (g_searchPath.empty())
        return FILE_Open(path, flags);
    // The abort flags are masked out while there are still places to try, so that a miss is only a
    // return value.
    FileHandle f = FILE_Open(path, flags & ~FILE_ABORT_MASK);
    if (f != -1)
        return f;
    // Only the last component is looked up in the list: "lib/x" is tried as "x" in each directory,
    // in list order, and the first hit wins.
    const char *name = FILE_BaseName(path);
    for (const auto &dir : g_searchPath) {
        char resolved[FILE_PATH_MAX];
        if (FILE_ResolvePathIn(resolved, name, dir.c_str()) != 0)
            continue;
        f = FILE_OpenIn(resolved, flags & ~FILE_ABORT_MASK, dir.c_str());
        if (f != -1) {
            // The caller's buffer receives the name that was found, so it must hold FILE_PATH_MAX
            // characters. It is unchanged when nothing is found.
            STR_CopyBounded(path, resolved, FILE_PATH_MAX);
            return f;
        }
    }
    // Opens the original name once more with the caller's full flags, so that the failure is
    // handled as the caller asked and for the name the caller gave.
    return FILE_Open(path, flags);
}
