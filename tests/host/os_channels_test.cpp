// The operating-system driver's byte channels: serial ports over a
// pseudo-terminal pair, TCP clients and servers over loopback, and requests
// whose counts do not fit what they carry.
#include "host_fixture.h"
#include "link/host/net.h"
#include "host/platform/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The reply room the core gives a driver behind its reply pointer.
constexpr size_t kReplyRoom = HOST_BUFFER_SIZE - HOST_MESSAGE_OFFSET;

class OsChannels : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // Exactly the core's room: a reply written past it is caught by the
        // sanitizer build.
        reply_.assign(kReplyRoom, 0xEE);
    }
    void TearDown() override
    {
        HOST_CloseOsChannels();
        for (int fd : closeLater_)
            close(fd);
        HostTest::TearDown();
    }

    // Function 17 with that payload; the reply's length.
    uint16_t Send(const std::vector<uint8_t> &payload)
    {
        std::vector<uint8_t> message = DriverRequest(17, payload, payload.size() + 3);
        HOST_OsDriver(message.data(), reply_.data(), &Drivertable[0].data, Drivertable);
        return HOST_GetU16(reply_.data());
    }
    const uint8_t *Data() const { return reply_.data() + 2; }
    std::string DataText(size_t from, size_t length) const
    {
        return std::string(reinterpret_cast<const char *>(Data() + from), length);
    }

    static void PutU16(std::vector<uint8_t> &p, size_t at, uint16_t v)
    {
        if (p.size() < at + 2)
            p.resize(at + 2);
        HOST_PutU16(p.data() + at, v);
    }
    static void PutText(std::vector<uint8_t> &p, size_t at, const std::string &text)
    {
        p.resize(at);
        p.insert(p.end(), text.begin(), text.end());
        p.push_back(0);
    }

    static std::vector<uint8_t> SerialOpen(const std::string &name, uint32_t baud = 9600, uint8_t data = 8,
                                           uint8_t stop = 1, uint8_t parity = 0, uint8_t flow = 0)
    {
        std::vector<uint8_t> p(10, 0);
        p[0] = 1;
        HOST_PutU32(p.data() + 2, baud);
        p[6] = data;
        p[7] = stop;
        p[8] = parity;
        p[9] = flow;
        PutText(p, 10, name);
        return p;
    }
    // Serial (0) or client (16) transfer.
    static std::vector<uint8_t> Transfer(uint8_t sub, int channel, const std::string &write, uint16_t most,
                                         int writeCount = -1)
    {
        std::vector<uint8_t> p(10, 0);
        p[0] = sub;
        p[1] = uint8_t(channel);
        HOST_PutU16(p.data() + 6, uint16_t(writeCount >= 0 ? writeCount : int(write.size())));
        HOST_PutU16(p.data() + 8, most);
        p.insert(p.end(), write.begin(), write.end());
        return p;
    }

    // A pseudo-terminal pair: the master's descriptor and the slave's path.
    int OpenPty(std::string *slave)
    {
        int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master, 0);
        EXPECT_EQ(grantpt(master), 0);
        EXPECT_EQ(unlockpt(master), 0);
        *slave = ptsname(master);
        closeLater_.push_back(master);
        return master;
    }

    // A port that nothing listens on right now.
    static uint16_t FreePort()
    {
        uint16_t port = 0;
        int fd = PLAT_TcpListen(PLAT_LOOPBACK, 0, 1, &port);
        PLAT_CloseSocket(fd);
        return port;
    }

    static std::string ReadFor(int fd, size_t want)
    {
        std::string got;
        char buffer[4096];
        while (got.size() < want) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0)
                break;
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, size_t(n));
        }
        return got;
    }

    std::vector<uint8_t> reply_;
    std::vector<int> closeLater_;
};

