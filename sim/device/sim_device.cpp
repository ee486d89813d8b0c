// The device core of kv7sim: the boot commands, the system requests and the
// stream requests, each a row of a table, and the unit state they change.
#include "sim/device/sim_device.h"
#include "sim/device/sim_write_test.h"
#include "sim/device/sim_service_boot.h"

#include "link/qbx.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using Handler = SimBytes (SimDevice::*)(std::span<const uint8_t>);

// A handler gets just the payload here, not the command code, so a handler shared by several
// commands could not tell them apart.
struct BootRow {
    uint8_t command;
    Handler handler;
};

// Boot commands (channel 1). Commands without a row are answered empty.
const BootRow kBootCommands[] = {
    {MODRAIL_BOOT_SYNC, &SimDevice::Sync},
    {MODRAIL_BOOT_RECORD, &SimDevice::BootRecord},
    {MODRAIL_BOOT_START, &SimDevice::Start},
    {MODRAIL_BOOT_INTERFACE_INFO, &SimDevice::InterfaceInfo},
    {MODRAIL_BOOT_NETWORK, &SimDevice::NetworkRecord},
    {MODRAIL_BOOT_WRITE_NETWORK, &SimDevice::WriteNetwork},
    {MODRAIL_BOOT_INSTANCES, &SimDevice::Instances},
    {MODRAIL_BOOT_LOGIC, &SimDevice::Logic},
    {MODRAIL_BOOT_CAPABILITIES, &SimDevice::Capabilities},
    {MODRAIL_BOOT_DEVICE_INFO, &SimDevice::DeviceInfo},
    {MODRAIL_BOOT_HOST_ID, &SimDevice::HostId},
};

// Rows match on stream and code together. One handler may serve several rows, as CounterRequest
// does, because it gets the whole block and can read the code itself. A null handler makes Request
// send the block back unchanged.
struct RequestRow {
    uint8_t stream;
    uint8_t code;
    Handler handler; // gets the whole request block
};

// Request blocks (channels 0 and 2) by link stream and request code.
const RequestRow kRequests[] = {
    {MODRAIL_STREAM_SYSTEM, MODRAIL_REQ_ADAPTER, &SimDevice::Adapter},
    {MODRAIL_STREAM_SYSTEM, MODRAIL_REQ_COMPAT, &SimDevice::Compat},
    {MODRAIL_STREAM_SYSTEM, MODRAIL_REQ_IDENTIFY, &SimDevice::Identify},
    {MODRAIL_STREAM_SYSTEM, MODRAIL_REQ_TEST_READ, &SimDevice::TestRead},
    {MODRAIL_STREAM_SYSTEM, MODRAIL_REQ_TEST_WRITE, &SimDevice::TestWrite},
    {MODRAIL_STREAM_SYSTEM, MODRAIL_REQ_ECHO, nullptr}, // the block goes back as it came
    {MODRAIL_STREAM_SYSTEM, MODRAIL_REQ_COUNTER_READ, &SimDevice::CounterRequest},
    {MODRAIL_STREAM_SYSTEM, MODRAIL_REQ_COUNTER_START, &SimDevice::CounterRequest},
    {MODRAIL_STREAM_SYSTEM, MODRAIL_REQ_COUNTER_INIT, &SimDevice::CounterRequest},
    {MODRAIL_STREAM_SYSTEM, MODRAIL_REQ_COUNTER_RESUME, &SimDevice::CounterRequest},
    {MODRAIL_STREAM_SYSTEM, MODRAIL_REQ_COUNTER_HOLD, &SimDevice::CounterRequest},
    {MODRAIL_STREAM_REQUESTS, MODRAIL_REQ_STREAM, &SimDevice::StreamRequest},
};

// Byte i of message k of count messages of length bytes.
using StreamGenerator = uint8_t (*)(uint32_t parameter, uint32_t k, uint32_t count, uint32_t length, uint32_t i);

// The generator works out each byte from its position alone and keeps no state, so StreamRequest
// can fill messages in a plain double loop.
struct StreamRow {
    uint8_t kind;
    StreamGenerator byte;
};
const StreamRow kStreams[] = {
    {MODRAIL_STREAM_ECHO,
     [](uint32_t p, uint32_t, uint32_t, uint32_t, uint32_t i) { return uint8_t(p >> (8 * (i % 4))); }},
    {MODRAIL_STREAM_PATTERN, [](uint32_t p, uint32_t k, uint32_t count, uint32_t length, uint32_t i) {
         // k counts up from 0 but the pattern is numbered by the messages left: with count 3 the
         // messages carry 3, 2, 1.
         return MODRAIL_PatternByte(p, length, count - k, i);
     }},
};

