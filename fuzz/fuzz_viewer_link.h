// What the fuzz targets of the PDF viewer link do with one input, shared with
// the normal tests that replay their seeds. Each returns normally for any
// input; a broken invariant aborts.
//
// ViewerLink: one PDF op (63, 70, 71, 73, 74, 75) with request data the
// input chooses, for each viewer kind:
//
//   byte 0      bits 0..2 the op (modulo 6), bits 3..4 the kind (3 reads
//               as 2), bit 5 the help pre-start setting
//   bytes ..    the alternative viewer's template (all three slots) up to a
//               zero byte, then the viewer program up to a zero byte
//   rest        the op's request data, in a block of exactly its size
//
// Nothing starts: the viewer processes are recorded, the plug-in's datagram
// socket is a stand-in. Kind 0 sends one datagram to 127.0.0.1 at the port
// file's port for requests up to 4095 bytes (none past that): tag, code,
// little-endian length, the request data byte for byte and zlib's CRC-32 of
// them. Kind 1 starts the program with the request's texts, one argument
// each, where they are; kind 2 the program and as many words as the
// template gives with plain values, whatever blanks and quotes the values
// hold.
//
// PortFile: the input as the plug-in's port file; the port read is the
// decimal number at the start of its first 10 bytes when that is 1 to 65535,
// else none.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "fuzz/fuzz_input.h"
#include "help/host/pdf_viewer.h"
#include "host/platform/platform.h"

namespace fuzz {

inline void LinkRequire(bool ok)
{
    if (!ok)
        std::abort();
}

// A private folder as TMPDIR and the only PATH entry (so there is no
// xdg-open), KV7PDFVIEWER unset; the environment comes back when it ends.
class ViewerSandbox {
public:
    ViewerSandbox()
    {
        for (size_t i = 0; i < 3; ++i) {
            const char *v = std::getenv(kNames[i]);
            saved_[i] = v != nullptr ? std::optional<std::string>(v) : std::nullopt;
        }
        char pattern[] = "/tmp/kv7-fuzz-viewer-XXXXXX";
        const char *made = ::mkdtemp(pattern);
        LinkRequire(made != nullptr);
        dir_ = made;
        ::setenv("TMPDIR", dir_.c_str(), 1);
        ::setenv("PATH", dir_.c_str(), 1);
        ::unsetenv("KV7PDFVIEWER");
    }
    ~ViewerSandbox()
    {
        ::unlink(PortFilePath().c_str());
        ::rmdir(dir_.c_str());
        for (size_t i = 0; i < 3; ++i) {
            if (saved_[i])
                ::setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                ::unsetenv(kNames[i]);
        }
    }
    ViewerSandbox(const ViewerSandbox &) = delete;
    ViewerSandbox &operator=(const ViewerSandbox &) = delete;

    std::string PortFilePath() const { return dir_ + "/" + PDFV_PORT_FILE; }
    void WritePortFile(const uint8_t *data, size_t size) const
    {
        ::unlink(PortFilePath().c_str());
        std::ofstream(PortFilePath(), std::ios::binary).write(reinterpret_cast<const char *>(data), std::streamsize(size));
        ::chmod(PortFilePath().c_str(), 0600);
    }

private:
    static constexpr const char *kNames[3] = {"TMPDIR", "PATH", "KV7PDFVIEWER"};
    std::string dir_;
    std::optional<std::string> saved_[3];
};

// What the link did: processes it would have started, datagrams it sent.
struct LinkRecord {
    std::vector<std::vector<std::string>> processes;
    struct Datagram {
        PlatAddress to;
        std::string bytes;
    };
    std::vector<Datagram> datagrams;
};

inline LinkRecord &TheLinkRecord()
{
    static LinkRecord record;
    return record;
}

inline int RecordProcess(const std::vector<std::string> &argv, bool)
{
    TheLinkRecord().processes.push_back(argv);
    return 0;
}

inline const PlatFakeSockets kLinkSockets = {
    .open = [](uint16_t, uint16_t *bound) {
        if (bound != nullptr)
            *bound = 40000;
        return PLAT_FAKE_SOCKET_BASE;
    },
    .readable = [](int) { return 0; },
    .receiveFrom = [](int, void *, size_t, PlatAddress *) { return -11; },
    .sendTo = [](int, const void *data, size_t n, const PlatAddress &to) {
        TheLinkRecord().datagrams.push_back({to, std::string(static_cast<const char *>(data), n)});
        return int(n);
    },
    .close = [](int) {},
};

// The request data read as the core writes it: bytes, then zero-terminated
// texts; a text without its zero ends at the end, a missing one is empty.
struct RequestModel {
    const uint8_t *data;
    size_t n, at = 0;
    uint8_t Byte() { return at < n ? data[at++] : 0; }
    std::optional<std::string> Text()
    {
        if (at >= n)
            return std::nullopt;
        size_t start = at;
        while (at < n && data[at] != 0)
            ++at;
        std::string s(reinterpret_cast<const char *>(data + start), at - start);
        if (at < n)
            ++at;
        return s;
    }
};

inline void Le32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += char(uint8_t(v >> (8 * i)));
}

