// The packet exchange of the link: the settings and transport tables, one
// routine through which every request goes (lock, optional word-run
// compression, Transfer, unlock), the compression format itself and the
// link core's side of streams.
#include "link/qbx.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

LinkSettings QBX_Settings;
int32_t QBX_CurrentDeviceNumber = -1;
void (*QBX_DiagWrite)(const char *line) = nullptr;

namespace {

std::array<const LinkInterface *, size_t(LinkTransport::Count)> transports{};

// The link core's stream state: at most one stream at a time.
struct StreamState {
    int currentStream = 0;
    bool active = false;
    std::optional<LinkStream> saved; // prepared, waiting for its request's answer
    uint32_t remaining = 0;
};
StreamState streams;

void MarkInactiveAndUnlock(const LinkInterface *link)
{
    streams.active = false;
    if (link && link->unlock)
        link->unlock();
}

// The status goes into the request block as well as the result, since callers such as
// QBX_StreamRequest look only at the status byte.
int32_t Failure(uint8_t *request)
{
    request[MODRAIL_OFF_STATUS] = MODRAIL_STATUS_FAILURE;
    return QBX_RESULT_FAILURE;
}

} // namespace

void QBX_ResetLink()
{
    QBX_Settings = LinkSettings{};
    transports.fill(nullptr);
    streams = StreamState{};
    QBX_CurrentDeviceNumber = -1;
    QBX_DiagWrite = nullptr;
}

void QBX_InstallTransport(LinkTransport transport, const LinkInterface *table)
{
    transports[size_t(transport)] = table;
}

const LinkInterface *QBX_CurrentInterface()
{
    return transports[size_t(QBX_Settings.transport)];
}

bool QBX_IsParallelLink()
{
    int32_t kind = QBX_Settings.adapterKind;
    return kind == 1 || kind == 2 || kind == 3 || kind == 5;
}

// ---- Word-run compression --------------------------------------------------
//
//   header H, bit 31 clear: H + 1 literal words follow
//   header H, bit 31 set:   (H & 0x7FFF) + 1 literal words follow, then the
//                           last one is repeated ((H >> 16) & 0x7FFF) + 1 times

namespace {

constexpr uint32_t RUN_FLAG = 0x80000000u;
// Both 15-bit fields store the count less one, so 1 to 32768 fit and zero cannot be expressed.
constexpr uint32_t FIELD_MAX = 0x8000; // literals or repeats one header can count

// Writes blocks whose header comes before its literals although the count is known only at the
// end. The first literal reserves four bytes at headerAt, and closing the block fills them in.
struct WordWriter {
    uint8_t *out;
    size_t bytes = 0;
    size_t headerAt = 0;
    uint32_t literals = 0;

    void Put(uint32_t word)
    {
        MODRAIL_Put32(out + bytes, word);
        bytes += 4;
    }
    void Literal(uint32_t word)
    {
        if (literals == 0) {
            headerAt = bytes;
            bytes += 4;
        }
        Put(word);
        ++literals;
    }
    // Needs at least one literal and one repeat, as both counts are stored less one. Four equal
    // words become one literal and 3 repeats: header 0x80020000 and the word, 8 bytes for 16.
    void CloseRun(uint32_t repeats)
    {
        MODRAIL_Put32(out + headerAt, RUN_FLAG | ((repeats - 1) << 16) | (literals - 1));
        literals = 0;
    }
    void CloseLiterals()
    {
        if (literals)
            MODRAIL_Put32(out + headerAt, literals - 1);
        literals = 0;
    }
};

} // namespace