TEST(SerialDevicePath, PortNamesMapToDevices)
{
    struct Case {
        const char *name;
        const char *path;
    } cases[] = {
        {"COM1", "/dev/ttyS0"},   {"COM3", "/dev/ttyS2"},       {"COM12", "/dev/ttyS11"},
        {"ttyUSB0", "/dev/ttyUSB0"}, {"/dev/pts/4", "/dev/pts/4"}, {"COM", "/dev/COM"},
        {"COM0", "/dev/COM0"},    {"COMX", "/dev/COMX"},        {"com2", "/dev/com2"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PLAT_SerialDevicePath(c.name), c.path) << c.name;
}

// Every data-bits, parity, stop-bits and flow code as termios bits.
TEST(SerialLineFlags, CodesGiveTheirBits)
{
    struct Case {
        uint8_t data, stop, parity, flow;
        tcflag_t cflag, iflag;
    } cases[] = {
        {8, 1, 0, 0, CS8, 0},
        {7, 1, 1, 0, CS7 | PARENB, 0},
        {8, 2, 2, 0, CS8 | PARENB | PARODD | CSTOPB, 0},
        {8, 1, 3, 0, CS8 | PARENB | CMSPAR, 0},
        {8, 1, 4, 0, CS8 | PARENB | CMSPAR | PARODD, 0},
        {8, 1, 5, 0, CS8, 0},         // unknown parity: none
        {5, 3, 0, 0, CS5 | CSTOPB, 0}, // one and a half at 5 bits
        {6, 0, 0, 0, CS6, 0},          // unknown stop code: one
        {9, 7, 0, 0, CS8, 0},
        {8, 1, 0, 0x01, CS8 | CRTSCTS, 0},
        {8, 1, 0, 0x02, CS8, 0}, // DTR/DSR: no termios bit
        {8, 1, 0, 0x04, CS8, IXON | IXOFF},
        {8, 1, 0, 0x07, CS8 | CRTSCTS, IXON | IXOFF},
    };
    for (const Case &c : cases) {
        PlatSerialSettings s;
        s.dataBits = c.data;
        s.stopCode = c.stop;
        s.parityCode = c.parity;
        s.flowBits = c.flow;
        PlatSerialLineFlags f = PLAT_SerialLineFlags(s);
        EXPECT_EQ(f.cflag, c.cflag) << int(c.data) << int(c.stop) << int(c.parity) << int(c.flow);
        EXPECT_EQ(f.iflag, c.iflag) << int(c.data) << int(c.stop) << int(c.parity) << int(c.flow);
    }
}

// What a pseudo-terminal keeps of an opened port's settings, read back
// from the other side of the pair (the pty driver itself forces 8 data
// bits and clears the parity enable, so those are left to the table above).
TEST_F(OsChannels, SerialSettingsReachTheLine)
{
    struct Case {
        uint32_t baud;
        uint8_t stop, parity, flow;
        tcflag_t cflag; // of PARODD, CMSPAR, CSTOPB, CRTSCTS
        tcflag_t iflag;
        speed_t speed;
    } cases[] = {
        {9600, 1, 0, 0, 0, 0, B9600},
        {38400, 2, 2, 0, PARODD | CSTOPB, 0, B38400},
        {19200, 1, 4, 0x01, PARODD | CMSPAR | CRTSCTS, 0, B19200},
        {115200, 3, 3, 0x04, CMSPAR | CSTOPB, IXON | IXOFF, B115200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baud);
        std::string slave;
        int master = OpenPty(&slave);
        ASSERT_EQ(Send(SerialOpen(slave, c.baud, 8, c.stop, c.parity, c.flow)), 2);
        int channel = Data()[0];
        EXPECT_EQ(Data()[1], 0);
        termios t{};
        ASSERT_EQ(tcgetattr(master, &t), 0); // a master reads its slave's settings
        EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR | CSTOPB | CRTSCTS), c.cflag);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), c.iflag);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        ASSERT_EQ(Send({2, uint8_t(channel)}), 2);
        EXPECT_EQ(Data()[0], channel);
    }
}

TEST_F(OsChannels, SerialTransfersBothWaysAndReadsReturnAtOnce)
{
    std::string slave;
    int master = OpenPty(&slave);
    ASSERT_EQ(Send(SerialOpen(slave, 38400)), 2);
    int channel = Data()[0];
    EXPECT_EQ(channel, 1);

    // Nothing waiting: only the four header bytes, and at once.
    ASSERT_EQ(Send(Transfer(0, channel, "", 100)), 4);
    EXPECT_EQ(Data()[0], channel);
    EXPECT_EQ(Data()[1], 0);
    EXPECT_EQ(HOST_GetU16(Data() + 2), 4096);

    ASSERT_EQ(Send(Transfer(0, channel, "hello", 0)), 4);
    EXPECT_EQ(ReadFor(master, 5), "hello");

    ASSERT_EQ(write(master, "abc", 3), 3);
    std::string got;
    for (int i = 0; i < 200 && got.size() < 3; ++i) {
        uint16_t n = Send(Transfer(0, channel, "", 100));
        ASSERT_GE(n, 4);
        got += DataText(4, n - 4u);
        if (got.size() < 3)
            usleep(5000);
    }
    EXPECT_EQ(got, "abc");

    // A write count beyond the bytes the request carries writes only those.
    ASSERT_EQ(Send(Transfer(0, channel, "xy", 0, 60000)), 4);
    EXPECT_EQ(ReadFor(master, 2), "xy");
}

