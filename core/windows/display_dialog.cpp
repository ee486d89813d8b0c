// The '2' part of a dialog window (op 50): the records of its element-state
// stream that changed since the stream the host last saw, compared along
// the window's plan while the last-sent stream is in step with it, else
// record by record over the whole stream.
#include "core/windows/dsp.h"

#include "core/dialogs/dlg.h"
#include "core/dialogs/dlg_host.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace dlg_host;

namespace {

struct DiffStep {
    bool written = false;
    bool resendNext = false;   // the record after goes out again (new options)
};

// Compares a record of the current stream with its counterpart in the
// last-sent stream (null: none) and writes its change when they differ;
// resendValue forces out a value record after its list's new options.
DiffStep DiffRecord(uint8_t slot, const uint8_t *rec, const uint8_t *old, bool resendValue)
{
    const uint8_t code = rec[0];
    uint8_t oldState = old != nullptr ? old[3] : uint8_t(~rec[3]);
    if (resendValue && rec[3] != kOptionsState)
        oldState = kOptionsState;
    bool changed = old == nullptr || oldState != rec[3];
    if (!changed && code == kCodeBar)
        changed = old[4] != rec[4] || old[5] != rec[5];
    if (!changed && (IsTextCode(code) || code == kCodeInfoText))
        changed = std::strcmp(TextOf(old), TextOf(rec)) != 0;
    if (!changed)
        return {};
    const size_t textLength = IsTextCode(code) || code == kCodeInfoText ? std::strlen(TextOf(rec)) : 0;
    const int bytes = code == kCodeBar ? int(kBarRecord) : int(kStateHeader + textLength + 1);
    DLG_ReservePart(kOpChanges, slot, bytes);
    for (size_t i = 0; i < kStateHeader; ++i)
        DSP_PutByte(rec[i]);
    if (code == kCodeBar) {
        DSP_PutByte(rec[4]);
        DSP_PutByte(rec[5]);
    } else if (IsTextCode(code) || code == kCodeInfoText) {
        for (size_t i = 0; i < textLength; ++i)
            DSP_PutByte(uint8_t(TextOf(rec)[i]));
        DSP_PutByte(0);
    }
    return {.written = true, .resendNext = IsListCode(code) && rec[3] == kOptionsState};
}

// The changes along the plan while the last-sent stream is in step: only
// the records of dirty entries are compared, and a value record after new
// options of its list. False, before anything is written, when a record
// lacks its counterpart in the last-sent stream.
bool ChangesAlongPlan(uint8_t slot, DlgStatePlan &plan, const uint8_t *current, size_t currentSize, uint8_t *sent,
                      size_t sentSize, int &written)
{
    if (!plan.dirtySorted) {
        std::sort(plan.dirty.begin(), plan.dirty.end());
        plan.dirtySorted = true;
    }
    auto counterpart = [&](size_t at, size_t &size) {
        size = RecordSize(current + at, currentSize - at);
        return size != 0 && at + size <= sentSize && RecordSize(sent + at, sentSize - at) == size &&
               std::memcmp(sent + at, current + at, 3) == 0;
    };
    for (uint32_t i : plan.dirty) {
        const DlgStatePlan::Entry &entry = plan.entries[i];
        const size_t end = size_t(entry.offset) + entry.size;
        size_t at = entry.offset, size = 0;
        for (; at < end; at += size)
            if (!counterpart(at, size))
                return false;
        if (at < currentSize && current[at] != 0 && !counterpart(at, size))
            return false;
    }
    constexpr size_t kNone = SIZE_MAX;
    written = 0;
    // One record compared and, when it changed, taken into the last-sent
    // stream; where the next record must go out again, or kNone.
    auto one = [&](size_t at, bool resend) {
        if (at >= currentSize || current[at] == 0)
            return kNone;
        const uint8_t *rec = current + at;
        const size_t size = RecordSize(rec, currentSize - at);
        const DiffStep step = DiffRecord(slot, rec, sent + at, resend);
        if (!step.written)
            return kNone;
        ++written;
        std::memcpy(sent + at, rec, size);
        return step.resendNext ? at + size : kNone;
    };
    size_t resendAt = kNone;
    for (uint32_t i : plan.dirty) {
        const DlgStatePlan::Entry &entry = plan.entries[i];
        const size_t end = size_t(entry.offset) + entry.size;
        for (size_t at = entry.offset; at < end; at += RecordSize(current + at, currentSize - at)) {
            while (resendAt < at)
                resendAt = one(resendAt, true);
            resendAt = one(at, resendAt == at);
        }
    }
    while (resendAt != kNone)
        resendAt = one(resendAt, true);
    return true;
}

} // namespace