// Writes no terminator: the field must already be zeroed, and the last byte is left alone so that
// a text cut to size - 1 still ends in a zero. size must be at least 1.
void PutText(uint8_t *out, size_t size, const std::string &text)
{
    std::memcpy(out, text.data(), std::min(text.size(), size - 1));
}

} // namespace

// Starts an answer to a request block: the request's header is copied, the status byte replaced
// and everything behind the header left zero for the caller to fill. The reply is never shorter
// than a header, whatever length asks for, and a short request leaves the rest of the header zero.
SimBytes SIM_ReplyBlock(std::span<const uint8_t> block, size_t length, uint8_t status)
{
    SimBytes reply(std::max(length, MODRAIL_REQUEST_HEADER));
    std::memcpy(reply.data(), block.data(), std::min(block.size(), MODRAIL_REQUEST_HEADER));
    reply[MODRAIL_OFF_STATUS] = status;
    return reply;
}

SimDevice::SimDevice(SimConfig config) : config_(std::move(config)) {}

// Takes the unit back to the boot state, so Sync gives its long answer again and the logic image
// has to be sent anew. The holder is released and unread stream messages are dropped. The
// emulation memory, the host's identity and the request count stay as they were.
void SimDevice::Reset()
{
    running_ = false;
    recordsLoaded_ = 0;
    logicLoaded_ = false;
    logic_.clear();
    config_.heldBy = 0;
    // A unit that was in use answers the next probe as merely connected, since the reset has ended
    // that use. Other configured answers are kept.
    if (config_.probeAnswer == MODRAIL_PROBE_IN_USE || config_.probeAnswer == MODRAIL_PROBE_RESIDENT)
        config_.probeAnswer = MODRAIL_PROBE_CONNECTED;
    stream_.clear();
}

// Entry point for one host message. On the boot channel code is a command; on the other channels
// it is the link stream, and the request code lies inside the block. The command table is tried
// first, then the echo, then the service commands; a command nobody takes gets an empty answer.
SimBytes SimDevice::Handle(uint8_t channel, uint16_t selector, uint8_t code, std::span<const uint8_t> payload)
{
    if (channel == MODRAIL_CHANNEL_BOOT) {
        for (const BootRow &row : kBootCommands)
            if (row.command == code)
                return (this->*row.handler)(payload);
        if (code == MODRAIL_BOOT_ECHO)
            return SimBytes(payload.begin(), payload.end());
        if (SimBytes answer; SIM_ServiceBootCommand(code, payload, requests_, &answer))
            return answer;
        return {};
    }
    if (channel == MODRAIL_CHANNEL_COMPRESSED) {
        // The block is sized to the largest request first, as the room the unpacker may fill, then
        // cut to the n bytes it produced. A negative n means the data did not unpack, and no
        // request is run.
        SimBytes block(MODRAIL_BLOCK_SIZE);
        int32_t n = QBX_DecompressWords(block, payload);
        if (n < 0)
            return {};
        block.resize(size_t(n));
        // Set just for the duration of this request, so the unit state shows that it came in
        // packed form.
        compressed_ = true;
        SimBytes reply = Request(code, selector, block);
        compressed_ = false;
        // Whole words go out, and the packed reply (at most one header word
        // more) must still fit a reply.
        reply.resize(std::min((reply.size() + 3) & ~size_t(3), MODRAIL_MAX_REPLY_PAYLOAD - 8));
        // The 8 spare bytes leave room for data that does not shrink; the buffer is then cut to
        // the length the packer returns.
        SimBytes packed(reply.size() + 8);
        packed.resize(QBX_CompressWords(packed.data(), reply.data(), int32_t(reply.size())));
        return packed;
    }
    SimBytes reply = Request(code, selector, payload);
    if (reply.size() > MODRAIL_MAX_REPLY_PAYLOAD)
        reply.resize(MODRAIL_MAX_REPLY_PAYLOAD);
    return reply;
}

