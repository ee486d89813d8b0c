// Writes an analyser recording of the test tools' patterns, for trying the
// timing and list windows by hand:
//   timfile pattern <mode> <samples> <out.tad>
//   timfile random <mode> <samples> <seed> <out.tad>
#include "tests/testtools/tim_samples.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

int main(int argc, char **argv)
{
    const bool pattern = argc == 5 && std::strcmp(argv[1], "pattern") == 0;
    const bool random = argc == 6 && std::strcmp(argv[1], "random") == 0;
    if (!pattern && !random) {
        std::fprintf(stderr, "usage: timfile pattern <mode> <samples> <out.tad>\n"
                             "       timfile random <mode> <samples> <seed> <out.tad>\n");
        return 2;
    }
    const uint32_t mode = uint32_t(std::strtoul(argv[2], nullptr, 0));
    const uint32_t count = uint32_t(std::strtoul(argv[3], nullptr, 0));
    if (mode > 2 || count == 0) {
        std::fprintf(stderr, "timfile: mode 0 to 2 and at least one sample\n");
        return 2;
    }
    const std::string bytes = pattern ? timtest::PatternFile(mode, count)
                                      : timtest::RandomFile(mode, count, uint32_t(std::strtoul(argv[4], nullptr, 0)));
    std::ofstream out(argv[argc - 1], std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return out ? 0 : 1;
}
