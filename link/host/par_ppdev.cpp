// The port operations over the kernel's ppdev interface: the node is opened
// once, claimed with PPCLAIM, and its EPP (or ECP) cycles are plain reads and
// writes in the mode set with PPSETMODE; an address cycle is a one-byte
// write with the mode's address flag set for that write only.
#include "link/host/par_link.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace {

int Fail()
{
    return -errno;
}

int Open(const char *path)
{
    int fd = ::open(path, O_RDWR | O_CLOEXEC);
    return fd >= 0 ? fd : Fail();
}

int Claim(int fd)
{
    return ::ioctl(fd, PPCLAIM) == 0 ? 0 : Fail();
}

void Release(int fd)
{
    ::ioctl(fd, PPRELEASE);
}

int Modes(int fd, uint32_t *modes)
{
    unsigned int bits = 0;
    if (::ioctl(fd, PPGETMODES, &bits) != 0)
        return Fail();
    *modes = bits;
    return 0;
}

int SetMode(int fd, int mode)
{
    return ::ioctl(fd, PPSETMODE, &mode) == 0 ? 0 : Fail();
}

long Write(int fd, const uint8_t *data, size_t n)
{
    for (;;) {
        ssize_t r = ::write(fd, data, n);
        if (r >= 0)
            return long(r);
        if (errno != EINTR)
            return Fail();
    }
}

long Read(int fd, uint8_t *data, size_t n)
{
    for (;;) {
        ssize_t r = ::read(fd, data, n);
        if (r >= 0)
            return long(r);
        if (errno != EINTR)
            return Fail();
    }
}

int Address(int fd, uint8_t value)
{
    int mode = 0;
    if (::ioctl(fd, PPGETMODE, &mode) != 0)
        return Fail();
    int r = SetMode(fd, mode | IEEE1284_ADDR);
    if (r != 0)
        return r;
    long written = Write(fd, &value, 1);
    int back = SetMode(fd, mode);
    if (written < 0)
        return int(written);
    if (written != 1)
        return -EIO;
    return back;
}

void Close(int fd)
{
    ::close(fd);
}

} // namespace

const ParPortOps QBX_PpdevPortOps = {
    .open = Open,
    .claim = Claim,
    .release = Release,
    .modes = Modes,
    .setMode = SetMode,
    .address = Address,
    .write = Write,
    .read = Read,
    .close = Close,
};