TEST_F(OsChannels, SerialChannelsAreExclusiveNumberedAndCounted)
{
    std::string first;
    OpenPty(&first);
    ASSERT_EQ(Send(SerialOpen(first)), 2);
    EXPECT_EQ(Data()[0], 1);
    // A second opener of the same port is refused.
    EXPECT_EQ(Send(SerialOpen(first)), 0);
    EXPECT_EQ(Send(SerialOpen(dir_ + "/no-such-port")), 0);
    for (int i = 2; i <= 9; ++i) {
        std::string slave;
        OpenPty(&slave);
        ASSERT_EQ(Send(SerialOpen(slave)), 2) << i;
        EXPECT_EQ(Data()[0], i);
    }
    std::string tenth;
    OpenPty(&tenth);
    EXPECT_EQ(Send(SerialOpen(tenth)), 0);
    // A freed number is handed out again.
    ASSERT_EQ(Send({2, 4}), 2);
    ASSERT_EQ(Send(SerialOpen(tenth)), 2);
    EXPECT_EQ(Data()[0], 4);
}

// Requests naming channels that are not open, and requests cut short,
// are empty replies; none touches another channel.
TEST_F(OsChannels, ClosedUnknownAndShortRequestsFail)
{
    const std::vector<std::vector<uint8_t>> requests = {
        {},          {0},          {0, 1},      {1},        {2, 1},      {2, 0},       {2, 10},
        {2, 255},    {16, 3},      {17},        {18, 1},    {19},        {31, 1},      {32},
        {34, 1},     {35, 2},      {36, 1, 10}, {37, 1, 2}, {38},        {255, 1},     {3, 1},
        Transfer(0, 9, "abc", 10), Transfer(16, 0, "", 10), SerialOpen(""),
    };
    for (const std::vector<uint8_t> &r : requests) {
        reply_[0] = reply_[1] = 0xEE;
        EXPECT_EQ(Send(r), 0) << testing::PrintToString(r);
    }
}

TEST_F(OsChannels, ClientConnectsTransfersAndWakesTheWait)
{
    uint16_t port = 0;
    int listener = PLAT_TcpListen(PLAT_LOOPBACK, 0, 1, &port);
    ASSERT_GE(listener, 0);
    closeLater_.push_back(listener);

    std::vector<uint8_t> open(10, 0);
    open[0] = 17;
    HOST_PutU16(open.data() + 2, port);
    PutText(open, 10, "127.0.0.1");
    ASSERT_EQ(Send(open), 2);
    int channel = Data()[0];
    EXPECT_EQ(channel, 1);
    int peer = PLAT_Accept(listener, nullptr);
    ASSERT_GE(peer, 0);
    closeLater_.push_back(peer);

    // No data yet: the read fails.
    EXPECT_EQ(Send(Transfer(16, channel, "", 100)), 0);

    ASSERT_EQ(Send(Transfer(16, channel, "ping", 0)), 4);
    EXPECT_EQ(ReadFor(peer, 4), "ping");

    // Data arriving ends the message loop's wait.
    ASSERT_EQ(write(peer, "pong", 4), 4);
    EXPECT_TRUE(PLAT_WaitForEvents(5000));
    uint16_t n = Send(Transfer(16, channel, "", 100));
    ASSERT_EQ(n, 8);
    EXPECT_EQ(HOST_GetU16(Data() + 2), 4096);
    EXPECT_EQ(DataText(4, 4), "pong");

    // A read maximum beyond the reply's room is cut to it.
    std::string big(20000, 'z');
    size_t sent = 0;
    while (sent < big.size()) {
        ssize_t w = write(peer, big.data() + sent, big.size() - sent);
        ASSERT_GT(w, 0);
        sent += size_t(w);
    }
    usleep(50000);
    n = Send(Transfer(16, channel, "", 65535));
    ASSERT_GE(n, 4);
    EXPECT_LE(size_t(n) + 2, kReplyRoom);
    EXPECT_EQ(size_t(n), kReplyRoom - 2) << "the whole room is used when that much waits";

    ASSERT_EQ(Send({18, uint8_t(channel)}), 2);
    EXPECT_EQ(Send({18, uint8_t(channel)}), 0);
    EXPECT_EQ(PLAT_WaitSocketCount(), 0);
}

TEST_F(OsChannels, ClientToNobodyOrAnUnknownHostFails)
{
    std::vector<uint8_t> open(10, 0);
    open[0] = 17;
    HOST_PutU16(open.data() + 2, FreePort());
    PutText(open, 10, "127.0.0.1");
    EXPECT_EQ(Send(open), 0);
    PutText(open, 10, "no-such-host.invalid");
    EXPECT_EQ(Send(open), 0);
    EXPECT_EQ(NET_UserCount(), 0);
}