// Sends a request block to its handler. The target and module streams are addressed by selector
// and have dispatchers of their own; the others go through kRequests, where the selector is not
// used.
SimBytes SimDevice::Request(uint8_t stream, uint16_t selector, std::span<const uint8_t> block)
{
    ++requests_;
    // A block that ends before its status byte cannot carry an answer, so it goes back as it came.
    // It is still counted as a request.
    if (block.size() < MODRAIL_OFF_STATUS + 1)
        return SimBytes(block.begin(), block.end());
    if (stream == MODRAIL_STREAM_TARGET)
        return EmuRequest(selector, block);
    if (stream == MODRAIL_STREAM_MODULE)
        return StgRequest(selector, block);
    uint8_t code = block[MODRAIL_OFF_CODE];
    for (const RequestRow &row : kRequests)
        if (row.stream == stream && row.code == code)
            return row.handler ? (this->*row.handler)(block) : SimBytes(block.begin(), block.end());
    return SIM_ReplyBlock(block, MODRAIL_REQUEST_HEADER, 0); // not carried out
}

// Hands out the messages StreamRequest queued, oldest first. Returns false and leaves *message
// alone when none is waiting.
bool SimDevice::TakeStreamMessage(SimBytes *message)
{
    if (stream_.empty())
        return false;
    *message = std::move(stream_.front());
    stream_.pop_front();
    return true;
}

// ---- Boot commands -----------------------------------------------------------

SimBytes SimDevice::Sync(std::span<const uint8_t>)
{
    // Not started yet: the long answer with boot mode and compatibility level. This comes before
    // the holder check, so a unit in the boot state does not report being held.
    if (!running_) {
        SimBytes answer(MODRAIL_SYNC_LONG);
        answer[0] = MODRAIL_STATE_BOOT;
        MODRAIL_Put16(answer.data() + 2, config_.bootMode);
        answer[5] = config_.compatLevel;
        return answer;
    }
    if (config_.heldBy) {
        // The holder's address goes out high byte first: 0x01020304 becomes 1, 2, 3, 4 behind the
        // four leading bytes.
        uint32_t ip = config_.heldBy;
        return {MODRAIL_STATE_HELD, 0, 0, 0, uint8_t(ip >> 24), uint8_t(ip >> 16), uint8_t(ip >> 8), uint8_t(ip)};
    }
    return {MODRAIL_STATE_RUNNING};
}

// Checks one boot record in the firmware file's layout: u32 address, length and byte sum, then the
// data. Data 01 02 FF needs length 3 and sum 0x102. A good record is only counted, its data is not
// kept and its address is not looked at. The answer is 1 for accepted, 0 for refused.
SimBytes SimDevice::BootRecord(std::span<const uint8_t> in)
{
    if (in.size() < MODRAIL_BOOT_RECORD_HEADER)
        return {0};
    uint32_t length = MODRAIL_Get32(in.data() + 4);
    uint32_t sum = 0;
    for (size_t i = MODRAIL_BOOT_RECORD_HEADER; i < in.size(); ++i)
        sum += in[i];
    if (length != in.size() - MODRAIL_BOOT_RECORD_HEADER || sum != MODRAIL_Get32(in.data() + 8))
        return {0};
    ++recordsLoaded_;
    return {1};
}

// Starts whether or not records were loaded; from here on Sync answers running or held until
// Reset.
SimBytes SimDevice::Start(std::span<const uint8_t>)
{
    running_ = true;
    return {1};
}

SimBytes SimDevice::InterfaceInfo(std::span<const uint8_t>)
{
    SimBytes answer(MODRAIL_IFINFO_SIZE);
    // The field's width is the gap between the two offsets, so a long version text is cut before
    // it reaches the serial number.
    PutText(answer.data() + MODRAIL_IFINFO_VERSION, MODRAIL_IFINFO_SERIAL - MODRAIL_IFINFO_VERSION,
            config_.firmwareVersion);
    PutText(answer.data() + MODRAIL_IFINFO_SERIAL, MODRAIL_IFINFO_SERIAL_SIZE, config_.serial);
    MODRAIL_Put16(answer.data() + MODRAIL_IFINFO_CODE, config_.deviceCode);
    return answer;
}

// The list has no count; the 0xFF ends it and is sent alone when no instance is held.
SimBytes SimDevice::Instances(std::span<const uint8_t>)
{
    SimBytes answer = config_.heldInstances;
    answer.push_back(0xFF);
    return answer;
}

