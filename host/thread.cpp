// The thread and mutex layer and its registry of known threads.
#include "host/thread.h"

#include "core/interp/str.h"
#include "host/platform/platform.h"

#include <pthread.h>

#include <array>
#include <new>
#include <vector>

namespace {

// Starts, finds, joins and names threads and wraps counting mutexes. The PTH_ functions work on
// records supplied by the caller, and the OS_ functions mostly forward to them, adding heap
// allocation and release of the records. Started threads and the main thread are entered in one
// fixed table, searched by thread id, which is how a running thread gets back to its own record.
// The table's lock is itself a MutexRecord taken through PTH_MutexLock, so it is recursive, and
// thread start relies on that. OS_InitMainThread has to run before OS_IsMainThread can answer
// true.
struct RegistryEntry {
    ThreadRecord *record = nullptr;
    bool used = false;
};

// The registry's mutex exists from its first use on, whichever thread that
// is: threads may start before (or without) PTH_InitMainThread.
MutexRecord &RegistryMutex()
{
    static MutexRecord mutex;
    // The static initialiser runs once, even when several threads arrive together; later calls
    // only fetch the mutex.
    static const int made = PTH_MutexInit(&mutex);
    (void)made;
    return mutex;
}
std::array<RegistryEntry, PTH_REGISTRY_SIZE> registry;
ThreadRecord mainThread;

// Holds the registry mutex for one scope.
class RegistryGuard {
public:
    RegistryGuard() { PTH_MutexLock(&RegistryMutex()); }
    ~RegistryGuard() { PTH_MutexUnlock(&RegistryMutex()); }
    RegistryGuard(const RegistryGuard &) = delete;
    RegistryGuard &operator=(const RegistryGuard &) = delete;
};

// System mutexes that were freed while locked stay alive here, as a freed
// locked mutex must not be destroyed under its owner.
std::vector<std::unique_ptr<std::recursive_mutex>> abandonedMutexes;
std::mutex abandonedLock;

} // namespace

// ---- PTH_ -------------------------------------------------------------------

int PTH_InitMainThread(ThreadRecord *record)
{
    if (!record)
        return -1;
    record->id = PLAT_ThreadId();
    record->self = nullptr;
    return PTH_ThreadRegister(record);
}

// Takes the first free slot and returns its index, 0 to 99, or -1 when the table is full. The
// table stores the bare pointer, so the record must be non-null and outlive its entry.
int PTH_ThreadRegister(ThreadRecord *record)
{
    RegistryGuard guard;
    for (size_t i = 0; i < registry.size(); ++i)
        if (!registry[i].used) {
            registry[i] = {record, true};
            return int(i);
        }
    return -1;
}

int PTH_ThreadUnregister(ThreadRecord *record)
{
    RegistryGuard guard;
    for (RegistryEntry &entry : registry)
        if (entry.used && entry.record->id == record->id) {
            entry = {};
            return 0;
        }
    return -1;
}

// The lock is released on return, so the caller must make sure that nobody frees the record while
// it is in use.
ThreadRecord *PTH_ThreadFind(uint64_t id)
{
    RegistryGuard guard;
    for (RegistryEntry &entry : registry)
        if (entry.used && entry.record->id == id)
            return entry.record;
    return nullptr;
}

ThreadRecord *PTH_ThreadCurrent()
{
    return PTH_ThreadFind(PLAT_ThreadId());
}

int PTH_ThreadStart(ThreadRecord *record, const void *, PthRoutine routine, void *context)
{
    if (!record || !routine)
        return -1;
    // Held from before the thread starts until it is registered: a routine that at once asks for
    // its own record waits here instead of missing it. PTH_ThreadRegister locks again inside,
    // taking the depth from 1 to 2 and back.
    RegistryGuard guard;
    auto exitCode = std::make_shared<uint32_t>(0);
    try {
        // The lambda shares ownership of the result, so a detached thread can still write it after
        // the record is deleted. The record's handle must not be joinable here, as assigning over
        // a running std::thread ends the process.
        record->handle = std::thread([routine, context, exitCode] { *exitCode = routine(context); });
    } catch (const std::system_error &) {
        return -1;
    }
    // PTH_ThreadCurrent compares this with PLAT_ThreadId, so both must give the same value for a
    // thread.
    record->id = uint64_t(record->handle.native_handle());
    record->exitCode = exitCode;
    record->self = record;
    PTH_ThreadRegister(record); // a full registry leaves the thread running, unknown
    return 0;
}

bool PTH_ThreadEqual(const ThreadRecord *a, const ThreadRecord *b)
{
    return a && b && a->id == b->id;
}

int PTH_ThreadJoin(ThreadRecord *record, uint32_t *exitCode)
{
    if (!record || !record->handle.joinable())
        return -1;
    try {
        record->handle.join();
    } catch (const std::system_error &) {
        return -1;
    }
    // Read only after the join, which guarantees that the routine's write is complete and visible.
    if (exitCode && record->exitCode)
        *exitCode = *record->exitCode;
    PTH_ThreadUnregister(record);
    return 0;
}

