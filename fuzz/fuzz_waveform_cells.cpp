// Waveform-cell runs from the input through the display reader and the Qt
// cell renderer: see fuzz_waveform_cells.h.
#include "fuzz/fuzz_waveform_cells.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        static int argc = 1;
        static char name[] = "fuzz_waveform_cells";
        static char *argv[] = {name, nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        new QApplication(argc, argv);
        QApplication::setStyle("Fusion");
        fuzz::StartWaveformQt();
        return true;
    }();
    (void)ready;
    if (size > 4096)
        return 0;
    const std::string broken = fuzz::WaveformCells(data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "waveform cells: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
