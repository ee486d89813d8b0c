// The packed-file encoder and decoder. The encoder finds the entry of
// (current string, next byte) in a table indexed by the current string's
// code and the byte: entries are made only when no entry of that string
// exists, so every string of up to 28 bytes has one entry and the codes are
// the ones a search by string contents gives. 29-byte strings are never
// looked up (they are always emitted as 28 bytes and one) but still make
// entries, as the decoder does.
#include "tools/pack.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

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
    e.threshold = 512;
}

void ResetDecoder(PackDecoder &d)
{
    d.width = 9;
    d.previous = kNoEntry;
    d.nextFree = kFirstEntry;
}

// A parse that starts afresh at `first`: an empty dictionary, 9 bits and
// no output bits carried.
void StartEncoder(PackEncoder &e, uint8_t first)
{
    ResetEncoder(e);
    e.width = 9;
    e.pending = {};
    e.code = first;
    e.length = 1;
}

} // namespace

PackEncoder *PACK_BeginEncode(uint8_t first)
{
    auto *e = new (std::nothrow) PackEncoder;
    if (e == nullptr)
        return nullptr;
    std::memset(static_cast<void *>(e), 0, sizeof *e);
    e->nextCode = kFirstEntry;
    StartEncoder(*e, first);
    return e;
}

namespace {

// Codes one Parse call can add beyond one per input byte: a width and a
// reset code.
constexpr size_t kParseExtraCodes = 2;

// Parses `length` bytes from the encoder's state and appends the codes, the
// width and reset codes among them, to codes[count...] (room for length +
// kParseExtraCodes). Stops after the byte that follows a reset (which
// starts the first string of the new dictionary) or at the end: the bytes
// taken; `reset` tells which.
size_t Parse(PackEncoder &e, const uint8_t *input, size_t length, uint16_t *codes, size_t &count, bool &reset)
{
    // The state the loop changes lives in locals: the code stores could
    // otherwise alias it.
    unsigned code = e.code;
    unsigned strLength = e.length;
    unsigned next = e.nextCode;
    unsigned threshold = e.threshold;
    uint16_t *child = e.child;
    uint16_t *out = codes + count;
    reset = false;
    size_t i = 0;
    while (i < length) {
        const uint8_t c = input[i++];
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
        *out++ = uint16_t(code);
        const unsigned n = next++;
        e.entryKey[n] = lookup ? key : kNoKey;
        if (lookup)
            child[key] = uint16_t(n);
        code = c;
        strLength = 1;
        if (next == threshold) {
            if (next == kTableSize) {
                *out++ = uint16_t(kResetCode);
                e.nextCode = next;
                ResetEncoder(e);
                next = kFirstEntry;
                threshold = e.threshold;
                reset = true;
                break;
            }
            threshold *= 2;
            *out++ = uint16_t(kWidenCode);
        }
    }
    e.code = code;
    e.length = strLength;
    e.nextCode = next;
    e.threshold = threshold;
    count = size_t(out - codes);
    return i;
}

// Packs codes into bytes with the width rules of the format (256 widens
// after itself, 257 starts 9 bits again): the complete bytes written to
// `out`, which holds 2 * count + 8; fewer than 8 bits stay in `bits`.
size_t PackCodes(CodeBits &bits, unsigned &width, const uint16_t *codes, size_t count, uint8_t *out)
{
    uint8_t *at = out;
    for (size_t n = 0; n < count; n++) {
        const unsigned code = codes[n];
        bits.Put(code, width, at);
        if (code == kWidenCode)
            width++;
        else if (code == kResetCode)
            width = 9;
    }
    bits.Bytes(at);
    return size_t(at - out);
}

} // namespace

