// The packed-file encoder and decoder. The encoder finds the entry of
// (current string, next byte) in a table indexed by the current string's
// code and the byte: entries are made only when no entry of that string
// exists, so every string of up to 28 bytes has one entry and the codes are
// the ones a search by string contents gives. 29-byte strings are never
// looked up (they are always emitted as 28 bytes and one) but still make
// entries, as the decoder does.
#include "tools/pack.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// Codes on their way out, least significant bit first.
struct CodeBits {
    uint64_t bits;
    unsigned count;

    // Without a branch on whether a word is full (it is every third or
    // fourth code, an irregular pattern): the word is stored every time
    // and the position moves on only when it is whole. The output areas
    // have the room for the one word past the end.
    void Put(unsigned code, unsigned width, uint8_t *&out)
    {
        bits |= uint64_t(code) << count;
        count += width;
        CODEC_PutLe32(out, uint32_t(bits));
        const unsigned words = count >> 5;
        out += words * 4;
        bits >>= words * 32;
        count &= 31;
    }

    // Writes the whole bytes; fewer than 8 bits stay.
    void Bytes(uint8_t *&out)
    {
        while (count >= 8) {
            *out++ = uint8_t(bits);
            bits >>= 8;
            count -= 8;
        }
    }
};

constexpr unsigned kWidenCode = 256;
constexpr unsigned kResetCode = 257;
constexpr unsigned kFirstEntry = 258;
constexpr unsigned kTableSize = 1024;
constexpr unsigned kLongestEmitted = 28;
constexpr unsigned kNoEntry = 0xFFFF;
constexpr uint32_t kNoKey = 0xFFFFFFFF;
// Strings up to this length are also kept whole by the decoder.
constexpr unsigned kCachedString = 32;

} // namespace

struct PackEncoder {
    unsigned code;        // code of the current string
    unsigned length;      // its length, 1 to 28
    unsigned nextCode;
    unsigned width;
    unsigned threshold;
    CodeBits pending;     // output bits not yet written, fewer than 8
    uint32_t entryKey[kTableSize];    // per entry made: code << 8 | byte, or kNoKey
    uint16_t child[kTableSize * 256]; // (string code, byte) -> entry, 0 = none
};

struct PackDecoder {
    unsigned width;
    const uint8_t *input;
    size_t inputLeft;
    uint64_t carry;        // bits of a code cut off at the end of the last input
    unsigned carryBits;
    unsigned previous;     // kNoEntry after the start and a reset
    unsigned nextFree;
    uint16_t prefix[kTableSize];
    uint16_t length[kTableSize]; // string length minus 1
    uint8_t first[kTableSize];
    uint8_t last[kTableSize];
    uint8_t string[kTableSize][kCachedString]; // the strings of up to 32 bytes
};

namespace {


void ResetEncoder(PackEncoder &e)
{
    for (unsigned n = kFirstEntry; n < e.nextCode; n++)
        if (e.entryKey[n] != kNoKey)
            e.child[e.entryKey[n]] = 0;
    e.nextCode = kFirstEntry;
    e.width = 9;
    e.threshold = 512;
}

void ResetDecoder(PackDecoder &d)
{
    d.width = 9;
    d.previous = kNoEntry;
    d.nextFree = kFirstEntry;
}

} // namespace

PackEncoder *PACK_BeginEncode(uint8_t first)
{
    auto *e = new (std::nothrow) PackEncoder;
    if (e == nullptr)
        return nullptr;
    std::memset(static_cast<void *>(e), 0, sizeof *e);
    e->nextCode = kFirstEntry;
    ResetEncoder(*e);
    e->code = first;
    e->length = 1;
    return e;
}

size_t PACK_EncodeChunk(PackEncoder *encoder, const uint8_t *input, uint8_t *output, size_t length)
{
    PackEncoder &e = *encoder;
    uint8_t *out = output;
    // The state the loop changes lives in locals: the output writes could
    // otherwise alias it.
    unsigned code = e.code;
    unsigned strLength = e.length;
    unsigned next = e.nextCode;
    unsigned width = e.width;
    unsigned threshold = e.threshold;
    CodeBits bits = e.pending;
    uint16_t *child = e.child;
    auto emit = [&](unsigned value) { bits.Put(value, width, out); };
    for (size_t i = 0; i < length; i++) {
        const uint8_t c = input[i];
        const unsigned key = code << 8 | c;
        const bool lookup = strLength < kLongestEmitted;
        if (lookup) {
            unsigned found = child[key];
            if (found != 0) {
                code = found;
                strLength++;
                continue;
            }
        }
        emit(code);
        const unsigned n = next++;
        e.entryKey[n] = lookup ? key : kNoKey;
        if (lookup)
            child[key] = uint16_t(n);
        if (next == kTableSize) {
            emit(kResetCode);
            e.nextCode = next;
            ResetEncoder(e);
            next = kFirstEntry;
            width = 9;
            threshold = 512;
        } else if (next == threshold) {
            threshold *= 2;
            emit(kWidenCode);
            width++;
        }
        code = c;
        strLength = 1;
    }
    e.code = code;
    e.length = strLength;
    e.nextCode = next;
    e.width = width;
    e.threshold = threshold;
    bits.Bytes(out);
    e.pending = bits;
    return size_t(out - output);
}

