// The shared pieces of the codec engines: memory sources and sinks, full
// reads, and the CRC-32 of RFC 1952 (reflected polynomial 0xEDB88320),
// computed eight bytes at a time through eight derived tables.
#include "tools/codec.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

// t[0] advances the CRC by one byte; t[k][n] is the effect of byte n followed by k zero bytes.
constexpr CrcTables MakeCrcTables()
{
    CrcTables t{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    // Needs t[0] complete, since the lookup may hit any of its entries.
    for (uint32_t n = 0; n < 256; n++)
        for (int k = 1; k < 8; k++)
            t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
}

constexpr CrcTables kCrc = MakeCrcTables();

long MemoryRead(void *context, uint8_t *data, size_t size)
{
    auto *m = static_cast<CodecMemorySource *>(context);
    size_t n = std::min(size, m->data.size() - m->position);
    if (m->piece != 0)
        n = std::min(n, m->piece);
    // An empty span may have a null data pointer, which memcpy must not get.
    if (n != 0)
        std::memcpy(data, m->data.data() + m->position, n);
    m->position += n;
    return long(n);
}

bool VectorWrite(void *context, const uint8_t *data, size_t size)
{
    auto *v = static_cast<CodecVectorSink *>(context);
    // Tested before the insert, so a refused write leaves the vector unchanged: with limit 10 and
    // 8 bytes held, 2 more fit and 3 fail.
    if (v->limit != 0 && v->bytes.size() + size > v->limit)
        return false;
    v->bytes.insert(v->bytes.end(), data, data + size);
    return true;
}

} // namespace

CodecSource CodecMemorySource::Source()
{
    // The source points at this object, which must stay in place while it is used. Reading
    // continues from `position`, even through a second Source().
    return CodecSource{.read = MemoryRead, .context = this};
}

CodecSink CodecVectorSink::Sink()
{
    return CodecSink{.write = VectorWrite, .context = this};
}

long CODEC_ReadFull(const CodecSource &source, uint8_t *data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        long n = source.read(source.context, data + done, size - done);
        // Bytes already read stay in data, but their count is lost.
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += size_t(n);
    }
    return long(done);
}

bool CODEC_Break(const CodecProgress *progress, uint64_t done, uint64_t total)
{
    return progress != nullptr && progress->step != nullptr &&
           progress->step(progress->context, done, total);
}

uint32_t CODEC_Crc32(uint32_t crc, const uint8_t *data, size_t size)
{
    // Undoes the final inversion of the previous call, so a result can be passed back in to
    // continue with the next piece.
    uint32_t c = ~crc;
    while (size >= 8) {
        // The running CRC mixes into the first four bytes only. data[0] has seven bytes after it
        // and so uses table 7, data[7] uses table 0.
        uint32_t lo = c ^ CODEC_GetLe32(data);
        uint32_t hi = CODEC_GetLe32(data + 4);
        c = kCrc[7][lo & 0xFF] ^ kCrc[6][(lo >> 8) & 0xFF] ^ kCrc[5][(lo >> 16) & 0xFF] ^
            kCrc[4][lo >> 24] ^ kCrc[3][hi & 0xFF] ^ kCrc[2][(hi >> 8) & 0xFF] ^
            kCrc[1][(hi >> 16) & 0xFF] ^ kCrc[0][hi >> 24];
        data += 8;
        size -= 8;
    }
    while (size-- != 0)
        c = kCrc[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
    return ~c;
}