int DSP_EncodeDialogChanges(WinRecord *w, const uint8_t *current, size_t currentSize, uint8_t *sent,
                            size_t sentSize)
{
    const uint8_t slot = uint8_t(w->slot);
    int written = 0;
    DlgStatePlan *plan = DLG_UsablePlan(w);
    if (plan != nullptr && plan->sent != nullptr && plan->sent == sent && plan->sentSize == sentSize &&
        current == plan->current && currentSize == plan->currentSize &&
        ChangesAlongPlan(slot, *plan, current, currentSize, sent, sentSize, written)) {
        plan->ClearDirty();
        ++DLG_UpdateCounts.plannedDiffs;
        return written;
    }
    ++DLG_UpdateCounts.wholeDiffs;
    size_t at = 0, lastAt = 0;
    bool lastUsable = true;
    // While both streams have the same records at the same places, only
    // the changed records are copied into the last-sent stream.
    bool aligned = true;
    bool resendValue = false;
    while (at < currentSize && current[at] != 0) {
        const uint8_t *rec = current + at;
        const size_t size = RecordSize(rec, currentSize - at);
        if (size == 0)
            break;
        // A record that stands unchanged at the same place in both streams
        // needs nothing; the common case of an update with few changes.
        if (aligned && lastUsable && lastAt == at && !resendValue && at + size <= sentSize &&
            std::memcmp(rec, sent + at, size) == 0) {
            at += size;
            lastAt += size;
            continue;
        }
        const uint8_t *old = nullptr;
        if (lastUsable) {
            const size_t oldSize = RecordSize(sent + lastAt, sentSize - lastAt);
            if (oldSize != 0 && sent[lastAt] == rec[0] && U16At(sent + lastAt + 1) == U16At(rec + 1)) {
                old = sent + lastAt;
                aligned = aligned && oldSize == size && lastAt == at;
                lastAt += oldSize;
            } else {
                lastUsable = false;   // the last-sent stream is unknown from here on
            }
        }
        aligned = aligned && lastUsable;
        const DiffStep step = DiffRecord(slot, rec, old, resendValue);
        // New options: the value that follows goes out again after them.
        resendValue = step.resendNext;
        if (step.written) {
            ++written;
            if (aligned && at + size <= sentSize)
                std::memcpy(sent + at, rec, size);
        }
        at += size;
    }
    // What the host has now is the current stream.
    if (!aligned || at >= sentSize || sent[at] != 0) {
        const size_t used = std::min(std::min(at + 1, currentSize), sentSize);
        std::memcpy(sent, current, used);
    }
    // The window's plan is in step from here when these were its own
    // buffers and the whole stream was compared.
    if (DlgStatePlan *own = w->dlgPlan.get()) {
        own->ClearDirty();
        const bool whole = at < currentSize && current[at] == 0 && at < sentSize;
        const bool ownBuffers = current == own->current && currentSize == own->currentSize &&
                                sent == w->dlgStateSent.data() && sentSize == w->dlgStateSent.size();
        own->sent = whole && ownBuffers ? sent : nullptr;
        own->sentSize = sentSize;
    }
    return written;
}

void DSP_AppendDialogChanges(WinRecord *w)
{
    if (w->elements == nullptr || w->dlgStateCurrent.empty() || w->dlgStateSent.empty())
        return;
    const int start = DSP_Enc.pos;
    const uint64_t packetsBefore = DSP_PacketsSent;
    DSP_PutByte(kOpChanges);
    DSP_PutByte(uint8_t(w->slot));
    const int written = DSP_EncodeDialogChanges(w, w->dlgStateCurrent.data(), w->dlgStateCurrent.size(),
                                                w->dlgStateSent.data(), w->dlgStateSent.size());
    if (written == 0 && DSP_PacketsSent == packetsBefore) {
        DSP_Enc.pos = start;   // nothing changed: the part is taken back
        return;
    }
    DSP_PutByte(kPartEnd);
}