size_t PACK_EndEncode(PackEncoder *encoder, uint8_t *output)
{
    std::unique_ptr<PackEncoder> owner(encoder);
    uint8_t *out = output;
    CodeBits &bits = encoder->pending;
    bits.Put(encoder->code, encoder->width, out);
    bits.Bytes(out);
    if (bits.count != 0)
        *out++ = uint8_t(bits.bits);
    return size_t(out - output);
}

void PACK_AbandonEncode(PackEncoder *encoder)
{
    delete encoder;
}

PackDecoder *PACK_CreateDecoder()
{
    auto *d = new (std::nothrow) PackDecoder;
    if (d == nullptr)
        return nullptr;
    std::memset(static_cast<void *>(d), 0, sizeof *d);
    for (unsigned i = 0; i < kTableSize; i++) {
        d->prefix[i] = uint16_t(kNoEntry);
        d->first[i] = d->last[i] = d->string[i][0] = uint8_t(i);
    }
    ResetDecoder(*d);
    return d;
}

void PACK_FreeDecoder(PackDecoder *decoder)
{
    delete decoder;
}

bool PACK_DecoderHasInput(const PackDecoder *decoder)
{
    return decoder->inputLeft != 0;
}

long PACK_DecodeChunk(PackDecoder *decoder, const uint8_t *input, size_t length, uint8_t *output,
                      size_t limit)
{
    PackDecoder &d = *decoder;
    if (d.inputLeft == 0) {
        d.input = input;
        d.inputLeft = length;
    }
    size_t written = 0;
    // The bit reader lives in locals while the loop runs.
    uint64_t carry = d.carry;
    unsigned carryBits = d.carryBits;
    const uint8_t *in = d.input;
    size_t left = d.inputLeft;
    unsigned width = d.width;
    while (written <= limit) {
        // Complete the next code from the carried bits and the input.
        if (carryBits < width) {
            if (left >= 8) {
                uint64_t word;
                std::memcpy(&word, in, 8);
                unsigned take = (63 - carryBits) >> 3;
                carry |= (word & (~uint64_t(0) >> (64 - 8 * take))) << carryBits;
                in += take;
                left -= take;
                carryBits += 8 * take;
            } else {
                while (carryBits < width && left != 0) {
                    carry |= uint64_t(*in++) << carryBits;
                    carryBits += 8;
                    left--;
                }
                if (carryBits < width)
                    break;
            }
        }
        unsigned code = unsigned(carry) & ((1u << width) - 1);
        carry >>= width;
        carryBits -= width;

        if (code == kWidenCode) {
            if (++width > 10)
                return -1;
            continue;
        }
        if (code == kResetCode) {
            ResetDecoder(d);
            width = d.width;
            continue;
        }
        // A code may name the entry this very code makes, never a later one.
        const unsigned made = d.nextFree + (d.previous != kNoEntry ? 1 : 0);
        if (code >= 256 && code >= made)
            return -1;
        if (d.previous != kNoEntry) {
            if (d.nextFree >= kTableSize)
                return -1;
            const unsigned n = d.nextFree++;
            const unsigned p = d.previous;
            d.prefix[n] = uint16_t(p);
            d.length[n] = uint16_t(d.length[p] + 1);
            d.first[n] = d.first[p];
            d.last[n] = code == n ? d.first[p] : d.first[code];
            if (d.length[n] < kCachedString) {
                std::memcpy(d.string[n], d.string[p], kCachedString);
                d.string[n][d.length[n]] = d.last[n];
            }
        }
        const unsigned stringLength = d.length[code] + 1u;
        if (stringLength <= kCachedString) {
            // The output area holds the limit and the longest string, so
            // the whole cached string fits behind any string that may start.
            std::memcpy(output + written, d.string[code], kCachedString);
            written += stringLength;
            d.previous = code;
            continue;
        }
        uint8_t *p = output + written + stringLength;
        unsigned entry = code;
        for (unsigned steps = 0; entry != kNoEntry; steps++) {
            if (steps == stringLength)
                return -1;
            *--p = d.last[entry];
            entry = d.prefix[entry];
        }
        if (p != output + written)
            return -1;
        written += stringLength;
        d.previous = code;
    }
    d.carry = carry;
    d.carryBits = carryBits;
    d.input = in;
    d.inputLeft = left;
    d.width = width;
    return long(written);
}