size_t PACK_EncodeChunk(PackEncoder *encoder, const uint8_t *input, uint8_t *output, size_t length)
{
    PackEncoder &e = *encoder;
    uint16_t codes[PACK_CHUNK_SIZE + kParseExtraCodes];
    size_t written = 0;
    size_t done = 0;
    while (done < length) {
        size_t count = 0;
        bool reset = false;
        done += Parse(e, input + done, std::min(length - done, PACK_CHUNK_SIZE), codes, count, reset);
        written += PackCodes(e.pending, e.width, codes, count, output + written);
    }
    return written;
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

namespace {

// Appends the bits from..to of `source` (least significant bit first; 8
// bytes readable past the last one) behind `bits`: the complete bytes
// written to `out`, which holds (to - from) / 8 + 8.
size_t AppendBits(CodeBits &bits, const uint8_t *source, uint64_t from, uint64_t to, uint8_t *out)
{
    uint8_t *at = out;
    while (from < to) {
        const unsigned take = to - from < 32 ? unsigned(to - from) : 32u;
        uint64_t word;
        std::memcpy(&word, source + (from >> 3), 8);
        word = (word >> (from & 7)) & ((uint64_t(1) << take) - 1);
        bits.Put(unsigned(word), take, at);
        from += take;
    }
    bits.Bytes(at);
    return size_t(at - out);
}

// Where a parse resets: the offset in its segment of the byte that starts
// the first string after the reset, and the bits of its output before that
// string (the reset code's included).
struct ResetMark {
    size_t offset;
    uint64_t bit;
};

// A slice of the input and a parse of it that starts afresh at its first
// byte, as if a reset stood there, run on a thread of its own and packed
// into bits there. Two parses that reset at the same byte go on alike from
// there, and a parse begun anywhere soon resets where the real one does
// (within a few hundred kilobytes on program data): the real parse follows
// its own codes into a segment only up to the first reset it shares with
// the segment's parse and takes that parse's bits and end state from
// there. Segments are used again for later slices.
struct Segment {
    std::unique_ptr<uint8_t[]> input;
    size_t length = 0;
    PackEncoder *parse = nullptr;
    std::unique_ptr<uint8_t[]> packed; // the parse's bits, 8 bytes to spare
    uint64_t bits = 0;                 // their count
    unsigned width = 9;                // the code width at the end
    std::vector<ResetMark> resets;
    std::thread worker;

    explicit Segment(size_t size)
        : input(new uint8_t[size]), packed(new uint8_t[PackedRoom(size)])
    {
        resets.reserve(size / kResetDistance + 2);
    }
    ~Segment()
    {
        if (worker.joinable())
            worker.join();
        delete parse;
    }
    Segment(const Segment &) = delete;
    Segment &operator=(const Segment &) = delete;

    // Output bytes of `bytes` input bytes: 10 bits a code at most, one code
    // a byte and a width and reset code in each dictionary's 766 codes.
    static size_t PackedRoom(size_t bytes) { return 2 * (bytes + kParseExtraCodes * (bytes / kResetDistance + 2)) + 16; }

    void Run(const std::atomic<bool> &stop)
    {
        uint16_t codes[PACK_CHUNK_SIZE + kParseExtraCodes];
        CodeBits pending{};
        width = 9;
        uint8_t *out = packed.get();
        resets.clear();
        resets.push_back({0, 0});
        size_t done = 1;
        while (done < length && !stop.load(std::memory_order_relaxed)) {
            size_t count = 0;
            bool reset = false;
            done += Parse(*parse, input.get() + done, std::min(length - done, PACK_CHUNK_SIZE), codes, count, reset);
            out += PackCodes(pending, width, codes, count, out);
            if (reset)
                resets.push_back({done - 1, uint64_t(out - packed.get()) * 8 + pending.count});
        }
        bits = uint64_t(out - packed.get()) * 8 + pending.count;
        *out = uint8_t(pending.bits);
    }

    static constexpr size_t kResetDistance = kTableSize - kFirstEntry;
};

// Ends the workers of the segments still on their way when PACK stops early.
struct StopGuard {
    std::atomic<bool> &stop;
    ~StopGuard() { stop.store(true); }
};

} // namespace

int PACK_Pack(const CodecSource &source, const CodecSink &sink, uint32_t size,
              const CodecProgress *progress, size_t segmentSize, bool parallel)
{
    uint8_t header[PACK_HEADER_SIZE];
    std::memcpy(header, PACK_MAGIC, 4);
    CODEC_PutLe32(header + 4, size);

    // Declared before the segments: their destructors join the workers,
    // which must see the stop first.
    std::atomic<bool> stop{false};
    std::deque<std::unique_ptr<Segment>> flight;
    std::vector<std::unique_ptr<Segment>> spare;
    StopGuard stopGuard{stop};
    bool end = false;
    // Reads segments and starts their parses until PACK_PARSE_THREADS are
    // on their way; false on a read error.
    bool started = false;
    auto fill = [&]() {
        while (!end && flight.size() < (parallel ? PACK_PARSE_THREADS : 1)) {
            std::unique_ptr<Segment> segment;
            if (spare.empty()) {
                segment = std::make_unique<Segment>(segmentSize);
            } else {
                segment = std::move(spare.back());
                spare.pop_back();
            }
            long n = CODEC_ReadFull(source, segment->input.get(), segmentSize);
            if (n < 0)
                return false;
            if (size_t(n) < segmentSize)
                end = true;
            if (n == 0)
                break;
            segment->length = size_t(n);
            if (segment->parse == nullptr) {
                segment->parse = PACK_BeginEncode(segment->input[0]);
                if (segment->parse == nullptr)
                    throw std::bad_alloc();
            } else {
                StartEncoder(*segment->parse, segment->input[0]);
            }
            Segment *s = segment.get();
            if (!parallel) {
                // The first segment's parse is the real one; later ones
                // are left to the real parse alone.
                if (started)
                    s->resets.clear();
                else
                    s->Run(stop);
            } else {
                try {
                    s->worker = std::thread([s, &stop] { s->Run(stop); });
                } catch (const std::system_error &) {
                    s->Run(stop); // no thread to be had: parse it here
                }
            }
            started = true;
            flight.push_back(std::move(segment));
        }
        return true;
    };
    if (!fill())
        return CODEC_READ_FAILED;
    if (!sink.write(sink.context, header, sizeof header))
        return CODEC_WRITE_FAILED;
    if (flight.empty())
        return CODEC_OK;

    // The real parse and the bits on their way out.
    std::unique_ptr<PackEncoder, void (*)(PackEncoder *)> real(nullptr, PACK_AbandonEncode);
    std::unique_ptr<uint8_t[]> output(new uint8_t[Segment::PackedRoom(segmentSize)]);
    uint16_t codes[PACK_CHUNK_SIZE + kParseExtraCodes];
    CodeBits bits{};
    unsigned width = 9;
    uint64_t done = 0;
    auto write = [&](size_t produced) { return produced == 0 || sink.write(sink.context, output.get(), produced); };
    while (!flight.empty()) {
        Segment &s = *flight.front();
        if (s.worker.joinable())
            s.worker.join();
        // The segment's bits from this reset on, if the real parse meets it.
        const ResetMark *shared = nullptr;
        size_t produced = 0;
        if (!real) {
            shared = &s.resets[0]; // the first segment's parse is the real one
        } else {
            size_t taken = 0;
            size_t mark = 0;
            while (taken < s.length && shared == nullptr) {
                size_t count = 0;
                bool reset = false;
                taken += Parse(*real, s.input.get() + taken, std::min(s.length - taken, PACK_CHUNK_SIZE), codes,
                               count, reset);
                produced += PackCodes(bits, width, codes, count, output.get() + produced);
                if (!reset)
                    continue;
                while (mark < s.resets.size() && s.resets[mark].offset < taken - 1)
                    mark++;
                if (mark < s.resets.size() && s.resets[mark].offset == taken - 1)
                    shared = &s.resets[mark];
            }
        }
        if (shared != nullptr) {
            if (!write(produced))
                return CODEC_WRITE_FAILED;
            produced = AppendBits(bits, s.packed.get(), shared->bit, s.bits, output.get());
            width = s.width;
            // The segment's parse is the real one from here; the old real
            // one goes with the segment.
            PackEncoder *adopted = s.parse;
            s.parse = real.release();
            real.reset(adopted);
        }
        if (!write(produced))
            return CODEC_WRITE_FAILED;
        done += s.length;
        spare.push_back(std::move(flight.front()));
        flight.pop_front();
        if (CODEC_Break(progress, done, size))
            return CODEC_INTERRUPTED;
        if (!fill())
            return CODEC_READ_FAILED;
    }
    // The real parse's last code, behind the bits it carries.
    real->pending = bits;
    real->width = width;
    uint8_t last[8];
    const size_t produced = PACK_EndEncode(real.release(), last);
    return sink.write(sink.context, last, produced) ? CODEC_OK : CODEC_WRITE_FAILED;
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