int PTH_MutexInit(MutexRecord *record)
{
    if (!record)
        return 0;
    // A live mutex is not replaced; a destroyed one may be initialised again.
    if (record->initialised && !record->destroyed)
        return PTH_BUSY;
    record->handle.reset(new (std::nothrow) std::recursive_mutex);
    if (!record->handle)
        return -1;
    record->initialised = 1;
    record->owner = 0;
    record->locked = 0;
    record->destroyed = 0;
    return 0;
}

int PTH_MutexDestroy(MutexRecord *record)
{
    if (!record)
        return PTH_INVALID;
    if (record->locked)
        return PTH_BUSY;
    record->destroyed = 1;
    record->handle.reset();
    return 0;
}

int PTH_MutexLock(MutexRecord *record)
{
    if (!record || !record->handle)
        return PTH_INVALID;
    record->handle->lock();
    // fetch_add returns the old depth, so only the outermost lock records the owner: two nested
    // locks go 0 to 1, storing the id, then 1 to 2, leaving it.
    if (record->locked.fetch_add(1) == 0) // counts the owner's nested locks
        record->owner.store(PLAT_ThreadId());
    return 0;
}

int PTH_MutexUnlock(MutexRecord *record)
{
    if (!record || !record->handle)
        return PTH_INVALID;
    // Releasing a mutex this thread does not hold fails, as the system's
    // would. The depth goes down while the mutex is still held: lowered
    // after the release, it would race with the next holder's count.
    if (record->locked.load() == 0 || record->owner.load() != PLAT_ThreadId())
        return 1;
    // From depth 2 the first unlock leaves 1 and keeps the owner; the second leaves 0 and clears
    // it. Clearing after the release could erase the next holder's id.
    if (record->locked.fetch_sub(1) == 1)
        record->owner.store(0);
    record->handle->unlock();
    return 0;
}

// ---- OS_ --------------------------------------------------------------------

int OS_InitMainThread()
{
    PTH_InitMainThread(&mainThread);
    return 0;
}

bool OS_IsMainThread()
{
    ThreadRecord *self = PTH_ThreadCurrent();
    // The id stays 0 until OS_InitMainThread has run; unregistered threads also get false.
    return self && mainThread.id != 0 && self->id == mainThread.id;
}

ThreadRecord *OS_ThreadSelf()
{
    return PTH_ThreadCurrent();
}

bool OS_ThreadEqual(const ThreadRecord *a, const ThreadRecord *b)
{
    return PTH_ThreadEqual(a, b);
}

uint32_t OS_ThreadCpuTimeMs(const ThreadRecord *record)
{
    return record ? PLAT_ThreadCpuTimeMs(record->id) : 0;
}

int OS_ThreadCreate(ThreadRecord **out, const void *attributes, PthRoutine routine, void *context)
{
    if (!out)
        return -1;
    std::unique_ptr<ThreadRecord> record(new (std::nothrow) ThreadRecord);
    // A failed start has registered nothing, so the unique_ptr can delete the record without
    // leaving a stale entry.
    if (!record || PTH_ThreadStart(record.get(), attributes, routine, context) != 0)
        return -1;
    *out = record.release();
    return 0;
}

int OS_ThreadCreateNamed(ThreadRecord **out, const void *attributes, PthRoutine routine, void *context,
                         const char *name)
{
    int result = OS_ThreadCreate(out, attributes, routine, context);
    // The thread is already running, so its first steps may happen under the old name.
    if (result == 0 && name)
        OS_SetThreadName((*out)->id, name);
    return result;
}

// Takes heap records from OS_ThreadCreate only; OS_ThreadSelf on the main thread returns a static
// record that must not be deleted.
void OS_ThreadFree(ThreadRecord **record)
{
    if (!record || !*record)
        return;
    // Destroying a joinable std::thread would terminate the process, so an unjoined thread is left
    // to run on its own.
    if ((*record)->handle.joinable())
        (*record)->handle.detach();
    PTH_ThreadUnregister(*record);
    delete *record;
    *record = nullptr;
}

void OS_SetThreadName(uint64_t threadId, const char *name)
{
    // The system keeps at most 15 characters of a thread name.
    char shortName[16];
    // Linux refuses a longer name outright instead of cutting it, hence the bounded copy.
    STR_CopyBounded(shortName, name, sizeof shortName);
    pthread_setname_np(pthread_t(threadId), shortName);
}

int OS_MutexCreate(MutexRecord **out)
{
    if (!out)
        return -1;
    std::unique_ptr<MutexRecord> record(new (std::nothrow) MutexRecord);
    if (!record || PTH_MutexInit(record.get()) == -1)
        return -1;
    *out = record.release();
    return 0;
}

int OS_MutexLock(MutexRecord *record)
{
    return PTH_MutexLock(record);
}

int OS_MutexUnlock(MutexRecord *record)
{
    return PTH_MutexUnlock(record);
}

int OS_MutexFree(MutexRecord **record)
{
    if (!record || !*record)
        return PTH_INVALID;
    int result = PTH_MutexDestroy(*record);
    if (result == PTH_BUSY) {
        std::lock_guard<std::mutex> guard(abandonedLock);
        // PTH_MutexDestroy left the handle in place when it answered busy; moving it out keeps the
        // delete below from destroying a locked mutex. The record goes either way, and PTH_BUSY
        // only reports that it was held.
        abandonedMutexes.push_back(std::move((*record)->handle));
    }
    delete *record;
    *record = nullptr;
    return result;
}
