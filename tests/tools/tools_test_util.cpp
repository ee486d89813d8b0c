/*
 * Makes test inputs and wraps files, shell commands and the gzip codec for the tool tests. The
 * seeded generators build a buffer that depends only on size and seed, so a failing case can be
 * repeated. The gzip helpers run the codec between a memory source and a vector sink, so no file
 * is touched.
 */
#include "tests/tools/tools_test_util.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "tools/unzip.h"
#include "tools/zip.h"

Bytes RandomBytes(size_t size, uint32_t seed)
{
    // The C++ standard fixes the mt19937 sequence, so a seed gives the same bytes with every
    // library; the pinned checksums in pack_test.cpp rely on that.
    std::mt19937 rng(seed);
    Bytes b(size);
    for (auto &x : b)
        x = uint8_t(rng());
    return b;
}

Bytes UniqueTrigramBytes(size_t size)
{
    // A 24-bit shift register of maximal period: after three bytes the state is exactly the last
    // three bytes put out, so no trigram returns within 2^24 - 1 positions. The start must not be
    // 0, which would yield zeros forever. From 1 the output begins 00 00 87.
    uint32_t state = 1;
    Bytes b(size);
    for (auto &x : b) {
        unsigned v = 0;
        for (int i = 0; i < 8; i++) {
            // x^24 + x^23 + x^22 + x^17 + 1
            unsigned bit = (state >> 23 ^ state >> 22 ^ state >> 21 ^ state >> 16) & 1;
            state = ((state << 1) | bit) & 0xFFFFFF;
            v = v << 1 | bit;
        }
        x = uint8_t(v);
    }
    return b;
}

Bytes TextBytes(size_t size, uint32_t seed)
{
    static const char *const words[] = {"the ", "window ", "script ", "module ", "link ", "error ",
                                        "value ", "of ", "and ", "file ", "\n", "address ", "0x1F "};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < size) {
        const char *w = words[rng() % (sizeof words / sizeof words[0])];
        b.insert(b.end(), w, w + std::char_traits<char>::length(w));
    }
    // Cuts the last word where it runs past the size.
    b.resize(size);
    return b;
}

Bytes ProgramLikeBytes(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b;
    // The longest step adds 302 bytes, so the buffer never reallocates while it grows.
    b.reserve(size + 512);
    while (b.size() < size) {
        unsigned kind = rng() % 8;
        // With 16 bytes or fewer there is too little to copy, and kinds 0 to 4 fall through to the
        // literals.
        if (kind < 5 && b.size() > 16) {
            // Near copies are frequent, far ones (up to beyond the window) rare.
            size_t reach = std::min<size_t>(b.size(), kind < 3 ? 2048 : 40000);
            size_t from = b.size() - 1 - rng() % reach;
            size_t length = 3 + rng() % (kind == 0 ? 300 : 24);
            // The copy may overlap its own output: starting at the last byte, it repeats that byte
            // length times.
            for (size_t i = 0; i < length; i++)
                b.push_back(b[from + i]);
            // The mask is 1 to 255, never 0, so the chosen byte really changes.
            if (rng() % 4 == 0)
                b[b.size() - 1 - rng() % length] ^= uint8_t(1 + rng() % 255);
        } else if (kind == 5) {
            b.insert(b.end(), 2 + rng() % 40, uint8_t(rng() % 3 == 0 ? 0 : rng()));
        } else {
            for (unsigned i = 1 + rng() % 12; i != 0; i--)
                b.push_back(uint8_t(rng() % 5 == 0 ? rng() : rng() % 16 + 0x40));
        }
    }
    b.resize(size);
    return b;
}

Bytes ToBytes(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

ScratchDir::ScratchDir()
{
    std::string base = std::filesystem::temp_directory_path().string() + "/kv7-tools-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, zero-terminated copy.
    std::vector<char> name(base.begin(), base.end());
    name.push_back(0);
    if (mkdtemp(name.data()) == nullptr)
        std::abort();
    path = name.data();
}

ScratchDir::~ScratchDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void WriteFile(const std::string &path, const Bytes &data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
}

Bytes ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int RunShell(const std::string &command)
{
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes RunCapture(const std::string &command)
{
    Bytes out;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    pclose(pipe);
    return out;
}

Bytes Gzip(const Bytes &input, int level)
{
    CodecMemorySource source{.data = input};
    CodecVectorSink sink;
    CodecSource src = source.Source();
    CodecSink dst = sink.Sink();
    // The return value has no room for a status, so a failed compression ends the whole test
    // program.
    if (ZIP_Compress(src, dst, level, nullptr, input.size()) != CODEC_OK)
        std::abort();
    return sink.bytes;
}

int Gunzip(const Bytes &input, Bytes &output, size_t piece)
{
    CodecMemorySource source{.data = input, .piece = piece};
    CodecVectorSink sink;
    int result = UNZIP_Decode(source.Source(), sink.Sink());
    // The output is replaced on failure too, so the result has to be checked first.
    output = std::move(sink.bytes);
    return result;
}
