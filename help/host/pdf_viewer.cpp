// The PDF viewer link: viewer kinds, start, requests and set-up answers.
#include "help/host/pdf_viewer.h"
#include "host/platform/platform.h"
#include "tools/codec.h"

#include <cstdio>
#include <cstring>

// Serves the PDF requests of the display ops and ends each in a process start, a UDP datagram or
// no action. PDFV_ServeOp first calls PDFV_StartViewer, which may settle the viewer kind, and then
// hands the same request data to the matching request function, which branches on that kind.
// PDFV_State carries the choice between calls: PDFV_Configure and PDFV_StartViewer write it, the
// request functions read it. Swapping the two steps would let a request run with a kind that is
// not settled yet.
PdfViewerState PDFV_State;

namespace {

// These three settings live outside PDFV_State, so PDFV_Reset leaves them as they are.
void (*g_sink)(const char *text) = nullptr;
bool g_waitForViewer = false;
PdfvProcessRunner g_runner = nullptr;

void Post(const char *text)
{
    if (g_sink)
        g_sink(text);
    else
        std::fprintf(stderr, "%s\n", text);
}

// Reads the zero-terminated texts of request data without passing its end.
class DataReader {
public:
    // Null data counts as length 0, so the readers below need no null check of their own.
    DataReader(const uint8_t *data, size_t n) : data_(data), n_(data ? n : 0) {}
    bool AtEnd() const { return pos_ >= n_; }
    uint8_t Byte()
    {
        return pos_ < n_ ? data_[pos_++] : 0;
    }
    // Gives nullopt when no data is left, but an empty string for a lone zero byte. With the 3
    // bytes 'a', 0, 'b' the calls give "a", "b" and then nullopt.
    std::optional<std::string> Text()
    {
        if (pos_ >= n_)
            return std::nullopt;
        const char *start = reinterpret_cast<const char *>(data_ + pos_);
        size_t len = strnlen(start, n_ - pos_);
        // Without a closing zero this puts pos_ one past n_, which is why the end tests compare
        // with >= and not ==.
        pos_ += len + 1;
        return std::string(start, len);
    }

private:
    const uint8_t *data_;
    size_t n_;
    size_t pos_ = 0;
};

// Strips spaces only; tabs stay. A text of nothing but spaces becomes empty, which
// PDFV_OpenDocument takes as "no destination".
std::string Trim(const std::string &s)
{
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

int Run(const std::vector<std::string> &argv)
{
    return g_runner != nullptr ? g_runner(argv, g_waitForViewer) : PLAT_RunProcess(argv, g_waitForViewer);
}

// Kind 1: the program, the path and the further texts, one argument each.
int RunOwnViewer(const std::vector<std::string> &args)
{
    // While the last start was a background one, requests report success without starting a
    // process.
    if (PDFV_State.background)
        return 0;
    std::vector<std::string> argv{PDFV_State.program};
    argv.insert(argv.end(), args.begin(), args.end());
    if (Run(argv) < 0) {
        Post("Error occurred while trying to start alternative viewer");
        return -1;
    }
    return 0;
}

// Kind 2: the program as stored, then the expanded template.
int RunAlternative(const std::string &tmpl, const std::optional<std::string> (&values)[4])
{
    std::vector<std::string> argv{PDFV_State.program};
    // Each expanded word becomes one argument of its own, so a path with blanks stays in one
    // piece.
    for (std::string &word : PDFV_ExpandTemplate(tmpl, values))
        argv.push_back(std::move(word));
    if (Run(argv) < 0) {
        Post("Error occurred while trying to start alternative viewer");
        return -1;
    }
    return 0;
}

// Kind 0: the start opened the document; a plug-in, when one listens, is
// told the request. Without one there is nothing to report.
int DesktopRequest(uint8_t code, const uint8_t *data, size_t n)
{
    // The folder given at the start lasts only until the first request that is served for kind 0.
    PDFV_State.pluginDirectory.clear();
    int sent = PDFV_SendPluginRequest(code, data, n);
    // -5 means that no plug-in listens, which is no failure here. Other negative results become
    // -1, and the byte count of a good send becomes 0.
    return sent == -5 ? 0 : (sent < 0 ? -1 : 0);
}

void PutU32(std::vector<uint8_t> &out, uint32_t v)
{
    // Lowest byte first: 0x0102 is written as 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

void PDFV_Reset()
{
    PDFV_State = PdfViewerState{};
}

void PDFV_SetMessageSink(void (*sink)(const char *text))
{
    g_sink = sink;
}

void PDFV_SetWaitForViewer(bool wait)
{
    g_waitForViewer = wait;
}

void PDFV_SetProcessRunner(PdfvProcessRunner run)
{
    g_runner = run;
}

uint16_t PDFV_PluginPort()
{
    // No separator is added between folder and file name, so the temp path has to end with one.
    std::optional<std::string> text = PLAT_ReadOwnPrivateFile(PLAT_SystemTempPath() + PDFV_PORT_FILE, 10);
    if (!text || text->empty())
        return 0;
    uint32_t port = 0;
    // Reading stops at the first character that is no digit, so a line end after the number does
    // no harm. A text that starts with another character leaves port at 0, the value for "no
    // port".
    for (char c : *text) {
        if (c < '0' || c > '9')
            break;
        port = port * 10 + uint32_t(c - '0');
        // Testing after each digit keeps the product far below the 32-bit limit. "65536" passes as
        // 6553 and is refused with its last digit.
        if (port > 65535)
            return 0;
    }
    return uint16_t(port);
}

int PDFV_SendPluginRequest(uint8_t code, const uint8_t *data, size_t n)
{
    // Null data is accepted only with n 0; the datagram then has 17 bytes: tag, code, length and
    // checksum.
    if (n > PDFV_MAX_PLUGIN_PAYLOAD || (n > 0 && data == nullptr))
        return -1;
    uint16_t port = PDFV_PluginPort();
    if (port == 0)
        return -5;
    std::vector<uint8_t> datagram(PDFV_PLUGIN_TAG, PDFV_PLUGIN_TAG + 8);
    datagram.push_back(code);
    PutU32(datagram, uint32_t(n));
    if (n > 0)
        datagram.insert(datagram.end(), data, data + n);
    PutU32(datagram, CODEC_Crc32(0, data, n));
    uint16_t bound = 0;
    int fd = PLAT_UdpOpen(PLAT_LOOPBACK, 0, &bound);
    if (fd < 0)
        return -3;
    int sent = PLAT_SendTo(fd, datagram.data(), datagram.size(), PlatAddress{PLAT_LOOPBACK, port});
    // Closed before the result is looked at, so a failed send leaves no socket open. No answer is
    // read.
    PLAT_CloseSocket(fd);
    return sent;
}

bool PDFV_OnPath(const char *name)
{
    auto path = PLAT_GetEnv("PATH");
    // A name with a slash is a path already and is not looked up in PATH.
    if (!path || name == nullptr || *name == 0 || std::strchr(name, '/'))
        return false;
    size_t start = 0;
    // The <= lets a trailing colon give one last empty entry: for "/bin:" start becomes 5, equal
    // to the size, and the current folder is still searched.
    while (start <= path->size()) {
        size_t end = path->find(':', start);
        if (end == std::string::npos)
            end = path->size();
        std::string dir = path->substr(start, end - start);
        if (dir.empty())
            dir = ".";
        std::string file = dir + "/" + name;
        PlatFileStat st;
        // Folders usually carry the execute permission too, so they have to be ruled out
        // separately.
        if (PLAT_FileStatPath(file.c_str(), &st) == 0 && !st.directory &&
            PLAT_CheckAccess(file.c_str(), PLAT_ACCESS_EXECUTE) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Splits and replaces in a single pass over the template. Inserted values are not scanned again,
// so blanks, quotes or "%" inside a path neither split a word nor trigger another replacement.
// With %1 = "/a b.pdf" and %3 missing, the template "%1" -n %3 gives the two words /a b.pdf and
// -n.
std::vector<std::string> PDFV_ExpandTemplate(const std::string &tmpl,
                                             const std::optional<std::string> (&values)[4])
{
    std::vector<std::string> words;
    size_t i = 0;
    const size_t n = tmpl.size();
    while (i < n) {
        while (i < n && (tmpl[i] == ' ' || tmpl[i] == '\t'))
            ++i;
        if (i >= n)
            break;
        std::string word;
        bool quoted = false, inQuotes = false;
        // Blanks end a word only outside quotes; a quote that is never closed runs to the end of
        // the template.
        while (i < n && (inQuotes || (tmpl[i] != ' ' && tmpl[i] != '\t'))) {
            char c = tmpl[i];
            if (c == '"') {
                inQuotes = !inQuotes;
                quoted = true;
                ++i;
            } else if (c == '%' && i + 1 < n && tmpl[i + 1] >= '1' && tmpl[i + 1] <= '4') {
                // The digit '1' selects values[0]. Only one digit is read, so %10 is the first
                // value followed by a 0.
                const auto &v = values[tmpl[i + 1] - '1'];
                if (v)
                    word += *v;
                i += 2;
            } else {
                word += c;
                ++i;
            }
        }
        // The quoted flag also keeps a word such as "%3" whose value is empty, so the viewer still
        // gets an argument in that place.
        if (!word.empty() || quoted)
            words.push_back(std::move(word));
    }
    return words;
}

void PDFV_StartViewer(const char *path, const char *pluginDir, bool background)
{
    PdfViewerState &s = PDFV_State;
    // Set before any return, because RunOwnViewer reads it for kind 1 as well.
    s.background = background;
    // A kind chosen earlier stays, so a program set through PDFV_Configure wins over KV7PDFVIEWER.
    // Kinds 1 and 2 start their process with the request itself, not here.
    if (s.kind != 0)
        return;
    auto own = PLAT_GetEnv("KV7PDFVIEWER");
    if (own && !own->empty()) {
        // A path that is too long is reported, and the start goes on with the desktop's viewer.
        if (own->size() > PDFV_MAX_PROGRAM) {
            Post("KV7PDFVIEWER names a program path longer than 259 characters: not used");
        } else {
            s.kind = 1;
            s.program = *own;
            return;
        }
    }
    // Null keeps the folder stored before.
    if (pluginDir)
        s.pluginDirectory = pluginDir;
    // The pre-start would open a window the user did not ask for, and a
    // print request carries no document to open.
    if (background || path == nullptr || *path == 0)
        return;
    if (!PDFV_OnPath("xdg-open")) {
        Post("Please install xdg-open (xdg-utils) to see pdf help files!");
        return;
    }
    // A relative path that starts with '-' would read as an option.
    std::string target = path[0] == '-' ? std::string("./") + path : std::string(path);
    if (Run({"xdg-open", target}) < 0)
        Post("Error occurred while trying to start the PDF viewer (xdg-open)!");
}

int PDFV_OpenDocument(const uint8_t *data, size_t n)
{
    DataReader r(data, n);
    std::string path = r.Text().value_or("");
    std::string dest = r.Text().value_or("");
    switch (PDFV_State.kind) {
    case 1:
        return RunOwnViewer({path, "N", dest});
    case 2: {
        // A blank destination selects the open template with mode "O"; otherwise the trimmed text
        // becomes %3 of the destination template. "  ch3 " is passed as "ch3".
        std::string trimmed = Trim(dest);
        if (trimmed.empty())
            return RunAlternative(PDFV_State.openTemplate, {path, "O", std::nullopt, std::nullopt});
        return RunAlternative(PDFV_State.destTemplate, {path, "N", trimmed, std::nullopt});
    }
    default:
        return DesktopRequest(10, data, n);
    }
}

int PDFV_GotoPage(const uint8_t *data, size_t n)
{
    // The data starts with three single bytes, the second being the page, followed by path and
    // destination. Only kind 1 gets the two numbers, as decimal texts after the destination.
    DataReader r(data, n);
    r.Byte();
    unsigned page = r.Byte();
    unsigned third = r.Byte();
    std::string path = r.Text().value_or("");
    std::string dest = r.Text().value_or("");
    switch (PDFV_State.kind) {
    case 1:
        return RunOwnViewer({path, "K", dest, std::to_string(page), std::to_string(third)});
    case 2:
        return RunAlternative(PDFV_State.destTemplate, {path, "K", dest, std::nullopt});
    default:
        return DesktopRequest(11, data, n);
    }
}

int PDFV_Print(const uint8_t *data, size_t n)
{
    DataReader r(data, n);
    unsigned count = r.Byte();
    r.Byte();
    // A count of 0 leaves path without a value, which makes kind 2 fail with -1 instead of
    // starting a print without a document.
    auto path = count > 0 ? r.Text() : std::nullopt;
    switch (PDFV_State.kind) {
    case 1:
        return 0; // the own viewer program offers no printing
    case 2:
        if (!path)
            return -1;
        return RunAlternative(PDFV_State.printTemplate, {*path, "P", std::nullopt, std::nullopt});
    default:
        return DesktopRequest(12, data, n);
    }
}

int PDFV_OpenNamedDest(const uint8_t *data, size_t n)
{
    DataReader r(data, n);
    r.Byte();
    std::string path = r.Text().value_or("");
    std::string text1 = r.Text().value_or("");
    std::string text2 = r.Text().value_or("");
    switch (PDFV_State.kind) {
    case 1:
        // The texts change places: the second one in the data goes first here and becomes %3 for
        // kind 2, the first one becomes %4.
        return RunOwnViewer({path, "I", text2, text1});
    case 2:
        return RunAlternative(PDFV_State.destTemplate, {path, "I", text2, text1});
    default:
        return DesktopRequest(13, data, n);
    }
}

uint16_t PDFV_Configure(const uint8_t *data, size_t n)
{
    DataReader r(data, n);
    if (r.AtEnd())
        return 0;
    uint8_t sub = r.Byte();
    std::string text = r.Text().value_or("");
    PdfViewerState &s = PDFV_State;
    switch (sub) {
    case 0:
        s.kind = 0;
        return 1;
    case 1:
        // A text that is too long is answered with 0 and leaves the old program and kind in force.
        if (text.size() > PDFV_MAX_PROGRAM)
            return 0;
        s.program = text;
        // An empty program returns to the desktop's viewer. The templates are not touched by
        // sub-codes 0 and 1.
        s.kind = text.empty() ? 0 : 2;
        return 1;
    case 2:
    case 3:
    case 4: {
        if (text.size() > PDFV_MAX_TEMPLATE)
            return 0;
        std::string *slot[] = {&s.openTemplate, &s.destTemplate, &s.printTemplate};
        *slot[sub - 2] = text;
        return 1;
    }
    case 5: {
        // Detecting only looks; it changes no state.
        auto own = PLAT_GetEnv("KV7PDFVIEWER");
        if (own && !own->empty())
            return 1;
        return PDFV_OnPath("xdg-open") ? 2 : 0;
    }
    default:
        return 0;
    }
}

uint16_t PDFV_ServeOp(uint8_t op, const uint8_t *data, size_t n, bool helpMain)
{
    DataReader r(data, n);
    switch (op) {
    case 63:
        return PDFV_Configure(data, n);
    case 70:
    case 75: {
        // The reader here only fetches the path for the start. It must skip the same leading bytes
        // as the request function, which parses the data again from its beginning: one for op 75,
        // three for op 71.
        if (op == 75)
            r.Byte();
        auto path = r.Text();
        PDFV_StartViewer(path ? path->c_str() : "", nullptr, false);
        op == 70 ? PDFV_OpenDocument(data, n) : PDFV_OpenNamedDest(data, n);
        return 0;
    }
    case 71: {
        r.Byte();
        r.Byte();
        r.Byte();
        auto path = r.Text();
        PDFV_StartViewer(path ? path->c_str() : "", nullptr, false);
        PDFV_GotoPage(data, n);
        return 0;
    }
    case 73: {
        if (!helpMain)
            return 0;
        auto path = r.Text();
        auto dir = r.Text();
        // With background set this opens no window; it only records the folder and may select kind
        // 1.
        PDFV_StartViewer(path ? path->c_str() : "", dir ? dir->c_str() : nullptr, true);
        return 0;
    }
    case 74:
        // The start without a path opens nothing, but it lets KV7PDFVIEWER select kind 1 before
        // PDFV_Print branches on the kind.
        PDFV_StartViewer(nullptr, nullptr, false);
        PDFV_Print(data, n);
        return 0;
    default:
        return 0;
    }
}
