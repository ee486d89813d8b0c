// CORE_: the hooks through which the core's lower folders reach the folders
// that stand above them (remote/, print/, the logger) without including
// them. The folder that owns a slot fills the table at start-up
// (REMOTE_InstallCoreHooks); until then, and in programs that run core code
// without those folders, every slot is empty and its call does nothing.
// Sources: core_hooks.cpp
#pragma once

#include <cstdint>
#include <utility>

struct CoreHooks {
    // The remote-API step of the input queue: called by the receiver of
    // host-pushed events when no display request is outstanding. Polls the
    // remote-API callback and serves a remote-API message at the front of
    // the event queue. May be null (no remote API).
    void (*serveRemoteQueue)();
    // How many leading words of a run of outside input (words[0..n-1], every
    // message starting with a word whose top four bits are nibble) are whole
    // remote-API or InterCom messages; the rest is dropped. tagsAllowed:
    // the run may carry the host's connection tags. May be null (nothing is
    // kept: nobody would handle the messages).
    int (*checkOutsideRun)(const uint16_t *words, int n, int nibble, bool tagsAllowed);
    // Called by the display-protocol receiver once per host reply that
    // appended words to the event queue, with the queue index of the first
    // of them: a remote-API message among them gets its busy replies from
    // now on. May be null.
    void (*noteQueuedReplies)(int first);
    // Takes the messages that TCP clients sent since the last call from the
    // TCP server's driver and queues them as outside input. Does nothing
    // when no TCP server is configured. May be null (no TCP server).
    void (*pollServerEvents)();
    // Called for every line written to a text area, with the line's cells
    // (count cells, trailing blanks included): the logger's other sinks
    // take the line as text. The cells stay the caller's. May be null.
    void (*copyAreaLine)(const uint32_t *cells, int count);
    // A line of script output for the printer (PRINT to the printout or
    // channel 0): written with the system line end into the printout being
    // made or the file the print module keeps open. False when neither
    // exists (the line is dropped). May be null.
    bool (*writePrintLine)(const char *text);
    // EDIT.EXTern without an editor command: the file and line go to every
    // remote-API client that asked for edit requests. May be null.
    void (*notifyEditRequest)(const char *file, uint32_t line);
};

// Installs the table (null: none); it must outlive the core.
void CORE_InstallHooks(const CoreHooks *hooks);
const CoreHooks *CORE_Hooks();

// The one way the core calls a hook: with no table installed or an empty
// slot the call does nothing and gives a value-initialised result (0,
// false, nothing).
template <typename R, typename... P, typename... A>
R CORE_Call(R (*CoreHooks::*slot)(P...), A &&...args)
{
    const CoreHooks *hooks = CORE_Hooks();
    if (hooks == nullptr || hooks->*slot == nullptr)
        return R();
    return (hooks->*slot)(std::forward<A>(args)...);
}
