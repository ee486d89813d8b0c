// PTH_ and OS_: the thread and mutex layer with POSIX-like results (0
// success, 16 busy, 22 invalid, -1 failure). PTH_ works on records the caller
// owns and keeps the registry of known threads; OS_ allocates the records and
// is what the rest of the program calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

constexpr int PTH_REGISTRY_SIZE = 100;
constexpr int PTH_BUSY = 16;
constexpr int PTH_INVALID = 22;

using PthRoutine = uint32_t (*)(void *context);

// One known thread. Two records are the same thread when their ids are equal.
struct ThreadRecord {
    std::thread handle;   // empty for the main thread and after a join
    uint64_t id = 0;      // the system's thread identifier
    ThreadRecord *self = nullptr; // set when the layer started the thread
    // The routine's result, written by the thread before it ends.
    std::shared_ptr<uint32_t> exitCode;
};

// One mutex; the owner may lock it again (it counts). The holder and its
// depth change only in the holder's thread while it holds the mutex, so
// they always describe the thread the system's mutex belongs to; other
// threads read them only to refuse an unlock or a destroy.
struct MutexRecord {
    std::unique_ptr<std::recursive_mutex> handle;
    uint32_t destroyed = 0;
    uint32_t initialised = 0;
    std::atomic<uint64_t> owner{0};  // the holder's thread id, 0 while free
    std::atomic<uint32_t> locked{0}; // non-zero while held: the owner's lock depth
};

int PTH_InitMainThread(ThreadRecord *record);
int PTH_ThreadRegister(ThreadRecord *record);
int PTH_ThreadUnregister(ThreadRecord *record);
ThreadRecord *PTH_ThreadFind(uint64_t id);
ThreadRecord *PTH_ThreadCurrent();
int PTH_ThreadStart(ThreadRecord *record, const void *attributes, PthRoutine routine, void *context);
bool PTH_ThreadEqual(const ThreadRecord *a, const ThreadRecord *b);
int PTH_ThreadJoin(ThreadRecord *record, uint32_t *exitCode);
int PTH_MutexInit(MutexRecord *record);
int PTH_MutexDestroy(MutexRecord *record);
int PTH_MutexLock(MutexRecord *record);
int PTH_MutexUnlock(MutexRecord *record);

int OS_InitMainThread();
bool OS_IsMainThread();
ThreadRecord *OS_ThreadSelf();
bool OS_ThreadEqual(const ThreadRecord *a, const ThreadRecord *b);
uint32_t OS_ThreadCpuTimeMs(const ThreadRecord *record);
// The record goes out through out; the caller owns it (OS_ThreadFree after
// the join).
int OS_ThreadCreate(ThreadRecord **out, const void *attributes, PthRoutine routine, void *context);
int OS_ThreadCreateNamed(ThreadRecord **out, const void *attributes, PthRoutine routine, void *context,
                         const char *name);
void OS_ThreadFree(ThreadRecord **record);
void OS_SetThreadName(uint64_t threadId, const char *name);
int OS_MutexCreate(MutexRecord **out);
int OS_MutexLock(MutexRecord *record);
int OS_MutexUnlock(MutexRecord *record);
int OS_MutexFree(MutexRecord **record);
