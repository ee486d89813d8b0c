// kv7sim's device core and firmware file: boot commands, requests, the
// logic image exchange, the file layout the link reads, and fault plans.
#include <gtest/gtest.h>

#include <cstring>

#include "link/qbx.h"
#include "sim/sim_udp.h"

namespace {

SimBytes Boot(SimDevice &device, uint8_t command, SimBytes in = {})
{
    return device.Handle(MODRAIL_CHANNEL_BOOT, 0xFFFF, command, in);
}

SimBytes Block(uint8_t code, size_t length = 32)
{
    SimBytes block(length);
    block[MODRAIL_OFF_CODE] = code;
    return block;
}

// Builds a boot record: 12 header bytes with the length at 4 and the byte sum at 8, then the data.
// For {1, 2, 3} these are 3 and 6; sumError changes only the stored sum, so 1 makes it 7 over the
// same data.
SimBytes Record(const SimBytes &data, int sumError = 0)
{
    SimBytes record(12);
    uint32_t sum = 0;
    for (uint8_t b : data)
        sum += b;
    MODRAIL_Put32(record.data() + 4, uint32_t(data.size()));
    MODRAIL_Put32(record.data() + 8, sum + uint32_t(sumError));
    record.insert(record.end(), data.begin(), data.end());
    return record;
}

TEST(SimDevice, SynchronisationFollowsTheBootState)
{
    SimDevice device;
    SimBytes sync = Boot(device, MODRAIL_BOOT_SYNC, SimBytes(8));
    ASSERT_EQ(sync.size(), 8u);
    EXPECT_EQ(sync[0], MODRAIL_STATE_BOOT);
    EXPECT_EQ(MODRAIL_Get16(sync.data() + 2), 1);
    EXPECT_EQ(sync[5], 33105 >> 8);

    EXPECT_EQ(Boot(device, MODRAIL_BOOT_RECORD, Record({1, 2, 3})), SimBytes{1});
    EXPECT_EQ(Boot(device, MODRAIL_BOOT_RECORD, Record({1, 2, 3}, 1)), SimBytes{0}) << "wrong byte sum";
    // The header still claims 3 bytes and a sum of 6 while only 2 bytes follow. Refused records
    // are not counted, so one of the three sent is loaded.
    SimBytes cut = Record({1, 2, 3});
    cut.pop_back();
    EXPECT_EQ(Boot(device, MODRAIL_BOOT_RECORD, cut), SimBytes{0}) << "length and data differ";
    EXPECT_EQ(device.RecordsLoaded(), 1u);

    EXPECT_EQ(Boot(device, MODRAIL_BOOT_START, {0}), SimBytes{1});
    // Once started, the device answers with the state byte alone. With heldBy set the answer is 8
    // bytes again, its last four the heldBy value high byte first: 0x0A000102 becomes 10, 0, 1, 2.
    EXPECT_EQ(Boot(device, MODRAIL_BOOT_SYNC, SimBytes(8)), SimBytes{MODRAIL_STATE_RUNNING});
    device.Config().heldBy = 0x0A000102;
    EXPECT_EQ(Boot(device, MODRAIL_BOOT_SYNC, SimBytes(8)), (SimBytes{2, 0, 0, 0, 10, 0, 1, 2}));
    device.Reset();
    EXPECT_EQ(Boot(device, MODRAIL_BOOT_SYNC, SimBytes(8))[0], MODRAIL_STATE_BOOT);
}

TEST(SimDevice, SmallBootCommands)
{
    SimConfig config;
    config.heldInstances = {1, 2};
    SimDevice device(config);
    EXPECT_EQ(Boot(device, MODRAIL_BOOT_ECHO, {9, 8, 7}), (SimBytes{9, 8, 7}));
    EXPECT_EQ(Boot(device, MODRAIL_BOOT_INSTANCES, {0, 0, 0}), (SimBytes{1, 2, 0xFF}));
    SimBytes capabilities = Boot(device, MODRAIL_BOOT_CAPABILITIES, SimBytes(4));
    ASSERT_EQ(capabilities.size(), 12u);
    EXPECT_EQ(MODRAIL_Get32(capabilities.data()), 2u);
    SimBytes info = Boot(device, MODRAIL_BOOT_INTERFACE_INFO, {0});
    ASSERT_EQ(info.size(), 88u);
    EXPECT_STREQ(reinterpret_cast<const char *>(info.data() + 69), "KV7SIM-0001");
    EXPECT_EQ(info[47], '.');
    EXPECT_EQ(MODRAIL_Get16(info.data() + 86), 37);

    // Twelve fixed bytes, then a path ended by a zero. Bytes 8 to 11 hold an address low byte
    // first. The device keeps both and returns them in the device info, so the host
    // identification, which itself gets no reply, must come first.
    SimBytes host = {0, 0, 2, 0, 0x4B, 0x56, 0x37, 9, 1, 0, 0, 127};
    for (char c : std::string("/x/fcc.kv7"))
        host.push_back(uint8_t(c));
    host.push_back(0);
    EXPECT_TRUE(Boot(device, MODRAIL_BOOT_HOST_ID, host).empty());
    SimBytes devinfo = Boot(device, MODRAIL_BOOT_DEVICE_INFO, {0});
    // 16 header bytes, the 632-byte version record, and the path's 10 characters with their ending
    // zero; the path therefore starts at 16 + 632 = 648.
    ASSERT_EQ(devinfo.size(), 16 + 632 + 11u);
    EXPECT_EQ(MODRAIL_Get32(devinfo.data() + 8), 0x7F000001u);
    EXPECT_EQ(MODRAIL_Get32(devinfo.data() + 12), 632u);
    EXPECT_EQ(devinfo[16], 0xBE) << "the unit's record is big-endian";
    EXPECT_STREQ(reinterpret_cast<const char *>(devinfo.data() + 648), "/x/fcc.kv7");
}

// A logic image piece as the link sends it.
SimBytes LogicPiece(const SimBytes &image, uint32_t offset, uint32_t length, bool badCrc = false)
{
    SimBytes piece(32);
    piece[0] = MODRAIL_LOGIC_PIECE_CMD;
    MODRAIL_Put32(piece.data() + 20, uint32_t(image.size()));
    MODRAIL_Put32(piece.data() + 24, offset);
    MODRAIL_Put32(piece.data() + 28, length);
    piece.insert(piece.end(), image.begin() + offset, image.begin() + offset + length);
    // The check sum covers everything from byte 20 on, the total size, offset and length as well
    // as the data, so it must be computed after they are in place. badCrc flips its lowest bit.
    MODRAIL_Put32(piece.data() + 16, MODRAIL_Crc32(piece.data() + 20, piece.size() - 20) ^ (badCrc ? 1 : 0));
    return piece;
}

// The device takes pieces strictly in order from offset 0, and a refused piece does not move its
// position: after the bad check sum the same piece is sent again, and after the repeated offset 0
// the exchange goes on at 12288. Byte 1 of a query reply is 1 before the image is loaded and 0
// afterwards.
TEST(SimDevice, LogicImageExchange)
{
    SimDevice device;
    SimBytes query = Boot(device, MODRAIL_BOOT_LOGIC, {MODRAIL_LOGIC_QUERY, 0, 0, 0});
    ASSERT_EQ(query.size(), 32u);
    EXPECT_EQ(query[1], 1);
    EXPECT_EQ(MODRAIL_Get32(query.data() + 16), 4u);
    EXPECT_EQ(MODRAIL_Get32(query.data() + 20), 1u);

    SimBytes image(20000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 5);
    EXPECT_EQ(Boot(device, MODRAIL_BOOT_LOGIC, LogicPiece(image, 0, 12288, true))[1], MODRAIL_LOGIC_AGAIN);
    EXPECT_EQ(Boot(device, MODRAIL_BOOT_LOGIC, LogicPiece(image, 0, 12288))[1], 0);
    EXPECT_EQ(Boot(device, MODRAIL_BOOT_LOGIC, LogicPiece(image, 0, 100))[1], MODRAIL_LOGIC_AGAIN) << "out of order";
    EXPECT_EQ(Boot(device, MODRAIL_BOOT_LOGIC, LogicPiece(image, 12288, 7712))[1], 0);
    // 12288 + 7712 = 20000, so all bytes have arrived, but the image counts as loaded only after
    // an empty piece at offset 20000.
    EXPECT_FALSE(device.LogicLoaded());
    EXPECT_EQ(Boot(device, MODRAIL_BOOT_LOGIC, LogicPiece(image, 20000, 0))[1], 0);
    EXPECT_TRUE(device.LogicLoaded());
    EXPECT_EQ(Boot(device, MODRAIL_BOOT_LOGIC, {MODRAIL_LOGIC_QUERY, 0, 0, 0})[1], 0);
}

TEST(SimDevice, Requests)
{
    SimDevice device;
    struct Case {
        const char *name;
        uint8_t stream;
        SimBytes block;
        size_t length;
        uint8_t status;
    };
    SimBytes testRead = Block(MODRAIL_REQ_TEST_READ, 20);
    // The test read takes its reply length from bytes 16 to 19, so a 20-byte block is just long
    // enough and yields 300 bytes.
    MODRAIL_Put32(testRead.data() + 16, 300);
    const Case cases[] = {
        {"adapter check", 0, Block(MODRAIL_REQ_ADAPTER, 16), 0, 0},
        {"compatibility", 0, Block(MODRAIL_REQ_COMPAT, 16), 196, 1},
        {"identification", 0, Block(MODRAIL_REQ_IDENTIFY, 18), 33, 1},
        {"test write", 0, Block(MODRAIL_REQ_TEST_WRITE, 244), 16, 1},
        {"test read", 0, testRead, 300, 12},
        {"echo", 0, Block(MODRAIL_REQ_ECHO, 500), 500, 0},
        {"unknown code", 0, Block(99, 16), 16, 0},
        {"system code on the target stream", 2, Block(MODRAIL_REQ_COMPAT, 16), 16, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimBytes reply = device.Handle(MODRAIL_CHANNEL_REQUEST, 0xFFFF, c.stream, c.block);
        EXPECT_EQ(reply.size(), c.length);
        // The adapter check has an empty reply, so the status byte may be read only when the reply
        // reaches that far.
        if (reply.size() > MODRAIL_OFF_STATUS) {
            EXPECT_EQ(reply[MODRAIL_OFF_STATUS], c.status);
        }
    }
    SimBytes ident = device.Handle(MODRAIL_CHANNEL_REQUEST, 0xFFFF, 0, Block(MODRAIL_REQ_IDENTIFY, 18));
    EXPECT_EQ(SimBytes(ident.begin() + 16, ident.begin() + 20), (SimBytes{0x50, 112, 0x11, 0xFF}));
    EXPECT_EQ(ident.back(), 0xFF);
    SimBytes compat = device.Handle(MODRAIL_CHANNEL_REQUEST, 0xFFFF, 0, Block(MODRAIL_REQ_COMPAT, 16));
    EXPECT_EQ(MODRAIL_Get16(compat.data() + 192), 33105);
}

TEST(SimDevice, CompressedChannelBothWays)
{
    SimDevice device;
    // The compression works on whole 4-byte words, so the block is 20 bytes here instead of the 18
    // used uncompressed.
    SimBytes block = Block(MODRAIL_REQ_IDENTIFY, 20);
    SimBytes packed(64);
    packed.resize(QBX_CompressWords(packed.data(), block.data(), int32_t(block.size())));
    SimBytes reply = device.Handle(MODRAIL_CHANNEL_COMPRESSED, 0xFFFF, 0, packed);
    SimBytes plain(64);
    int32_t n = QBX_DecompressWords(plain, reply);
    ASSERT_EQ(n, 36); // 33 bytes, whole words
    EXPECT_EQ(plain[MODRAIL_OFF_STATUS], 1);
    EXPECT_EQ(plain[16], MODRAIL_MODULE_SIM_BASE);
    EXPECT_TRUE(device.Handle(MODRAIL_CHANNEL_COMPRESSED, 0xFFFF, 0, SimBytes{5, 0, 0, 0}).empty())
        << "a packet cut inside a block is refused";
}

TEST(SimDevice, StreamRequestQueuesMessages)
{
    SimDevice device;
    SimBytes request = Block(MODRAIL_REQ_STREAM, 32);
    request[MODRAIL_OFF_SUBCODE] = MODRAIL_STREAM_ECHO;
    // Low byte first, the pattern is 1, 2, 3, 4. It is repeated up to the length at byte 20, so 6
    // gives 1, 2, 3, 4, 1, 2, and byte 24 asks for two such messages.
    MODRAIL_Put32(request.data() + 16, 0x04030201);
    MODRAIL_Put32(request.data() + 20, 6);
    request[24] = 2;
    SimBytes reply = device.Handle(MODRAIL_CHANNEL_REQUEST, 0xFFFF, MODRAIL_STREAM_REQUESTS, request);
    EXPECT_EQ(reply[MODRAIL_OFF_STATUS], 1);
    SimBytes message;
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(device.TakeStreamMessage(&message));
        EXPECT_EQ(message, (SimBytes{1, 2, 3, 4, 1, 2}));
    }
    EXPECT_FALSE(device.TakeStreamMessage(&message));

    // One byte less than the maximum is already too much, so the limit is not held against the
    // pattern length alone.
    MODRAIL_Put32(request.data() + 20, uint32_t(MODRAIL_MAX_STREAM_MESSAGE - 1));
    reply = device.Handle(MODRAIL_CHANNEL_REQUEST, 0xFFFF, MODRAIL_STREAM_REQUESTS, request);
    EXPECT_EQ(reply[MODRAIL_OFF_STATUS], 0) << "a block larger than a stream message is refused";
}

TEST(SimFirmwareFile, LayoutTheLinkReads)
{
    SimBytes file = SIM_BuildFirmwareFile();
    ASSERT_GT(file.size(), 768u + 632u);
    EXPECT_EQ(MODRAIL_Get32(file.data() + 52), 768u);
    uint32_t records = MODRAIL_Get32(file.data() + 80);
    EXPECT_EQ(records, 768u + 632u);
    EXPECT_EQ(MODRAIL_Get32(file.data() + 96), 0u);
    VersionInfo record;
    std::memcpy(&record, file.data() + 768, sizeof record);
    EXPECT_TRUE(VERINFO_IsValid(&record));
    EXPECT_EQ(record.modRailDriver, 33105u);
    EXPECT_EQ(record.lastChangedRev, 92037u);

    // Records: 9000 and 3000 bytes with their byte sums, then the end mark.
    size_t at = records;
    for (uint32_t size : {9000u, 3000u}) {
        EXPECT_EQ(MODRAIL_Get32(file.data() + at + 4), size);
        uint32_t sum = 0;
        for (size_t i = 0; i < size; ++i)
            sum += file[at + 12 + i];
        EXPECT_EQ(MODRAIL_Get32(file.data() + at + 8), sum);
        at += 12 + size;
    }
    EXPECT_EQ(MODRAIL_Get32(file.data() + at + 4), 0u);
    // Image 17: directory entry at 80 + 16 * 17.
    EXPECT_EQ(MODRAIL_ImageEntryOffset(17), 352u);
    // The directory does not run evenly up to here: 80 + 16 * 23 would be 448, but the entry of
    // image 23 is at 512, 64 bytes further on.
    EXPECT_EQ(MODRAIL_ImageEntryOffset(23), 512u);
    // The loop left the position on the end mark, whose 12-byte header is followed directly by the
    // image: 1400 + 9012 + 3012 + 12 = 13436. The entry holds this offset and then the size, and
    // the image ends the file.
    EXPECT_EQ(MODRAIL_Get32(file.data() + 352), at + 12);
    EXPECT_EQ(MODRAIL_Get32(file.data() + 356), 24576u);
    EXPECT_EQ(file.size(), at + 12 + 24576);
}

TEST(SimFault, PlanEntries)
{
    struct Case {
        const char *text;
        bool ok;
        bool outgoing;
        uint32_t n;
        SimFaultAction action;
    };
    // The number must be at least 1 and end the text, so 0, an empty number and 1x are refused, as
    // are unknown directions and actions. In the refused rows the last three values only fill the
    // struct and are not compared.
    const Case cases[] = {
        {"out:drop:5", true, true, 5, SimFaultAction::Drop},
        {"in:dup:1", true, false, 1, SimFaultAction::Duplicate},
        {"out:reorder:12", true, true, 12, SimFaultAction::Reorder},
        {"in:drop:0", false, false, 0, SimFaultAction::Drop},
        {"sideways:drop:1", false, false, 0, SimFaultAction::Drop},
        {"out:lose:1", false, false, 0, SimFaultAction::Drop},
        {"out:drop:", false, false, 0, SimFaultAction::Drop},
        {"out:drop:1x", false, false, 0, SimFaultAction::Drop},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        SimFault fault{};
        ASSERT_EQ(SIM_ParseFault(c.text, &fault), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(fault.outgoing, c.outgoing);
        EXPECT_EQ(fault.n, c.n);
        EXPECT_EQ(fault.action, c.action);
    }
}

} // namespace
