// Replace all in a text of 1 MB with 10,000 matches, beside sed doing the
// same to the same file in /dev/shm (its process start included): (a) in an
// editor's edit control, the file read before and the text saved after,
// (b) the scan alone on the file's text, read and written. Target: ahead of
// sed (speed ratio above 1).
#include "bench/whole_process.h"

#include "host/screen/find_text.h"
#include "host/screen/qt/qt_find.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <cstdlib>

namespace {

constexpr int kMatches = 10000;
constexpr size_t kLine = 100; // bytes a line, its one match included

// 10,000 lines of 100 bytes, "count" once in each.
std::string Text()
{
    const std::string filler = "the quick brown fox jumps over the lazy dog and ";
    std::string text;
    text.reserve(kMatches * kLine);
    for (int i = 0; i < kMatches; ++i) {
        std::string line = filler.substr(0, size_t(i % 40)) + "count " + filler;
        line.resize(kLine - 1, '.');
        text += line + "\n";
    }
    return text;
}

struct Setup {
    ProcessBench bench{"find"};
    std::string text = Text();
    std::string ours = bench.Path("ours.txt"), theirs = bench.Path("theirs.txt");
    QApplication *app = nullptr;
    QPlainTextEdit *editor = nullptr;
    Setup()
    {
        static int argc = 1;
        static char name[] = "bench_find";
        static char *argv[] = {name, nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app = new QApplication(argc, argv);
        editor = new QPlainTextEdit;
    }
    void Restore(const char *name) const { bench.Write(name, text); }
};

Setup &Data()
{
    static Setup s;
    return s;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool WriteFile(const std::string &path, const QByteArray &bytes)
{
    QFile out(QString::fromStdString(path));
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
}

QByteArray ReadFile(const std::string &path)
{
    QFile in(QString::fromStdString(path));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

double Sed(const Setup &s)
{
    s.Restore("theirs.txt");
    return TimeProcess({"sed", "-i", "s/count/total/g", s.theirs});
}

// Both results must be the same file.
bool Same(const Setup &s)
{
    return ReadFile(s.ours) == ReadFile(s.theirs) && ReadFile(s.ours).count("total") == kMatches;
}

ProcessPairs g_editor{"kv7 editor Replace all", "sed -i s/count/total/g", {}, {}, {}};
ProcessPairs g_scan{"kv7 replace-all scan", "sed -i s/count/total/g", {}, {}, {}};

void BM_EditorReplaceAll(benchmark::State &state)
{
    Setup &s = Data();
    RunPairs(
        state, g_editor,
        [] {},
        [&] {
            // The editor holds the file's text, as after opening it.
            s.Restore("ours.txt");
            s.editor->setPlainText(QString::fromUtf8(ReadFile(s.ours)));
            auto t0 = std::chrono::steady_clock::now();
            const int n = screenqt::SCREEN_EditReplaceAll(s.editor, "count", "total", false, false);
            const bool saved = WriteFile(s.ours, s.editor->toPlainText().toUtf8());
            return n == kMatches && saved ? Seconds(t0) : -1.0;
        },
        [&] { return Sed(s); });
    if (!Same(s))
        state.SkipWithError("the editor's text differs from sed's");
}

void BM_ScanReplaceAll(benchmark::State &state)
{
    Setup &s = Data();
    RunPairs(
        state, g_scan, [] {},
        [&] {
            s.Restore("ours.txt");
            auto t0 = std::chrono::steady_clock::now();
            const QString text = QString::fromUtf8(ReadFile(s.ours));
            const std::u16string_view view(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
            const ScreenReplaceAll r = SCREEN_ReplaceAllInText(view, u"count", u"total", false, false);
            const std::u16string out = SCREEN_ApplyReplaceAll(view, r);
            const bool saved =
                WriteFile(s.ours, QString::fromUtf16(out.data(), qsizetype(out.size())).toUtf8());
            return r.count == size_t(kMatches) && saved ? Seconds(t0) : -1.0;
        },
        [&] { return Sed(s); });
    if (!Same(s))
        state.SkipWithError("the scan's text differs from sed's");
}

BENCHMARK(BM_EditorReplaceAll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_ScanReplaceAll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("replace all of %d matches in 1 MB, medians of pairs run in turn:\n", kMatches);
    g_editor.Print(1.0);
    g_scan.Print(1.0);
    return 0;
}
