// Serial ports on termios: an exclusive, raw, non-blocking port whose reads
// return at once and whose writes wait for one bounded deadline.
//
// Only the kernel's termios2 interface sets any rate, so this file speaks it
// alone (its header and <termios.h> cannot be included together).
#include "host/platform/platform.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

tcflag_t DataBitsFlag(uint8_t bits)
{
    switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

// The standard rate constants, for drivers that only know those; any
// other rate goes as BOTHER with the number itself.
speed_t RateConstant(uint32_t baud)
{
    struct Rate {
        uint32_t baud;
        speed_t code;
    };
    static constexpr Rate rates[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
        {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
        {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
        {576000, B576000}, {921600, B921600}, {1000000, B1000000},
    };
    for (const Rate &r : rates)
        if (r.baud == baud)
            return r.code;
    return BOTHER;
}

int Fail(int fd)
{
    int e = errno;
    close(fd);
    return -e;
}

} // namespace

PlatSerialLineFlags PLAT_SerialLineFlags(const PlatSerialSettings &s)
{
    PlatSerialLineFlags f;
    f.cflag = DataBitsFlag(s.dataBits);
    switch (s.parityCode) {
    case 1: f.cflag |= PARENB; break;                   // even
    case 2: f.cflag |= PARENB | PARODD; break;          // odd
    case 3: f.cflag |= PARENB | CMSPAR; break;          // space
    case 4: f.cflag |= PARENB | CMSPAR | PARODD; break; // mark
    default: break;
    }
    // Two stop bits; at 5 data bits the line makes that one and a half.
    if (s.stopCode == 2 || s.stopCode == 3)
        f.cflag |= CSTOPB;
    if (s.flowBits & PLAT_SERIAL_FLOW_RTS_CTS)
        f.cflag |= CRTSCTS;
    if (s.flowBits & PLAT_SERIAL_FLOW_XON_XOFF)
        f.iflag |= IXON | IXOFF;
    return f;
}

std::string PLAT_SerialDevicePath(const std::string &name)
{
    // "COMn" (n from 1) names the n-th on-board port.
    if (name.size() > 3 && name.compare(0, 3, "COM") == 0) {
        unsigned n = 0;
        bool digits = true;
        for (size_t i = 3; i < name.size(); ++i) {
            char c = name[i];
            if (c < '0' || c > '9' || n > 100000) {
                digits = false;
                break;
            }
            n = n * 10 + unsigned(c - '0');
        }
        if (digits && n >= 1)
            return "/dev/ttyS" + std::to_string(n - 1);
    }
    if (name.find('/') == std::string::npos)
        return "/dev/" + name;
    return name;
}

int PLAT_SerialOpen(const std::string &path, const PlatSerialSettings &s)
{
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    // TIOCEXCL keeps out other openers that do not lock; the lock keeps out
    // those that do (and a second channel of this program).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0)
        return Fail(fd);
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return Fail(fd);
    // Raw: no line editing, no translation, no signals, no echo.
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    PlatSerialLineFlags line = PLAT_SerialLineFlags(s);
    t.c_cflag |= CREAD | CLOCAL | line.cflag;
    t.c_iflag |= line.iflag;
    speed_t code = RateConstant(s.baud);
    t.c_cflag |= code | (code << IBSHIFT);
    t.c_ispeed = s.baud;
    t.c_ospeed = s.baud;
    // Reads return at once with what is there.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (ioctl(fd, TCSETS2, &t) != 0)
        return Fail(fd);
    // The DTR/DSR handshake has no termios form: DTR is raised and stays
    // up, DSR is not watched.
    if (s.flowBits & PLAT_SERIAL_FLOW_DTR_DSR) {
        int dtr = TIOCM_DTR;
        ioctl(fd, TIOCMBIS, &dtr);
    }
    return fd;
}

int PLAT_SerialRead(int fd, void *data, size_t n)
{
    ssize_t r = read(fd, data, n);
    if (r >= 0)
        return int(r);
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return 0;
    return -errno;
}

int PLAT_SerialWrite(int fd, const void *data, size_t n, int deadlineMs)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(deadlineMs);
    const char *bytes = static_cast<const char *>(data);
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(fd, bytes + done, n - done);
        if (w > 0) {
            done += size_t(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return -errno;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return -ETIMEDOUT;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, int(left));
    }
    return 0;
}

void PLAT_SerialClose(int fd)
{
    if (fd >= 0)
        close(fd);
}
