// The same 1,000 controls two ways under the offscreen platform: op 49
// made into controls by the screen driver, and Qt's form loader reading
// them from a .ui file held in memory. Target: op 49 is the faster.
#include <benchmark/benchmark.h>

#include "host/hostfw.h"
#include "host/screen/qt/qt_internal.h"
#include "host/screen/screen.h"
#include "bench/screen_packets.h"

#include <QApplication>
#include <QBuffer>
#include <QUiLoader>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Both sides work on this window: the op 49 packets name it, and the form is loaded as a child of
// its content widget.
constexpr int kWindow = 2;
// Gives 100 rows of ten and 200 controls of each kind; as ten is a multiple of five, a column
// holds a single kind.
constexpr int kElements = 1000;

using Packet = BenchPacket;

void Start()
{
    BenchStartScreen("bench_screen_uiloader", kWindow);
}

// Five kinds in turn, ten to a row: edit, check box, button, label, list.
struct Kind {
    uint8_t code;
    const char *text;
    const char *qtClass;
};
constexpr Kind kKinds[] = {{6, "", "QLineEdit"},
                           {1, "Check", "QCheckBox"},
                           {13, "Button", "QPushButton"},
                           {7, "Label", "QLabel"},
                           {17, "a,b,c", "QListWidget"}};

std::vector<uint8_t> ElementsPacket()
{
    Packet p;
    p.B(49).B(kWindow);
    for (int i = 0; i < kElements; ++i) {
        uint32_t x = uint32_t(i % 10) * 20, y = uint32_t(i / 10) * 4;
        const Kind &k = kKinds[i % 5];
        // The far corner goes first and is inclusive, so an element spans 18 half columns by 4
        // quarter lines, the 72 x 20 pixels that UiFile writes. Element 13 has x 60 and y 4, hence
        // the corners 77,7 and 60,4.
        p.B(k.code).N(x + 17).N(y + 3).N(x).N(y).T(k.text);
    }
    p.B(0);
    p.Done();
    return p.bytes;
}

// The same controls, at the same places (half columns of 4 pixels, quarter
// lines of 5), as a form file.
QByteArray UiFile()
{
    std::string ui = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n<class>Form</class>\n"
                     "<widget class=\"QWidget\" name=\"Form\">\n";
    for (int i = 0; i < kElements; ++i) {
        const Kind &k = kKinds[i % 5];
        // Element 13 lands at 240,20 pixels: 3 * 20 * 4 and 1 * 4 * 5. A change to the spacing in
        // ElementsPacket has to be made here too, or the two sides no longer build the same
        // layout.
        int x = (i % 10) * 20 * 4, y = (i / 10) * 4 * 5;
        ui += "<widget class=\"" + std::string(k.qtClass) + "\" name=\"w" + std::to_string(i) + "\">\n";
        ui += "<property name=\"geometry\"><rect><x>" + std::to_string(x) + "</x><y>" + std::to_string(y) +
              "</y><width>72</width><height>20</height></rect></property>\n";
        if (k.code == 1 || k.code == 13 || k.code == 7)
            ui += "<property name=\"text\"><string>" + std::string(k.text) + "</string></property>\n";
        // Op 49 carries the list as the single string "a,b,c"; the form format wants an item
        // element for each entry.
        if (k.code == 17)
            for (const char *item : {"a", "b", "c"})
                ui += "<item><property name=\"text\"><string>" + std::string(item) + "</string></property></item>\n";
        ui += "</widget>\n";
    }
    ui += "</widget>\n</ui>\n";
    return QByteArray::fromStdString(ui);
}

void BM_Op49ThousandControls(benchmark::State &state)
{
    Start();
    std::vector<uint8_t> packet = ElementsPacket();
    for (auto _ : state) {
        SCREEN_InterpretDisplay(packet.data(), nullptr);
        state.PauseTiming();
        // A differing list has to come between two runs, or the next one would find its controls
        // already there. This and the deletion of the replaced widgets stay off the clock, as does
        // the form's deletion in the other benchmark.
        Packet other;
        other.B(49).B(kWindow).B(7).N(1).N(1).N(0).N(0).T("x").B(0);
        SCREEN_InterpretDisplay(other.Done(), nullptr);
        screenqt::DeleteRetiredWidgets();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_Op49ThousandControls)->Unit(benchmark::kMillisecond);

void BM_UiLoaderThousandControls(benchmark::State &state)
{
    Start();
    const QByteArray ui = UiFile();
    // Made once, so that the loader's own set-up is not timed.
    QUiLoader loader;
    QWidget *parent = screenqt::ChildContent(kWindow);
    for (auto _ : state) {
        // A fresh buffer starts each load at the beginning of the text; setData must come before
        // open.
        QBuffer buffer;
        buffer.setData(ui);
        buffer.open(QIODevice::ReadOnly);
        QWidget *form = loader.load(&buffer, parent);
        if (form == nullptr) {
            state.SkipWithError("the form did not load");
            break;
        }
        // A child added to a parent already on show stays hidden until shown, so this belongs to
        // the timed work.
        form->show();
        state.PauseTiming();
        // Takes the form's controls with it and detaches it from the parent, so forms don't pile
        // up over the iterations.
        delete form;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_UiLoaderThousandControls)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
