// The fast serial transfer service against kv7sim's far end of the lines,
// both in this process on a socket in a fresh folder: bytes handed over in
// a transmit half reach the far end and come back through the receive
// halves in order, the far end's line errors and marks reach the buffers,
// and the far end's option is parsed strictly.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "host/serial_service.h"
#include "instruments/serial/com_line.h"
#include "instruments/serial/com_wire.h"
#include "sim/sim_serial.h"

namespace {

// Waits for a condition the other threads bring about (bounded; no timing
// is asserted).
bool Eventually(const std::function<bool()> &done)
{
    // Five thousand tries with a pause of 1 ms give the other threads about five seconds at least.
    // The condition is called anew on each try, so it may do work of its own, as the one in Take
    // does.
    for (int i = 0; i < 5000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One more look after the last pause, so that a condition met during that pause still counts.
    return done();
}

class SerialServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the real name over the six X in place, so the pattern has to be a
        // writable array and not a literal.
        char pattern[] = "/tmp/kv7serialXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/line";
    }
    void TearDown() override
    {
        // The service stops before its far end goes and before the buffers below are dropped, so
        // its side no longer works on halves that are about to be freed.
        SERIAL_StopService();
        end_.reset();
        // The channels outlive a test, so whatever stays set here would be seen by the next one.
        // The pointers in block own nothing; they are cleared before the stores that drop the
        // owning references.
        for (int c = 0; c < COM_CHANNELS; ++c) {
            ComChannel &ch = COM_Channel(c);
            ch.block.receive = ch.block.transmit = nullptr;
            ch.receive.store(nullptr);
            ch.transmit.store(nullptr);
        }
        std::filesystem::remove_all(dir_);
    }
    void StartEnd(const std::string &options)
    {
        // The options are appended to the socket path, giving a text such as path:echo for the
        // parser. The far end starts before the service, and the wait at the end lets a test count
        // on a standing connection.
        SimSerialConfig config;
        ASSERT_TRUE(SIM_ParseSerial((path_ + options).c_str(), &config));
        end_ = std::make_unique<SimSerialEnd>(config);
        ASSERT_TRUE(end_->Start());
        ASSERT_TRUE(SERIAL_StartService(path_));
        ASSERT_TRUE(Eventually([] { return SERIAL_Connected(); }));
    }
    static void MakeBuffers(int channel)
    {
        ComChannel &ch = COM_Channel(channel);
        auto rx = COM_NewTransferBuffer(COM_HALF_MIN, false);
        auto tx = COM_NewTransferBuffer(COM_HALF_MIN, true);
        // The block gets bare pointers while the two stores below keep the buffers alive after rx
        // and tx go out of scope. Both tests call this before StartEnd, so the halves are in place
        // when the first bytes arrive.
        ch.block.receive = rx.get();
        ch.block.transmit = tx.get();
        ch.receive.store(rx);
        ch.transmit.store(tx);
    }
    // The module's side of a transmit hand-over.
    static void Hand(int channel, const std::string &bytes)
    {
        // The half to fill is the one currentHalf does not name: with currentHalf 0 it is half 1.
        // A negative state marks it as free, so the wait keeps bytes not yet sent from being
        // overwritten. The size is not checked, so the bytes must fit into a half.
        ComTransferBuffer *t = COM_Channel(channel).block.transmit;
        ASSERT_TRUE(Eventually([&] { return t->state[t->currentHalf.load() ^ 1].load() < 0; }));
        uint8_t other = t->currentHalf.load() ^ 1;
        std::memcpy(t->half[other], bytes.data(), bytes.size());
        t->count[other].store(uint32_t(bytes.size()));
        // The state is stored last because it hands the half over; bytes and count must be
        // complete by then.
        t->state[other].store(0);
    }
    // The module's side of the receive hand-over, until n bytes came.
    static std::string Take(int channel, size_t n)
    {
        ComTransferBuffer *r = COM_Channel(channel).block.receive;
        std::string got;
        // Each call of the condition empties at most one half, and a count of zero means nothing
        // has come yet.
        Eventually([&] {
            uint8_t current = r->currentHalf.load();
            uint32_t count = r->count[current].load();
            if (count) {
                got.append(reinterpret_cast<const char *>(r->half[current]), count);
                // The other half becomes current before the old count is cleared, so once the old
                // half reads as empty it is no longer the current one.
                r->currentHalf.store(uint8_t(current ^ 1));
                r->count[current].store(0);
            }
            // Halves are taken whole, so the result can be longer than n. After a timeout it is
            // shorter, and the comparison in the test fails.
            return got.size() >= n;
        });
        return got;
    }
    std::string dir_, path_;
    std::unique_ptr<SimSerialEnd> end_;
};

TEST_F(SerialServiceTest, EchoComesBackInOrderOnItsChannel)
{
    MakeBuffers(0);
    MakeBuffers(1);
    StartEnd(":echo");
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        // Block 0 is just the 7 bytes of its greeting, block 39 has 8 bytes and 3900 times the
        // letter n. Together the forty blocks make 78310 bytes, all handed over before the first
        // echo is taken.
        std::string block = "hello " + std::to_string(i) + std::string(size_t(i) * 100, char('a' + i % 26));
        Hand(0, block);
        expected += block;
    }
    Hand(1, "on B");
    EXPECT_EQ(Take(0, expected.size()), expected);
    EXPECT_EQ(Take(1, 4), "on B");
    // The far end's own record is compared too, which tells a loss on the way out from one on the
    // way back.
    std::vector<uint8_t> a = end_->Received(0);
    EXPECT_EQ(std::string(a.begin(), a.end()), expected);
}

