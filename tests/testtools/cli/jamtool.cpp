// jamtool: makes the text player's fixture data.
//   jamtool crc FILE             rewrites FILE with its CRC statement as the
//                                last line (an old CRC line is replaced)
//   jamtool aca stapl|jam1 HEX   the ACA text of the bytes (hex digits, the
//                                first byte first), compressed
//   jamtool rlc BITS             the RLC text of the elements ('0'/'1',
//                                element 0 first)
#include "tests/testtools/jam_tools.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: jamtool crc FILE | aca stapl|jam1 HEX | rlc BITS\n");
    return 2;
}

int Crc(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "jamtool: cannot read %s\n", path);
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char *lineEnd = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    size_t crc = text.rfind("CRC ");
    if (crc != std::string::npos && (crc == 0 || text[crc - 1] == '\n'))
        text.erase(crc);
    std::ofstream out(path, std::ios::binary);
    out << jamtools::WithCrc(text, lineEnd);
    return out ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "crc") == 0)
        return Crc(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "aca") == 0) {
        std::string hex = argv[3];
        std::vector<int> bits;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            unsigned byte = unsigned(std::stoul(hex.substr(i, 2), nullptr, 16));
            for (int b = 0; b < 8; ++b)
                bits.push_back((byte >> b) & 1);
        }
        std::printf("%s\n", jamtools::AcaOfBits(bits, std::strcmp(argv[2], "stapl") == 0).c_str());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "rlc") == 0) {
        std::vector<int> bits;
        for (const char *p = argv[2]; *p != '\0'; ++p)
            bits.push_back(*p == '1');
        std::printf("%s\n", jamtools::RlcText(bits).c_str());
        return 0;
    }
    return Usage();
}
