// Editor windows under the offscreen platform: (a) a 10 MB text sent with
// op 40 in the core's 16384-byte pieces into an editor window's control,
// beside (b) QPlainTextEdit::setPlainText of the same text on a control of
// the same font; (c) the cursor report of a caret on line 100,000.
// Targets: (a) within 1.2 times (b); (c) under 50 us.
#include <benchmark/benchmark.h>

#include "bench/screen_packets.h"

#include <QPlainTextEdit>
#include <QTextBlock>

#include <string>
#include <vector>

namespace {

constexpr int kWindow = 3;
constexpr size_t kTextBytes = 10u << 20;
constexpr size_t kPiece = 16384;

std::string Text(size_t bytes)
{
    std::string s;
    s.reserve(bytes);
    for (size_t i = 0; s.size() < bytes; ++i)
        s += "    value = value + " + std::to_string(i) + " ; comment text here\n";
    s.resize(bytes);
    return s;
}

void Start()
{
    BenchStartScreen("bench_screen_editor", 2);
    static bool opened = [] {
        BenchPacket create;
        create.B(30).B(kWindow).B(0).B(0).W(0x0210).B(0).B(0).B(0).B(0).B(8).B(16).N(100).N(40).B(0).B(0);
        create.W(0).W(0).N(100).N(40).B(0).B(0).T("editor").B(0);
        SCREEN_InterpretDisplay(create.Done(), nullptr);
        return true;
    }();
    (void)opened;
}

// The op 40 packets of a text, first with its sizes, the last ending it.
std::vector<BenchPacket> Packets(const std::string &text)
{
    std::vector<BenchPacket> out;
    const uint32_t lines = uint32_t(1 + std::count(text.begin(), text.end(), '\n'));
    for (size_t at = 0; at < text.size(); at += kPiece) {
        const bool first = at == 0, last = at + kPiece >= text.size();
        BenchPacket p;
        p.B(40).B(kWindow).B(uint8_t((first ? 1 : 0) | (last ? 2 : 0)));
        if (first)
            p.W(uint16_t(text.size())).W(uint16_t(text.size() >> 16)).W(uint16_t(lines)).W(uint16_t(lines >> 16));
        for (size_t i = at; i < std::min(text.size(), at + kPiece); ++i)
            p.B(uint8_t(text[i]));
        p.B(0);
        p.Done();
        out.push_back(std::move(p));
    }
    return out;
}

void BM_Op40TenMegabytes(benchmark::State &state)
{
    Start();
    static const std::vector<BenchPacket> packets = Packets(Text(kTextBytes));
    for (auto _ : state)
        for (const BenchPacket &p : packets)
            SCREEN_InterpretDisplay(const_cast<uint8_t *>(p.bytes.data()), nullptr);
    state.SetBytesProcessed(int64_t(state.iterations() * kTextBytes));
}
BENCHMARK(BM_Op40TenMegabytes)->Unit(benchmark::kMillisecond);

void BM_SetPlainTextTenMegabytes(benchmark::State &state)
{
    Start();
    static const std::string text = Text(kTextBytes);
    QPlainTextEdit edit;
    edit.setLineWrapMode(QPlainTextEdit::NoWrap);
    edit.setFont(screenqt::ChildEditControl(kWindow)->font());
    edit.resize(screenqt::ChildEditControl(kWindow)->size());
    for (auto _ : state)
        edit.setPlainText(QString::fromLatin1(text.data(), qsizetype(text.size())));
    state.SetBytesProcessed(int64_t(state.iterations() * kTextBytes));
}
BENCHMARK(BM_SetPlainTextTenMegabytes)->Unit(benchmark::kMillisecond);

void BM_CursorReportOnLine100000(benchmark::State &state)
{
    Start();
    static const bool loaded = [] {
        std::string text;
        for (int i = 0; i < 120000; ++i)
            text += "line " + std::to_string(i) + " of the text\n";
        for (const BenchPacket &p : Packets(text))
            SCREEN_InterpretDisplay(const_cast<uint8_t *>(p.bytes.data()), nullptr);
        BenchPacket caret;
        caret.B(40).B(kWindow).B(4).W(0xFFFF).W(uint16_t(100000)).W(uint16_t(100000 >> 16)).W(3);
        SCREEN_InterpretDisplay(caret.Done(), nullptr);
        return true;
    }();
    (void)loaded;
    // The record is built and handed over; with no core waiting the
    // handing over drops it, so that the bench measures the host's part.
    HOST_CoreWaiting = 0;
    for (auto _ : state)
        screenqt::EditorReportCaret(kWindow, 0);
}
BENCHMARK(BM_CursorReportOnLine100000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
