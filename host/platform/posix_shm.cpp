// Shared memory blocks between the programs of one user: a POSIX shared
// memory object mapped read-write. The name is escaped like the named
// mutexes' file names and prefixed with the user id, so that programs of
// different users never meet; an object that is not ours or that others may
// read is not used.
#include "host/platform/platform.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string g_namePrefix;
} // namespace

void PlatSharedBlock::SetNamePrefix(const std::string &prefix)
{
    g_namePrefix = prefix;
}

std::string PlatSharedBlock::ObjectName(const std::string &name)
{
    return "/kv7-" + std::to_string(::geteuid()) + "-" + PLAT_SafeObjectName(g_namePrefix + name);
}

bool PlatSharedBlock::Open(const std::string &name, size_t size)
{
    Close();
    if (size == 0)
        return false;
    PlatFd fd(::shm_open(ObjectName(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.Valid())
        return false;
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return false;
    // A new object is empty; one a program made smaller is grown back (the
    // new part reads as zeros).
    if (size_t(info.st_size) < size && ::ftruncate(fd.Get(), off_t(size)) != 0)
        return false;
    void *map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
    if (map == MAP_FAILED)
        return false;
    data_ = static_cast<uint8_t *>(map);
    size_ = size;
    return true;
}

void PlatSharedBlock::Close()
{
    if (data_)
        ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}