// The length is rounded up to whole words: 18 bytes are packed as 5 words, so the input must be
// readable for up to three bytes past byteCount.
size_t QBX_CompressWords(uint8_t *output, const uint8_t *input, int32_t byteCount)
{
    if (byteCount < 1)
        return 0;
    size_t words = (size_t(byteCount) + 3) / 4;
    WordWriter writer{.out = output};
    // The complement cannot equal the first word, so that word is written as a literal and a run
    // has something to repeat.
    uint32_t previous = ~MODRAIL_Get32(input);
    uint32_t repeats = 0;
    for (size_t i = 0; i < words; ++i) {
        uint32_t w = MODRAIL_Get32(input + 4 * i);
        if (w == previous && repeats + 1 < FIELD_MAX) {
            ++repeats;
            continue;
        }
        // A run ends the block and the next literal needs a new header, so a single repeat saves
        // nothing here and goes out as a literal.
        if (repeats >= 2) {
            writer.CloseRun(repeats);
        } else if (repeats == 1) {
            writer.Literal(previous);
        }
        repeats = 0;
        // Comes after the pending repeat, which may have raised the count from 32767 to 32768, the
        // most a run header can hold.
        if (writer.literals + 1 >= FIELD_MAX) // keep the count inside one header field
            writer.CloseLiterals();
        writer.Literal(w);
        previous = w;
    }
    if (repeats)
        writer.CloseRun(repeats);
    else
        writer.CloseLiterals();
    return writer.bytes;
}

int32_t QBX_DecompressWords(std::span<uint8_t> output, std::span<const uint8_t> input)
{
    size_t in = 0, out = 0;
    auto room = [&](size_t words) { return out + 4 * words <= output.size(); };
    while (in + 4 <= input.size()) {
        uint32_t header = MODRAIL_Get32(input.data() + in);
        in += 4;
        bool run = header & RUN_FLAG;
        size_t literals = run ? (header & 0x7FFF) + 1 : size_t(header) + 1;
        size_t repeats = run ? ((header >> 16) & 0x7FFF) + 1 : 0;
        // The literal count is compared in words, by division, before room multiplies it, so a
        // huge count from a header is refused without overflowing.
        if (literals > (input.size() - in) / 4 || !room(literals))
            return -1;
        std::memcpy(output.data() + out, input.data() + in, 4 * literals);
        in += 4 * literals;
        out += 4 * literals;
        if (!room(repeats))
            return -1;
        // Each pass copies the four bytes just written; a run has at least one literal, so they
        // exist.
        for (size_t r = 0; r < repeats; ++r, out += 4)
            std::memcpy(output.data() + out, output.data() + out - 4, 4);
    }
    return in == input.size() ? int32_t(out) : -1;
}

// ---- The exchange ------------------------------------------------------------

int32_t QBX_SendPacket(int stream, uint8_t *request, uint32_t lengthWord, uint32_t selector)
{
    const LinkInterface *link = QBX_CurrentInterface();
    streams.currentStream = stream;
    // A running stream holds the transport's lock, so it is polled to its end before the lock is
    // taken for this request. The loop ends when the last packet is released or a poll fails.
    while (streams.active) {
        if (!link)
            return Failure(request);
        int32_t polled = link->streamPoll ? link->streamPoll() : -1;
        if (polled < 0 && streams.active)
            MarkInactiveAndUnlock(link);
    }
    if (!link || !link->transfer)
        return Failure(request);
    if (link->lock && link->lock(QBX_Settings.lockTimeout) != 0)
        return Failure(request);

    // The request's own mark, whatever the answer writes over byte 6.
    bool keepLocked = request[6] & MODRAIL_KEEP_LOCKED;
    int32_t length = int32_t(lengthWord & 0xFFFF);
    int32_t maxReply = int32_t(lengthWord >> 16);
    int32_t result;
    if (QBX_Settings.tableLink && QBX_Settings.compression != 0) {
        // One static work area serves all calls, so compressed exchanges must not overlap.
        static std::array<uint8_t, MODRAIL_BLOCK_SIZE + 8> work;
        size_t packed = QBX_CompressWords(work.data(), request, length);
        if (QBX_DiagWrite) {
            char line[96];
            std::snprintf(line, sizeof line, "send:: cmd: %02x, len: %d(%d), maxreturn: %d\n",
                          request[MODRAIL_OFF_CODE], length, int(packed), maxReply);
            QBX_DiagWrite(line);
        }
        int32_t answer = link->transfer(MODRAIL_CHANNEL_COMPRESSED, selector, stream, work.data(),
                                        int32_t(packed), maxReply);
        if (answer < 0 || size_t(answer) > work.size())
            answer = -1;
        // The answer may fill a whole MODRAIL_BLOCK_SIZE whatever length was sent, so on this path
        // the caller's request buffer must be that large.
        result = answer < 0 ? -1
                            : QBX_DecompressWords(std::span<uint8_t>(request, MODRAIL_BLOCK_SIZE),
                                                  std::span<const uint8_t>(work.data(), size_t(answer)));
        if (result < 0) { // an answer that does not fit the block is refused
            if (link->unlock)
                link->unlock();
            return Failure(request);
        }
    } else {
        result = link->transfer(MODRAIL_CHANNEL_REQUEST, selector, stream, request, length, maxReply);
    }

    // Returns with the lock held and leaves a prepared stream waiting for a later request without
    // the mark.
    if (keepLocked)
        return result;
    if (streams.saved) {
        // The slot is emptied first, so a prepared stream is started or refused once. Success
        // starts it and keeps the lock; otherwise the callback gets a null packet and the lock is
        // given back below.
        LinkStream saved = *streams.saved;
        streams.saved.reset();
        if (request[MODRAIL_OFF_STATUS] == MODRAIL_STATUS_DONE) {
            if (link->streamControl)
                link->streamControl(&saved);
            streams.active = true;
            streams.remaining = saved.packetCount;
            return result; // the stream holds the lock now
        }
        if (saved.callback)
            saved.callback(nullptr, 0);
        streams.active = false;
    }
    if (link->unlock && link->unlock() != 0)
        return Failure(request);
    QBX_CurrentDeviceNumber = -1;
    return result;
}