// Takes the logic image in pieces. A query tells the host whether an image is wanted; each piece
// then carries CRC, total length, offset and its own length. With a total of 10, pieces at offset
// 0 (6 bytes) and 6 (4 bytes) fill logic_, and an empty piece at offset 10 closes the transfer and
// sets logicLoaded_.
SimBytes SimDevice::Logic(std::span<const uint8_t> in)
{
    SimBytes answer(MODRAIL_LOGIC_HEADER);
    if (in.empty())
        return answer;
    if (in[0] == MODRAIL_LOGIC_QUERY) {
        if (config_.wantsLogic && !logicLoaded_) {
            answer[1] = 1;
            MODRAIL_Put32(answer.data() + 16, MODRAIL_LOGIC_KIND);
            MODRAIL_Put32(answer.data() + 20, MODRAIL_LOGIC_VARIANT);
        }
        return answer;
    }
    answer.resize(4);
    if (in[0] != MODRAIL_LOGIC_PIECE_CMD || in.size() < MODRAIL_LOGIC_HEADER)
        return answer;
    uint32_t crc = MODRAIL_Get32(in.data() + 16);
    uint32_t total = MODRAIL_Get32(in.data() + 20);
    uint32_t offset = MODRAIL_Get32(in.data() + 24);
    uint32_t piece = MODRAIL_Get32(in.data() + 28);
    // The CRC covers everything behind itself, from the total at +20 to the end of the data. The
    // offset must equal the bytes collected so far, so a repeated or skipped piece is asked for
    // again and never leaves a gap or a double in logic_.
    if (piece != in.size() - MODRAIL_LOGIC_HEADER || crc != MODRAIL_Crc32(in.data() + 20, in.size() - 20) ||
        offset != logic_.size()) {
        answer[1] = MODRAIL_LOGIC_AGAIN;
        return answer;
    }
    // The first piece fixes the total; totals in later pieces are not compared with it.
    if (offset == 0)
        logicLength_ = total;
    logic_.insert(logic_.end(), in.begin() + MODRAIL_LOGIC_HEADER, in.end());
    if (piece == 0)
        logicLoaded_ = logic_.size() == logicLength_;
    return answer;
}

SimBytes SimDevice::Capabilities(std::span<const uint8_t>)
{
    SimBytes answer(12);
    MODRAIL_Put32(answer.data(), 2);
    MODRAIL_Put32(answer.data() + 4, 0x00000001); // streams
    MODRAIL_Put32(answer.data() + 8, 0x00000002); // word-run compression
    return answer;
}

// Reports who booted the unit, from what HostId stored, and the unit's version record. The
// record's size precedes it, and the boot path follows as zero-terminated text of open length.
SimBytes SimDevice::DeviceInfo(std::span<const uint8_t>)
{
    SimBytes answer(MODRAIL_DEVINFO_RECORD + VERINFO_SIZE);
    uint64_t address = 0;
    for (uint8_t b : hostAddress_)
        address = (address << 8) | b;
    // The address was gathered with its first byte highest and leaves lowest byte first, so the
    // host's bytes go out in reverse order.
    for (int i = 0; i < 8; ++i)
        answer[size_t(i)] = uint8_t(address >> (8 * i));
    MODRAIL_Put32(answer.data() + 8, hostIpv4_);
    MODRAIL_Put32(answer.data() + 12, uint32_t(VERINFO_SIZE));
    VersionInfo record = SIM_DeviceRecord(config_.build);
    std::memcpy(answer.data() + MODRAIL_DEVINFO_RECORD, &record, VERINFO_SIZE);
    answer.insert(answer.end(), bootPath_.begin(), bootPath_.end());
    answer.push_back(0);
    return answer;
}

// Stores the host's 8 address bytes, IPv4 address and boot path for DeviceInfo. The answer is
// empty whether or not the payload was long enough; a short one changes nothing.
SimBytes SimDevice::HostId(std::span<const uint8_t> in)
{
    if (in.size() < 12)
        return {};
    std::copy(in.begin(), in.begin() + 8, hostAddress_.begin());
    hostIpv4_ = MODRAIL_Get32(in.data() + 8);
    const char *text = reinterpret_cast<const char *>(in.data() + 12);
    // The path may come without a terminator, so the search stops at the payload's end. A payload
    // of exactly 12 bytes gives an empty path.
    bootPath_.assign(text, strnlen(text, in.size() - 12));
    return {};
}

