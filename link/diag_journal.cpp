// QDIAG: the journal of the core's input events. The event queue's
// receiver hands every word it takes to a hook; the hook only notes them
// (it runs inside the receiver, where no host request may be sent), and the
// lines reach the file from the idle hooks and when the journal closes.
#include "link/diag.h"

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "core/windows/win.h"

#include <cstdio>
#include <string>

namespace {

struct Journal {
    FileHandle file = -1;
    std::string pending;     // lines not yet written
    uint64_t dropped = 0;    // arrivals left out while the buffer was full
} g_journal;

void Note(const uint16_t *words, int n)
{
    if (g_journal.pending.size() >= DIAG_JOURNAL_BUFFER) {
        ++g_journal.dropped;
        return;
    }
    g_journal.pending += DIAG_JournalLine(HOST_GetTicks(), words, n);
}

void Flush()
{
    if (g_journal.file == -1)
        return;
    if (g_journal.dropped != 0) {
        char line[64];
        std::snprintf(line, sizeof line, "%llu arrivals not kept\n", static_cast<unsigned long long>(g_journal.dropped));
        g_journal.pending += line;
        g_journal.dropped = 0;
    }
    if (g_journal.pending.empty())
        return;
    // Taken first: a write that fails must not write the same lines again.
    const std::string lines = std::move(g_journal.pending);
    g_journal.pending.clear();
    FILE_Write(g_journal.file, lines.data(), int64_t(lines.size()));
}

} // namespace

std::string DIAG_JournalLine(uint32_t ticks, const uint16_t *words, int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%10u:", ticks);
    std::string line = text;
    for (int i = 0; i < n; ++i) {
        std::snprintf(text, sizeof text, " %04X", unsigned(words[i]));
        line += text;
    }
    return line + "\n";
}

bool DIAG_JournalOpen() { return g_journal.file != -1; }

void DIAG_JournalClose()
{
    WIN_EventJournal = nullptr;
    WIN_RemoveIdleHook(Flush);
    COM_RemoveEndHook(DIAG_JournalClose);
    if (g_journal.file == -1)
        return;
    Flush();
    const FileHandle f = g_journal.file;
    g_journal = Journal{};
    FILE_Close(f);
}

void DIAG_QueueJournalCommand(uint64_t)
{
    char name[FILE_PATH_MAX] = {};
    CBF_ParseFileName(name, CBF_FILE_OPTIONAL | CBF_FILE_DIALOG_SAVE);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    DIAG_JournalClose();
    if (name[0] == '\0')
        return;
    // Written through, not cached: what an idle turn wrote is in the file
    // even when the program ends without its end hooks (a crash).
    g_journal.file = FILE_Open(name, FILE_WRITE | FILE_CREATE | FILE_TRUNCATE | FILE_DIRECT | FILE_ABORT_MASK);
    WIN_EventJournal = Note;
    WIN_AddIdleHook(Flush);
    // The program's end closes it too, so the lines noted since the last
    // idle turn reach the file.
    COM_AddEndHook(DIAG_JournalClose);
}