// The words of the template with plain one-letter values where values are
// given: the count the real values must give too.
inline size_t PlainWordCount(const std::string &tmpl, const std::optional<std::string> (&values)[4])
{
    std::optional<std::string> plain[4];
    for (int i = 0; i < 4; ++i)
        if (values[i])
            plain[i] = std::string(1, char('a' + i));
    return PDFV_ExpandTemplate(tmpl, plain).size();
}

inline void ViewerLink(const ViewerSandbox &sandbox, const uint8_t *data, size_t size)
{
    if (size == 0 || size > 8192)
        return;
    static const uint8_t kOps[] = {63, 70, 71, 73, 74, 75};
    const uint8_t op = kOps[(data[0] & 7) % 6];
    const int kind = (data[0] >> 3 & 3) == 0 ? 0 : ((data[0] >> 3 & 3) == 1 ? 1 : 2);
    const bool helpMain = (data[0] & 0x20) != 0;
    const uint8_t *p = data + 1, *end = data + size;
    const std::string tmpl = TakeText(p, end).substr(0, PDFV_MAX_TEMPLATE);
    std::string program = TakeText(p, end).substr(0, PDFV_MAX_PROGRAM);
    if (program.empty())
        program = "viewer";
    // The request in a block of its own size, so a read past it is caught.
    const size_t n = size_t(end - p);
    std::vector<uint8_t> request(p, end);
    const uint8_t *req = n != 0 ? request.data() : nullptr;

    static const uint8_t kPort[] = {'2', '0', '0', '8', '6', '\n'};
    sandbox.WritePortFile(kPort, sizeof kPort);
    LinkRecord &rec = TheLinkRecord();
    rec = LinkRecord{};
    PDFV_Reset();
    PDFV_SetMessageSink([](const char *) {});
    PDFV_SetProcessRunner(RecordProcess);
    PLAT_FakeSockets = &kLinkSockets;
    PDFV_State.kind = kind;
    PDFV_State.program = program;
    PDFV_State.openTemplate = PDFV_State.destTemplate = PDFV_State.printTemplate = tmpl;

    const uint16_t answer = PDFV_ServeOp(op, req, n, helpMain);

    PLAT_FakeSockets = nullptr;
    PDFV_SetProcessRunner(nullptr);
    PDFV_SetMessageSink(nullptr);

    RequestModel m{req, n};
    if (op == 63) {
        // Set-up: nothing starts or goes out; texts within their limits are
        // kept whole.
        LinkRequire(rec.processes.empty() && rec.datagrams.empty());
        const uint8_t sub = m.Byte();
        const std::string text = m.Text().value_or("");
        if (n == 0)
            LinkRequire(answer == 0);
        else if (sub == 1)
            LinkRequire(answer == (text.size() <= PDFV_MAX_PROGRAM) &&
                        (answer == 0 || (PDFV_State.program == text && PDFV_State.kind == (text.empty() ? 0 : 2))));
        else if (sub >= 2 && sub <= 4) {
            const std::string *slot[] = {&PDFV_State.openTemplate, &PDFV_State.destTemplate, &PDFV_State.printTemplate};
            LinkRequire(answer == (text.size() <= PDFV_MAX_TEMPLATE) && (answer == 0 || *slot[sub - 2] == text));
        }
        else if (sub == 5)
            LinkRequire(answer == 0); // no KV7PDFVIEWER, no xdg-open
        else
            LinkRequire(answer == (sub == 0) && (sub != 0 || PDFV_State.kind == 0));
        PDFV_Reset();
        return;
    }
    LinkRequire(answer == 0);
    if (op == 73) {
        // The pre-start opens nothing and tells nobody.
        LinkRequire(rec.processes.empty() && rec.datagrams.empty());
        LinkRequire(!helpMain || kind != 0 || PDFV_State.background);
        PDFV_Reset();
        return;
    }
    if (kind == 0) {
        // No xdg-open on PATH: nothing starts; the plug-in hears of it.
        LinkRequire(rec.processes.empty());
        if (n > PDFV_MAX_PLUGIN_PAYLOAD) {
            LinkRequire(rec.datagrams.empty());
        } else {
            const uint8_t code = op == 70 ? 10 : op == 71 ? 11 : op == 74 ? 12 : 13;
            std::string expect(reinterpret_cast<const char *>(PDFV_PLUGIN_TAG), 8);
            expect += char(code);
            Le32(expect, uint32_t(n));
            expect.append(reinterpret_cast<const char *>(request.data()), n);
            Le32(expect, uint32_t(crc32(0, request.data(), uInt(n))));
            LinkRequire(rec.datagrams.size() == 1 && rec.datagrams[0].bytes == expect &&
                        rec.datagrams[0].to.address == PLAT_LOOPBACK && rec.datagrams[0].to.port == 20086);
        }
        PDFV_Reset();
        return;
    }
    LinkRequire(rec.datagrams.empty());
    std::vector<std::string> args;
    std::optional<std::string> values[4];
    const std::string *used = &tmpl;
    bool starts = true;
    switch (op) {
    case 70: {
        const std::string path = m.Text().value_or(""), dest = m.Text().value_or("");
        args = {path, "N", dest};
        const size_t b = dest.find_first_not_of(' ');
        if (b == std::string::npos) {
            values[0] = path, values[1] = "O";
        } else {
            values[0] = path, values[1] = "N", values[2] = dest.substr(b, dest.find_last_not_of(' ') - b + 1);
        }
        break;
    }
    case 71: {
        m.Byte();
        const uint8_t page = m.Byte(), third = m.Byte();
        const std::string path = m.Text().value_or(""), dest = m.Text().value_or("");
        args = {path, "K", dest, std::to_string(page), std::to_string(third)};
        values[0] = path, values[1] = "K", values[2] = dest;
        break;
    }
    case 74: {
        const uint8_t count = m.Byte();
        m.Byte();
        const auto path = count > 0 ? m.Text() : std::nullopt;
        starts = kind == 2 && path.has_value();
        if (path)
            values[0] = *path, values[1] = "P";
        break;
    }
    default: {
        m.Byte();
        const std::string path = m.Text().value_or(""), t1 = m.Text().value_or(""), t2 = m.Text().value_or("");
        args = {path, "I", t2, t1};
        values[0] = path, values[1] = "I", values[2] = t2, values[3] = t1;
        break;
    }
    }
    if (!starts) {
        LinkRequire(rec.processes.empty());
    } else if (kind == 1) {
        args.insert(args.begin(), program);
        LinkRequire(rec.processes.size() == 1 && rec.processes[0] == args);
    } else {
        LinkRequire(rec.processes.size() == 1 && !rec.processes[0].empty() && rec.processes[0][0] == program);
        bool anyEmpty = false;
        for (const auto &v : values)
            anyEmpty = anyEmpty || (v && v->empty());
        // An empty value may leave a word empty, and an empty word is
        // dropped; with none, every value stays inside its word.
        if (!anyEmpty)
            LinkRequire(rec.processes[0].size() == 1 + PlainWordCount(*used, values));
    }
    PDFV_Reset();
}

inline void PortFile(const ViewerSandbox &sandbox, const uint8_t *data, size_t size)
{
    if (size > 4096)
        return;
    sandbox.WritePortFile(data, size);
    uint32_t value = 0;
    bool digits = false, over = false;
    for (size_t i = 0; i < size && i < 10 && data[i] >= '0' && data[i] <= '9'; ++i) {
        value = value * 10 + uint32_t(data[i] - '0');
        over = over || value > 65535;
        digits = true;
    }
    const uint16_t expect = digits && !over && value >= 1 ? uint16_t(value) : 0;
    LinkRequire(PDFV_PluginPort() == expect);
}

} // namespace fuzz