// ---- Requests -------------------------------------------------------------

SimBytes SimDevice::Adapter(std::span<const uint8_t>)
{
    return {};
}

SimBytes SimDevice::Compat(std::span<const uint8_t> in)
{
    SimBytes reply = SIM_ReplyBlock(in, MODRAIL_COMPAT_ANSWER, MODRAIL_STATUS_DONE);
    MODRAIL_Put16(reply.data() + MODRAIL_COMPAT_OFFSET, config_.compat);
    return reply;
}

SimBytes SimDevice::Identify(std::span<const uint8_t> in)
{
    SimBytes reply = SIM_ReplyBlock(in, MODRAIL_OFF_ARGS + MODRAIL_IDENT_SIZE, MODRAIL_STATUS_DONE);
    // Slots behind the configured list read as the end mark; a list longer than the answer is cut.
    std::fill(reply.begin() + MODRAIL_OFF_ARGS, reply.end(), MODRAIL_MODULE_END);
    size_t n = std::min(config_.modules.size(), MODRAIL_IDENT_SIZE);
    std::copy_n(config_.modules.begin(), n, reply.begin() + MODRAIL_OFF_ARGS);
    return reply;
}

// The reply is bare data without a request header: byte i is i modulo 256, so byte 256 is 0 again.
// A block too short to hold the length gets an empty reply.
SimBytes SimDevice::TestRead(std::span<const uint8_t> in)
{
    uint32_t n = in.size() >= 20 ? MODRAIL_Get32(in.data() + 16) : 0;
    SimBytes reply(std::min<size_t>(n, MODRAIL_MAX_REPLY_PAYLOAD));
    for (size_t i = 0; i < reply.size(); ++i)
        reply[i] = uint8_t(i);
    return reply;
}

SimBytes SimDevice::TestWrite(std::span<const uint8_t> in)
{
    return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, MODRAIL_STATUS_DONE);
}

// Builds a whole stream at once: every message is queued before the reply goes out, and
// TakeStreamMessage fetches them later. Write test requests share this request code and are
// offered to their own handler first.
SimBytes SimDevice::StreamRequest(std::span<const uint8_t> in)
{
    if (SimBytes answer; SIM_WriteTestRequest(in, &answer))
        return answer;
    if (in.size() < 32)
        return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, 0);
    uint8_t sub = in[MODRAIL_OFF_SUBCODE];
    const StreamRow *row = nullptr;
    for (const StreamRow &candidate : kStreams)
        if (candidate.kind == sub)
            row = &candidate;
    uint32_t parameter = MODRAIL_Get32(in.data() + 16);
    uint32_t blockSize = MODRAIL_Get32(in.data() + 20);
    // One byte, so a stream has at most 255 messages; 0 is accepted and queues none.
    uint32_t count = in[24];
    if (!row || blockSize == 0 || blockSize > MODRAIL_MAX_STREAM_MESSAGE - 2)
        return SIM_ReplyBlock(in, 32, 0);
    // Cleared only once the request is accepted: a refused request leaves the previous stream's
    // messages waiting.
    stream_.clear();
    for (uint32_t k = 0; k < count; ++k) {
        SimBytes message(blockSize);
        for (uint32_t i = 0; i < blockSize; ++i)
            message[i] = row->byte(parameter, k, count, blockSize, i);
        // Overwrites bytes 2 and 3 of each message with the number of messages left, counting this
        // one: 3, 2, 1 for a count of 3. The size check keeps the word inside the message.
        if (config_.streamLeftWord && sub == MODRAIL_STREAM_PATTERN && parameter <= 6 && blockSize >= 4)
            MODRAIL_Put16(message.data() + 2, uint16_t(count - k));
        stream_.push_back(std::move(message));
    }
    return SIM_ReplyBlock(in, 32, MODRAIL_STATUS_DONE);
}

// ---- Emulation modules ------------------------------------------------------

SimEmuModule *SimDevice::FindEmuModule(uint8_t slot)
{
    for (SimEmuModule &m : config_.emuModules)
        if (m.slot == slot)
            return &m;
    return nullptr;
}

