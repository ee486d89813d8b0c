// The device core of kv7sim: the boot commands, the system requests and the
// stream requests, each a row of a table, and the unit state they change.
#include "sim/device/sim_device.h"

#include "link/qbx.h"

#include <algorithm>
#include <cstring>

namespace {

using Handler = SimBytes (SimDevice::*)(std::span<const uint8_t>);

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
    {MODRAIL_BOOT_INSTANCES, &SimDevice::Instances},
    {MODRAIL_BOOT_LOGIC, &SimDevice::Logic},
    {MODRAIL_BOOT_CAPABILITIES, &SimDevice::Capabilities},
    {MODRAIL_BOOT_DEVICE_INFO, &SimDevice::DeviceInfo},
    {MODRAIL_BOOT_HOST_ID, &SimDevice::HostId},
};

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
    {MODRAIL_STREAM_REQUESTS, MODRAIL_REQ_STREAM, &SimDevice::StreamRequest},
};

using StreamGenerator = uint8_t (*)(uint32_t parameter, uint32_t message, uint32_t i);

struct StreamRow {
    uint8_t kind;
    StreamGenerator byte;
};
const StreamRow kStreams[] = {
    {MODRAIL_STREAM_ECHO, [](uint32_t p, uint32_t, uint32_t i) { return uint8_t(p >> (8 * (i % 4))); }},
    {MODRAIL_STREAM_PATTERN, [](uint32_t p, uint32_t k, uint32_t i) { return MODRAIL_StreamByte(p, k, i); }},
};

void PutText(uint8_t *out, size_t size, const std::string &text)
{
    std::memcpy(out, text.data(), std::min(text.size(), size - 1));
}

} // namespace

SimBytes SIM_ReplyBlock(std::span<const uint8_t> block, size_t length, uint8_t status)
{
    SimBytes reply(std::max(length, MODRAIL_REQUEST_HEADER));
    std::memcpy(reply.data(), block.data(), std::min(block.size(), MODRAIL_REQUEST_HEADER));
    reply[MODRAIL_OFF_STATUS] = status;
    return reply;
}

SimDevice::SimDevice(SimConfig config) : config_(std::move(config)) {}

void SimDevice::Reset()
{
    running_ = false;
    recordsLoaded_ = 0;
    logicLoaded_ = false;
    logic_.clear();
    config_.heldBy = 0;
    if (config_.probeAnswer == MODRAIL_PROBE_IN_USE || config_.probeAnswer == MODRAIL_PROBE_RESIDENT)
        config_.probeAnswer = MODRAIL_PROBE_CONNECTED;
    stream_.clear();
}

SimBytes SimDevice::Handle(uint8_t channel, uint16_t, uint8_t code, std::span<const uint8_t> payload)
{
    if (channel == MODRAIL_CHANNEL_BOOT) {
        for (const BootRow &row : kBootCommands)
            if (row.command == code)
                return (this->*row.handler)(payload);
        if (code == MODRAIL_BOOT_ECHO)
            return SimBytes(payload.begin(), payload.end());
        return {};
    }
    if (channel == MODRAIL_CHANNEL_COMPRESSED) {
        SimBytes block(MODRAIL_BLOCK_SIZE);
        int32_t n = QBX_DecompressWords(block, payload);
        if (n < 0)
            return {};
        block.resize(size_t(n));
        SimBytes reply = Request(code, block);
        // Whole words go out, and the packed reply (at most one header word
        // more) must still fit a reply.
        reply.resize(std::min((reply.size() + 3) & ~size_t(3), MODRAIL_MAX_REPLY_PAYLOAD - 8));
        SimBytes packed(reply.size() + 8);
        packed.resize(QBX_CompressWords(packed.data(), reply.data(), int32_t(reply.size())));
        return packed;
    }
    SimBytes reply = Request(code, payload);
    if (reply.size() > MODRAIL_MAX_REPLY_PAYLOAD)
        reply.resize(MODRAIL_MAX_REPLY_PAYLOAD);
    return reply;
}