TEST_F(SerialServiceTest, InjectedBytesStatusAndMarks)
{
    MakeBuffers(1);
    // The doubled backslashes leave the escapes to the option parser, which makes five bytes of
    // them: a, b, CR, LF and 0xC1. Letter B is channel 1.
    StartEnd(":inject=B=ab\\r\\n\\xC1:status=B=0x5000:overrun=B:underrun=B");
    EXPECT_EQ(Take(1, 5), "ab\r\n\xC1");
    ComChannelBlock &b = COM_Channel(1).block;
    EXPECT_TRUE(Eventually([&] { return b.transmit->mark.load() == 1; }));
    // The receive mark and the line status are read without a wait of their own, so they have to
    // be in place once the transmit mark is seen.
    EXPECT_EQ(b.receive->mark.load(), 1);
    EXPECT_EQ(b.receive->lineStatus.load(), COM_STATUS_PARITY | COM_STATUS_FRAMING);
    Hand(1, "x");
    EXPECT_TRUE(Eventually([&] { return end_->Received(1).size() == 1; }));
}

TEST(SimSerialOption, ParsedStrictly)
{
    struct Case {
        const char *text;
        // The expected echo and inject count are compared only in rows with ok set. Echo is on by
        // default and goes off when inject is given without echo; status and the marks leave it
        // on.
        bool ok, echo;
        size_t inject;
    } const cases[] = {
        {"/tmp/s", true, true, 0},
        {"/tmp/s:echo", true, true, 0},
        {"/tmp/s:inject=A=hi", true, false, 1},
        {"/tmp/s:inject=A=hi:echo", true, true, 1},
        {"/tmp/s:inject=C=hi", false, true, 0},
        {"/tmp/s:inject=A=\\q", false, true, 0},
        {"/tmp/s:inject=A=\\x4", false, true, 0},
        {"/tmp/s:status=A=0xFFFF", true, true, 0},
        {"/tmp/s:status=A=0x10000", false, true, 0},
        {"/tmp/s:overrun=B:underrun=A", true, true, 0},
        {"/tmp/s:overrun=", false, true, 0},
        {"/tmp/s:loud", false, true, 0},
        {"", false, true, 0},
    };
    for (const Case &c : cases) {
        SimSerialConfig config;
        EXPECT_EQ(SIM_ParseSerial(c.text, &config), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(config.echo, c.echo) << c.text;
            EXPECT_EQ(config.inject.size(), c.inject) << c.text;
        }
    }
}

TEST(ComWire, ReaderTakesWholeRecordsAndSkipsUnknownOnes)
{
    std::vector<uint8_t> stream;
    const uint8_t data[] = {1, 2, 3};
    COM_WireAppend(stream, COM_WIRE_DATA, 1, data, 3);
    COM_WireAppend(stream, 9, 0, data, 2);             // unknown type
    COM_WireAppend(stream, COM_WIRE_OVERRUN, 0, nullptr, 0);
    // Written by hand as type and channel in one byte, the length 1 with its low byte first, and
    // one payload byte. The reader must use that length to step over the record, or it would miss
    // the underrun behind it.
    stream.insert(stream.end(), {0x21, 1, 0, 7});      // channel 2
    COM_WireAppend(stream, COM_WIRE_UNDERRUN, 0, nullptr, 0);
    ComWireReader reader;
    std::vector<ComWireRecord> got;
    // One byte at a time: nothing is taken before it is whole.
    for (uint8_t b : stream) {
        reader.Feed(&b, 1);
        ComWireRecord r;
        while (reader.Next(&r))
            got.push_back(r);
    }
    // Five records went in; the unknown type and channel 2 are dropped without ending the stream.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].type, COM_WIRE_DATA);
    EXPECT_EQ(got[0].channel, 1);
    EXPECT_EQ(got[0].payload, std::vector<uint8_t>({1, 2, 3}));
    EXPECT_EQ(got[1].type, COM_WIRE_OVERRUN);
    EXPECT_EQ(got[2].type, COM_WIRE_UNDERRUN);
    // 65535 bytes go as one record, a payload past them as two.
    std::vector<uint8_t> most(65535, 0x55), one;
    COM_WireAppend(one, COM_WIRE_DATA, 0, most.data(), most.size());
    EXPECT_EQ(one.size(), 65535u + COM_WIRE_HEADER);
    std::vector<uint8_t> big(65536, 0x55), out;
    COM_WireAppend(out, COM_WIRE_DATA, 0, big.data(), big.size());
    // The length field has 16 bits, so 65536 bytes split into 65535 and 1, each with its own
    // header. The two bytes checked below are the first record's length, 0xFFFF.
    EXPECT_EQ(out.size(), 65536u + 2 * COM_WIRE_HEADER);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0xFF);
}

} // namespace