// Turns a module address into an index into its memory, or -1 where no memory answers. Reads and
// writes both pass through here, so they see the same address faults and gaps.
int64_t SimDevice::EmuIndex(const SimEmuModule &m, uint32_t address) const
{
    if (m.stuckLine >= 0 && m.stuckLine < 32)
        address &= ~(uint32_t(1) << m.stuckLine);
    uint32_t block = address / MODRAIL_EMU_BLOCK;
    uint32_t inHalf = address & (MODRAIL_EMU_HALF_BIT - 1);
    if (m.sizeK <= 256) {
        // 128 KiB per half, answering in the half's second 128 KiB only.
        if (block != 0 || inHalf < 0x20000 || inHalf >= 0x40000)
            return -1;
    } else if (block >= std::max<uint32_t>(1, m.sizeK / 1024)) {
        return -1;
    }
    return int64_t(address);
}

// Gives 0xFF wherever nothing is stored: outside the module's memory, or before the first write,
// while the memory vector is still empty.
uint8_t SimDevice::EmuByte(const SimEmuModule &m, uint32_t address) const
{
    if (m.slot >= emuMemory_.size())
        return 0xFF;
    int64_t at = EmuIndex(m, address);
    const SimBytes &memory = emuMemory_[m.slot];
    return at < 0 || size_t(at) >= memory.size() ? 0xFF : memory[size_t(at)];
}

// Looks at the memory without a request: the module's configured status plays no part, but a stuck
// line does.
uint8_t SimDevice::EmuPeek(uint8_t slot, uint32_t address) const
{
    for (const SimEmuModule &m : config_.emuModules)
        if (m.slot == slot)
            return EmuByte(m, address);
    return 0xFF;
}

SimBytes SimDevice::EmuRequest(uint16_t selector, std::span<const uint8_t> in)
{
    SimEmuModule *module = nullptr;
    // The slot check here is what allows emuMemory_ to be indexed by module->slot further down.
    for (SimEmuModule &m : config_.emuModules)
        if (m.slot < emuMemory_.size() && MODRAIL_EmuSelector(m.slot) == selector)
            module = &m;
    if (module == nullptr || in.size() < MODRAIL_REQUEST_HEADER)
        return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, 0);
    uint8_t code = in[MODRAIL_OFF_CODE];
    switch (code) {
    case MODRAIL_EMU_IDENTIFY: {
        SimBytes reply = SIM_ReplyBlock(in, MODRAIL_EMU_ID_POWER + 1, MODRAIL_STATUS_DONE);
        reply[MODRAIL_EMU_ID] = module->id;
        reply[MODRAIL_EMU_ID_OK] = 1;
        reply[MODRAIL_EMU_ID_POWER] = module->power ? 1 : 0;
        return reply;
    }
    case MODRAIL_EMU_CONTROL:
    case MODRAIL_EMU_CODE8: {
        uint8_t sub = in[MODRAIL_EMU_MODE];
        uint32_t value = 0;
        // A short control block carries its value in a single byte, a longer one in a 32-bit word.
        // The other code has the word form only and records 0 without it.
        if (code == MODRAIL_EMU_CONTROL && in.size() < MODRAIL_EMU_DATA + 4)
            value = in[MODRAIL_EMU_CONTROL_BYTE];
        else if (in.size() >= MODRAIL_EMU_DATA + 4)
            value = MODRAIL_Get32(in.data() + MODRAIL_EMU_DATA);
        emuEvents_.push_back({module->slot, code, sub, value});
        return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, MODRAIL_STATUS_DONE);
    }
    case MODRAIL_EMU_READ:
    case MODRAIL_EMU_WRITE:
        break;
    default:
        return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, 0);
    }
    if (in.size() < MODRAIL_EMU_DATA)
        return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, 0);
    // A configured failure status answers reads and writes alone, before any memory is touched;
    // identify and control still succeed.
    if (module->status != MODRAIL_STATUS_DONE)
        return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, module->status);
    uint32_t address = MODRAIL_Get32(in.data() + MODRAIL_EMU_ADDRESS);
    uint32_t count = MODRAIL_Get32(in.data() + MODRAIL_EMU_COUNT);
    uint32_t lanes = std::max<uint32_t>(1, MODRAIL_Get32(in.data() + MODRAIL_EMU_LANES));
    uint32_t lane = MODRAIL_Get32(in.data() + MODRAIL_EMU_LANE_INDEX);
    // Chunk bytes lane, lane + lanes, ... below lane + count; the chunk area
    // holds at most the request block's data.
    constexpr uint64_t kArea = 4096;
    // The sum is taken in 64 bits: lane 1 with count 0xFFFFFFFF would wrap to 0 in 32 bits and
    // pass the limit.
    if (lanes > 16 || lane >= lanes || uint64_t(lane) + count > kArea)
        return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, 0);
    size_t areaEnd = lane + count;
    if (code == MODRAIL_EMU_WRITE) {
        SimBytes &memory = emuMemory_[module->slot];
        if (in.size() < MODRAIL_EMU_DATA + areaEnd)
            return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, 0);
        // Addresses advance by one while chunk positions advance by lanes. With count 8, lanes 4
        // and lane 1, chunk bytes 1 and 5 go to address and address + 1.
        for (uint32_t k = 0; uint64_t(k) * lanes < count; ++k) {
            int64_t at = EmuIndex(*module, address + k);
            if (at < 0)
                continue; // no memory: the byte is dropped
            // Memory is allocated by the first byte that lands in it and filled with 0xFF, so
            // bytes not yet written read the same before and after.
            if (memory.empty())
                memory.assign(size_t(std::max<uint32_t>(1, module->sizeK / 1024)) * MODRAIL_EMU_BLOCK, 0xFF);
            memory[size_t(at)] = in[MODRAIL_EMU_DATA + lane + size_t(k) * lanes];
        }
        return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, MODRAIL_STATUS_DONE);
    }
    SimBytes reply = SIM_ReplyBlock(in, MODRAIL_EMU_DATA + areaEnd, MODRAIL_STATUS_DONE);
    // Fills this lane's positions only; bytes of the other lanes stay zero in the reply.
    for (uint32_t k = 0; uint64_t(k) * lanes < count; ++k)
        reply[MODRAIL_EMU_DATA + lane + size_t(k) * lanes] = EmuByte(*module, address + k);
    return reply;
}