int PACK_Pack(const CodecSource &source, const CodecSink &sink, uint32_t size,
              const CodecProgress *progress)
{
    uint8_t header[PACK_HEADER_SIZE];
    std::memcpy(header, PACK_MAGIC, 4);
    CODEC_PutLe32(header + 4, size);
    std::unique_ptr<uint8_t[]> input(new uint8_t[PACK_CHUNK_SIZE]);
    std::unique_ptr<uint8_t[]> output(new uint8_t[PACK_ENCODE_OUTPUT_SIZE]);
    long n = CODEC_ReadFull(source, input.get(), PACK_CHUNK_SIZE);
    if (n < 0)
        return CODEC_READ_FAILED;
    if (!sink.write(sink.context, header, sizeof header))
        return CODEC_WRITE_FAILED;
    if (n == 0)
        return CODEC_OK;
    PackEncoder *encoder = PACK_BeginEncode(input[0]);
    if (encoder == nullptr)
        throw std::bad_alloc();
    size_t offset = 1;
    uint64_t done = 0;
    for (;;) {
        size_t produced = PACK_EncodeChunk(encoder, input.get() + offset, output.get(), size_t(n) - offset);
        if (produced != 0 && !sink.write(sink.context, output.get(), produced)) {
            PACK_AbandonEncode(encoder);
            return CODEC_WRITE_FAILED;
        }
        done += uint64_t(n);
        if (CODEC_Break(progress, done, size)) {
            PACK_AbandonEncode(encoder);
            return CODEC_INTERRUPTED;
        }
        if (size_t(n) < PACK_CHUNK_SIZE)
            break;
        offset = 0;
        n = CODEC_ReadFull(source, input.get(), PACK_CHUNK_SIZE);
        if (n < 0) {
            PACK_AbandonEncode(encoder);
            return CODEC_READ_FAILED;
        }
    }
    size_t produced = PACK_EndEncode(encoder, output.get());
    return sink.write(sink.context, output.get(), produced) ? CODEC_OK : CODEC_WRITE_FAILED;
}

int PACK_Unpack(const CodecSource &source, const CodecSink &sink, const CodecProgress *progress)
{
    uint8_t header[PACK_HEADER_SIZE];
    long n = CODEC_ReadFull(source, header, sizeof header);
    if (n < 0)
        return CODEC_READ_FAILED;
    if (n < long(sizeof header) || std::memcmp(header, PACK_MAGIC, 4) != 0)
        return CODEC_FORMAT_ERROR;
    const uint32_t size = CODEC_GetLe32(header + 4);
    std::unique_ptr<PackDecoder, void (*)(PackDecoder *)> decoder(PACK_CreateDecoder(), PACK_FreeDecoder);
    if (!decoder)
        return CODEC_FORMAT_ERROR;
    std::unique_ptr<uint8_t[]> input(new uint8_t[PACK_CHUNK_SIZE]);
    std::unique_ptr<uint8_t[]> output(new uint8_t[PACK_CHUNK_SIZE + PACK_LONGEST_STRING]);
    uint64_t written = 0;
    do {
        n = CODEC_ReadFull(source, input.get(), PACK_CHUNK_SIZE);
        if (n < 0)
            return CODEC_READ_FAILED;
        do {
            long produced = PACK_DecodeChunk(decoder.get(), input.get(), size_t(n), output.get(),
                                             PACK_CHUNK_SIZE);
            if (produced < 0)
                return CODEC_FORMAT_ERROR;
            if (produced != 0 && !sink.write(sink.context, output.get(), size_t(produced)))
                return CODEC_WRITE_FAILED;
            written += uint64_t(produced);
        } while (PACK_DecoderHasInput(decoder.get()));
        if (CODEC_Break(progress, written, size))
            return CODEC_INTERRUPTED;
    } while (size_t(n) == PACK_CHUNK_SIZE);
    return uint32_t(written) == size ? CODEC_OK : CODEC_FORMAT_ERROR;
}