SimBytes SimDevice::Request(uint8_t stream, std::span<const uint8_t> block)
{
    ++requests_;
    if (block.size() < MODRAIL_OFF_STATUS + 1)
        return SimBytes(block.begin(), block.end());
    uint8_t code = block[MODRAIL_OFF_CODE];
    for (const RequestRow &row : kRequests)
        if (row.stream == stream && row.code == code)
            return row.handler ? (this->*row.handler)(block) : SimBytes(block.begin(), block.end());
    return SIM_ReplyBlock(block, MODRAIL_REQUEST_HEADER, 0); // not carried out
}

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
    if (!running_) {
        SimBytes answer(MODRAIL_SYNC_LONG);
        answer[0] = MODRAIL_STATE_BOOT;
        MODRAIL_Put16(answer.data() + 2, config_.bootMode);
        answer[5] = config_.compatLevel;
        return answer;
    }
    if (config_.heldBy) {
        uint32_t ip = config_.heldBy;
        return {MODRAIL_STATE_HELD, 0, 0, 0, uint8_t(ip >> 24), uint8_t(ip >> 16), uint8_t(ip >> 8), uint8_t(ip)};
    }
    return {MODRAIL_STATE_RUNNING};
}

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

SimBytes SimDevice::Start(std::span<const uint8_t>)
{
    running_ = true;
    return {1};
}

SimBytes SimDevice::InterfaceInfo(std::span<const uint8_t>)
{
    SimBytes answer(MODRAIL_IFINFO_SIZE);
    PutText(answer.data() + MODRAIL_IFINFO_VERSION, MODRAIL_IFINFO_SERIAL - MODRAIL_IFINFO_VERSION,
            config_.firmwareVersion);
    PutText(answer.data() + MODRAIL_IFINFO_SERIAL, MODRAIL_IFINFO_SERIAL_SIZE, config_.serial);
    MODRAIL_Put16(answer.data() + MODRAIL_IFINFO_CODE, config_.deviceCode);
    return answer;
}

SimBytes SimDevice::Instances(std::span<const uint8_t>)
{
    SimBytes answer = config_.heldInstances;
    answer.push_back(0xFF);
    return answer;
}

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
    if (piece != in.size() - MODRAIL_LOGIC_HEADER || crc != MODRAIL_Crc32(in.data() + 20, in.size() - 20) ||
        offset != logic_.size()) {
        answer[1] = MODRAIL_LOGIC_AGAIN;
        return answer;
    }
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

SimBytes SimDevice::DeviceInfo(std::span<const uint8_t>)
{
    SimBytes answer(MODRAIL_DEVINFO_RECORD + VERINFO_SIZE);
    uint64_t address = 0;
    for (uint8_t b : hostAddress_)
        address = (address << 8) | b;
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

SimBytes SimDevice::HostId(std::span<const uint8_t> in)
{
    if (in.size() < 12)
        return {};
    std::copy(in.begin(), in.begin() + 8, hostAddress_.begin());
    hostIpv4_ = MODRAIL_Get32(in.data() + 8);
    const char *text = reinterpret_cast<const char *>(in.data() + 12);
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
    std::fill(reply.begin() + MODRAIL_OFF_ARGS, reply.end(), MODRAIL_MODULE_END);
    size_t n = std::min(config_.modules.size(), MODRAIL_IDENT_SIZE);
    std::copy_n(config_.modules.begin(), n, reply.begin() + MODRAIL_OFF_ARGS);
    return reply;
}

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

SimBytes SimDevice::StreamRequest(std::span<const uint8_t> in)
{
    if (in.size() < 32)
        return SIM_ReplyBlock(in, MODRAIL_REQUEST_HEADER, 0);
    uint8_t sub = in[MODRAIL_OFF_SUBCODE];
    const StreamRow *row = nullptr;
    for (const StreamRow &candidate : kStreams)
        if (candidate.kind == sub)
            row = &candidate;
    uint32_t parameter = MODRAIL_Get32(in.data() + 16);
    uint32_t blockSize = MODRAIL_Get32(in.data() + 20);
    uint32_t count = in[24];
    if (!row || blockSize == 0 || blockSize > MODRAIL_MAX_STREAM_MESSAGE - 2)
        return SIM_ReplyBlock(in, 32, 0);
    stream_.clear();
    for (uint32_t k = 0; k < count; ++k) {
        SimBytes message(blockSize);
        for (uint32_t i = 0; i < blockSize; ++i)
            message[i] = row->byte(parameter, k, i);
        stream_.push_back(std::move(message));
    }
    return SIM_ReplyBlock(in, 32, MODRAIL_STATUS_DONE);
}
