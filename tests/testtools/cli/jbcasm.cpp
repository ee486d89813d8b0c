// jbcasm LISTING OUTPUT: assembles a byte-code listing (tests/testtools/jbc_asm.h)
// into a .jbc file with its CRC, for fixtures that tests read as files.
#include "tests/testtools/jbc_asm.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: jbcasm LISTING OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "jbcasm: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string listing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        std::vector<uint8_t> file = jbcasm::Assemble(listing);
        std::ofstream out(argv[2], std::ios::binary);
        out.write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
        if (!out) {
            std::fprintf(stderr, "jbcasm: cannot write %s\n", argv[2]);
            return 1;
        }
    } catch (const std::runtime_error &e) {
        std::fprintf(stderr, "jbcasm: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