// ---- Streams -------------------------------------------------------------

void QBX_StreamBegin(LinkStream *descriptor)
{
    // A descriptor is announced to the transport with pending 1 and a copy with pending 0 is
    // saved, which QBX_SendPacket passes on when the answer is good. A null descriptor stops a
    // running stream and unlocks.
    const LinkInterface *link = QBX_CurrentInterface();
    bool wasActive = streams.active;
    streams.saved.reset();
    streams.active = false;
    if (descriptor && link && link->streamControl) {
        descriptor->pending = 1;
        link->streamControl(descriptor);
        LinkStream copy = *descriptor;
        copy.pending = 0;
        streams.saved = copy;
    } else if (!descriptor && wasActive && link) {
        if (link->streamControl)
            link->streamControl(nullptr);
        if (link->unlock)
            link->unlock();
    }
}

// Zero means streams cannot be used; a link other than Ethernet needs usbKind 2 or more.
int32_t QBX_StreamCapacity(int32_t n)
{
    const LinkInterface *link = QBX_CurrentInterface();
    const LinkSettings &s = QBX_Settings;
    if (!s.tableLink || s.noWarp || !link || !link->streamCapacity)
        return 0;
    if (s.usbKind < 2 && s.transport != LinkTransport::Ethernet)
        return 0;
    return link->streamCapacity(n);
}

namespace {

int32_t PollOnce()
{
    const LinkInterface *link = QBX_CurrentInterface();
    int32_t result = link && link->streamPoll ? link->streamPoll() : -1;
    // A poll may turn negative after the callback released the last packet; testing active then
    // avoids a second unlock.
    if (result < 0 && streams.active)
        MarkInactiveAndUnlock(link);
    return result;
}

} // namespace

int32_t QBX_StreamPollN(int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        if (PollOnce() == -1)
            return -1;
    return 1;
}

int32_t QBX_StreamPollUntil(int32_t n)
{
    int32_t result = 1;
    for (int32_t i = 0; i < n; ++i) {
        result = PollOnce();
        if (result < 0)
            break;
    }
    return result;
}

int32_t QBX_StreamRelease(const uint8_t *data, int32_t)
{
    if (!data)
        return 0;
    if (streams.remaining > 0)
        --streams.remaining;
    // The count can already be zero here; wasActive makes sure the stop and unlock are done once.
    if (streams.remaining == 0) {
        streams.saved.reset();
        bool wasActive = streams.active;
        streams.active = false;
        const LinkInterface *link = QBX_CurrentInterface();
        if (wasActive && link) {
            if (link->streamControl)
                link->streamControl(nullptr);
            if (link->unlock)
                link->unlock();
        }
    }
    return 1;
}

bool QBX_StreamActive()
{
    return streams.active;
}

// Reflected CRC-32 starting from all ones but without the usual final inversion: "123456789" gives
// 0x340BC6D9, not 0xCBF43926, and empty data gives 0xFFFFFFFF.
uint32_t MODRAIL_Crc32(const uint8_t *data, size_t length)
{
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}