// With the wait list full a client channel still opens and works, only
// without waking the message loop.
TEST_F(OsChannels, ClientOpensWithTheWaitListFull)
{
    std::vector<int> events;
    while (PLAT_WaitSocketCount() < PLAT_MAX_WAIT_SOCKETS) {
        int fd = PLAT_EventCreate();
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(PLAT_RegisterWaitSocket(fd));
        events.push_back(fd);
    }
    uint16_t port = 0;
    int listener = PLAT_TcpListen(PLAT_LOOPBACK, 0, 1, &port);
    closeLater_.push_back(listener);
    std::vector<uint8_t> open(10, 0);
    open[0] = 17;
    HOST_PutU16(open.data() + 2, port);
    PutText(open, 10, "localhost");
    ASSERT_EQ(Send(open), 2);
    int channel = Data()[0];
    int peer = PLAT_Accept(listener, nullptr);
    closeLater_.push_back(peer);
    ASSERT_EQ(Send(Transfer(16, channel, "full", 0)), 4);
    EXPECT_EQ(ReadFor(peer, 4), "full");
    ASSERT_EQ(Send({18, uint8_t(channel)}), 2);
    EXPECT_EQ(PLAT_WaitSocketCount(), PLAT_MAX_WAIT_SOCKETS);
    for (int fd : events) {
        PLAT_UnregisterWaitSocket(fd);
        close(fd);
    }
}

TEST_F(OsChannels, ServerAcceptsReceivesSendsAndTakesTheNextConnection)
{
    uint16_t port = FreePort();
    std::vector<uint8_t> listen = {33, 0};
    PutU16(listen, 2, port);
    ASSERT_EQ(Send(listen), 2);
    int channel = Data()[0];
    EXPECT_EQ(channel, 1);

    // Nothing to accept, nothing to receive yet.
    EXPECT_EQ(Send({35, uint8_t(channel)}), 0);
    EXPECT_EQ(Send({36, uint8_t(channel), 100, 0}), 0);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        int peer = PLAT_TcpConnect(PLAT_LOOPBACK, port);
        ASSERT_GE(peer, 0);
        uint16_t n = 0;
        for (int i = 0; i < 200 && (n = Send({35, uint8_t(channel)})) == 0; ++i)
            usleep(5000);
        ASSERT_GT(n, 3);
        EXPECT_EQ(HOST_GetU16(Data()), 1);
        std::string text(reinterpret_cast<const char *>(Data() + 2));
        EXPECT_EQ(n, 2 + text.size() + 1);
        EXPECT_NE(text.find(" (127.0.0.1)"), std::string::npos) << text;
        EXPECT_EQ(text.find(" (127.0.0.1)") + 12, text.size()) << text;
        // One connection per channel.
        EXPECT_EQ(Send({35, uint8_t(channel)}), 0);

        ASSERT_EQ(Send({36, uint8_t(channel), 100, 0}), 2);
        EXPECT_EQ(Data()[1], 0);
        ASSERT_EQ(write(peer, "xyz", 3), 3);
        std::string got;
        for (int i = 0; i < 200 && got.empty(); ++i) {
            n = Send({36, uint8_t(channel), 100, 0});
            ASSERT_GE(n, 2);
            got = DataText(2, n - 2u);
            if (got.empty())
                usleep(5000);
        }
        EXPECT_EQ(got, "xyz");

        std::vector<uint8_t> send = {37, uint8_t(channel)};
        PutU16(send, 2, 60000); // more than the request carries: only "hi" goes
        send.push_back('h');
        send.push_back('i');
        ASSERT_EQ(Send(send), 2);
        EXPECT_EQ(ReadFor(peer, 2), "hi");

        close(peer);
        n = 0;
        for (int i = 0; i < 200; ++i) {
            n = Send({36, uint8_t(channel), 100, 0});
            if (n == 2 && Data()[1] == 1)
                break;
            usleep(5000);
        }
        ASSERT_EQ(n, 2);
        EXPECT_EQ(Data()[1], 1) << "closed flag";
        // The connection is gone: sending has nowhere to go.
        EXPECT_EQ(Send(send), 0);
    }
    ASSERT_EQ(Send({34, uint8_t(channel)}), 2);
    EXPECT_EQ(Send({35, uint8_t(channel)}), 0);
    EXPECT_EQ(NET_UserCount(), 0);
}

TEST_F(OsChannels, TheTenthListenFails)
{
    for (int i = 1; i <= 9; ++i) {
        ASSERT_EQ(Send({33, 0, 0, 0}), 2) << i;
        EXPECT_EQ(Data()[0], i);
    }
    EXPECT_EQ(Send({33, 0, 0, 0}), 0);
    EXPECT_EQ(NET_UserCount(), 9);
    HOST_CloseOsChannels();
    EXPECT_EQ(NET_UserCount(), 0);
}

} // namespace
