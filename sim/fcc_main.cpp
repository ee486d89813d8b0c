// kv7fcc: writes the firmware file "fcc.kv7" that boots kv7sim.
//
//   kv7fcc <output file>
#include "sim/device/sim_device.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    SimBytes file = SIM_BuildFirmwareFile();
    std::FILE *out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