// Parses "slot:kind:id:sizeK" with optional "nopower", "status=N" and "stuck=N" behind it, for
// example "3:0x12:7:1024:stuck=5". Slots run from 1 to 16, sizes from 256 to 8192. All checks come
// before the first change, so a false return leaves *config untouched.
bool SIM_ParseEmuModule(const std::string &text, SimConfig *config)
{
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        size_t colon = text.find(':', start);
        // For the last part colon is npos, and the oversized count makes substr stop at the text's
        // end.
        parts.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    auto number = [](const std::string &s, unsigned long max, unsigned long *out) {
        char *end = nullptr;
        *out = std::strtoul(s.c_str(), &end, 0);
        // The whole part must be a number: empty text and trailing characters are refused. Base 0
        // also takes 0x hex and octal with a leading 0.
        return !s.empty() && *end == 0 && *out <= max;
    };
    unsigned long slot, kind, id, size, value;
    if (parts.size() < 4 || !number(parts[0], 16, &slot) || slot < 1 || !number(parts[1], 254, &kind) ||
        !number(parts[2], 255, &id) || !number(parts[3], 8192, &size) || size < 256)
        return false;
    SimEmuModule m{.slot = uint8_t(slot), .id = uint8_t(id), .sizeK = uint32_t(size)};
    for (size_t i = 4; i < parts.size(); ++i) {
        const std::string &o = parts[i];
        if (o == "nopower")
            m.power = false;
        else if (o.rfind("status=", 0) == 0 && number(o.substr(7), 255, &value))
            m.status = uint8_t(value);
        else if (o.rfind("stuck=", 0) == 0 && number(o.substr(6), 31, &value))
            m.stuckLine = int(value);
        else
            return false;
    }
    if (config->modules.empty())
        config->modules.push_back(MODRAIL_MODULE_SIM_BASE);
    // Slots skipped over are filled with 0: slot 3 on an empty list gives base, 0, 0, kind.
    if (config->modules.size() <= slot)
        config->modules.resize(slot + 1, 0);
    config->modules[slot] = uint8_t(kind);
    // A second module for the same slot replaces the first, which keeps the lookups by slot
    // unambiguous.
    std::erase_if(config->emuModules, [&](const SimEmuModule &e) { return e.slot == m.slot; });
    config->emuModules.push_back(m);
    return true;
}
