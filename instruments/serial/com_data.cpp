// The serial-line analyser's data paths: the transfer buffers and their
// hand-over rules, the terminal emulation and the dump memory, the WRITE
// file's TEXT splitting, the READ file's filling of transmit halves, SEND,
// INIT, CLOSE and the idle pump that keeps the bytes moving.
#include "instruments/serial/com_line.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/err.h"
#include "core/interp/os.h"
#include "core/windows/win.h"
#include "instruments/analyzer/tim.h"

namespace {

// What the READ pump keeps between two halves: raw file bytes not yet
// stored, and whether the last byte stored ended a line with CR (so that
// an LF right after it in the file belongs to the same line end).
struct ReadState {
    std::vector<uint8_t> pending;
    size_t at = 0;
    bool lastCR = false;
    // Set by a read of 0 bytes and also by a failed read, so both end the transfer the same way
    // once pending is used up.
    bool eof = false;
};
ReadState g_read[COM_CHANNELS];
// The WRITE file's TEXT splitting: whether the last block ended in CR.
bool g_writeAfterCR[COM_CHANNELS] = {};
// Keeps the hook registered once however many channels make buffers. COM_Release clears it when
// neither channel has a buffer left.
bool g_pumpRegistered = false;

constexpr size_t kReadChunk = 4096;

ComChannelBlock &BlockOf(int channel)
{
    return COM_Channel(channel).block;
}

void RegisterPump()
{
    if (!g_pumpRegistered) {
        WIN_AddIdleHook(COM_IdlePump);
        g_pumpRegistered = true;
    }
}

// Does nothing to a file that is not open, so callers need not check first. The transfer buffers
// stay; callers follow with COM_Release where the channel may have no other user.
void CloseRead(int channel)
{
    ComChannel &ch = COM_Channel(channel);
    if (ch.block.readFile) {
        if (FILE_Close(ch.block.readFile) < 0)
            MSG_ShowWarning("#com_closefail");
        ch.block.readFile = 0;
    }
    // A new READ file must not start with bytes left from the old one, nor lose a leading LF
    // because the old one stopped after a CR.
    g_read[channel] = ReadState{};
    ch.readName.clear();
}

void CloseWrite(int channel)
{
    ComChannel &ch = COM_Channel(channel);
    if (ch.block.writeFile) {
        if (FILE_Close(ch.block.writeFile) < 0)
            MSG_ShowWarning("#com_closefail");
        ch.block.writeFile = 0;
    }
    g_writeAfterCR[channel] = false;
    ch.writeName.clear();
}

// Acts only if the bit in side is set, but then clears the whole connection byte: 0x11 with side
// 0x10 becomes 0, not 0x01.
void Disconnect(int channel, uint8_t side)
{
    ComChannelBlock &b = BlockOf(channel);
    if (b.connection & side) {
        b.connection = COM_CONNECT_OFF;
        COM_ApplyLine(channel);
    }
}

} // namespace

// ---- Transfer buffers -----------------------------------------------------------

std::shared_ptr<ComTransferBuffer> COM_NewTransferBuffer(uint32_t halfSize, bool transmit)
{
    auto b = std::make_shared<ComTransferBuffer>();
    b->halfSize = halfSize;
    // half[0] and half[1] point into this vector, so it must not be resized once they are set.
    b->storage.assign(size_t(halfSize) * 2, 0);
    b->half[0] = b->storage.data();
    b->half[1] = b->storage.data() + halfSize;
    // Relaxed stores are enough here because no other thread can see the buffer until
    // COM_MakeBuffers publishes it with a release store.
    for (int i = 0; i < 2; ++i)
        b->state[i].store(transmit ? -1 : 0, std::memory_order_relaxed);
    return b;
}

uint32_t COM_HalfSize(uint32_t baud)
{
    // For example 9600 baud gives 1200, raised to 4096, while 38400 baud gives 4800 and is used as
    // it is.
    return std::clamp<uint32_t>(baud / 8, COM_HALF_MIN, COM_HALF_MAX);
}

// The caller gets its own reference, so the memory stays valid on the service thread even if
// COM_Release clears the channel's pointer in the meantime.
std::shared_ptr<ComTransferBuffer> COM_ServiceReceive(int channel)
{
    return COM_Channel(channel).receive.load(std::memory_order_acquire);
}

std::shared_ptr<ComTransferBuffer> COM_ServiceTransmit(int channel)
{
    return COM_Channel(channel).transmit.load(std::memory_order_acquire);
}

// Only missing buffers are made, so a buffer that exists keeps its half size when the baud rate
// changes later. If memory runs out, one direction may exist without the other; users of either
// pointer must check it for null.
void COM_MakeBuffers(int channel)
{
    ComChannel &ch = COM_Channel(channel);
    uint32_t half = COM_HalfSize(ch.block.baudRate);
    try {
        if (!ch.block.receive) {
            auto b = COM_NewTransferBuffer(half, false);
            // The block's raw pointer is the GUI thread's view and the atomic shared pointer owns
            // the memory. Both must be set and cleared together.
            ch.block.receive = b.get();
            ch.receive.store(b, std::memory_order_release);
        }
        if (!ch.block.transmit) {
            auto b = COM_NewTransferBuffer(half, true);
            ch.block.transmit = b.get();
            ch.transmit.store(b, std::memory_order_release);
        }
    } catch (const std::bad_alloc &) {
        MSG_ShowWarning("#com_nomem");
    }
    RegisterPump();
    TIM_Ctl.changed |= TIM_CHANGED_SERIAL;
}

void COM_Release(int channel)
{
    ComChannel &ch = COM_Channel(channel);
    // A half handed over and not yet sent keeps the buffers: the pump
    // releases them once the service has taken it.
    bool sending = false;
    if (ComTransferBuffer *t = ch.block.transmit)
        sending = t->state[0].load(std::memory_order_acquire) >= 0 || t->state[1].load(std::memory_order_acquire) >= 0;
    // Every user has to be gone: READ, WRITE, terminal and dump. Callers therefore close their
    // file before calling this, otherwise the buffers stay.
    if (!sending && !ch.block.readFile && !ch.block.writeFile && !ch.block.terminal && !ch.block.dump) {
        ch.block.receive = ch.block.transmit = nullptr;
        ch.receive.store(nullptr, std::memory_order_release);
        ch.transmit.store(nullptr, std::memory_order_release);
    }
    // The idle hook serves both channels, so it may go only when neither has a buffer in either
    // direction.
    bool any = false;
    for (int i = 0; i < COM_CHANNELS; ++i)
        any = any || COM_Channel(i).block.receive || COM_Channel(i).block.transmit;
    if (!any && g_pumpRegistered) {
        WIN_RemoveIdleHook(COM_IdlePump);
        g_pumpRegistered = false;
    }
}

uint32_t COM_Receive(int channel, uint8_t *out, uint32_t waitMs)
{
    if (!TIM_Present())
        return 0;
    ComChannelBlock &b = BlockOf(channel);
    ComTransferBuffer *r = b.receive;
    if (!r) {
        // The wait applies only when there is no buffer, the channel is armed and the low
        // connection nibble is 0. The pump passes 0 and so does not sleep here.
        if ((b.connection & 0x0F) == 0 && b.armed && waitMs)
            OS_SleepMs(waitMs);
        return 0;
    }
    uint8_t current = r->currentHalf.load(std::memory_order_acquire);
    uint32_t n = r->count[current].load(std::memory_order_acquire);
    if (n == 0)
        return 0;
    // The count comes from the service. Limiting it to halfSize keeps the copy within the half and
    // within out, which callers size to halfSize.
    n = std::min(n, r->halfSize);
    std::memcpy(out, r->half[current], n);
    // Switch first, then clear the count. In the reverse order the service could see the current
    // half as empty and start filling it just before the module turns to the other one.
    r->currentHalf.store(uint8_t(current ^ 1), std::memory_order_release);
    r->count[current].store(0, std::memory_order_release);
    // Masks the caller's copy, after the half has been handed back. 7 data bits give the mask 0x7F
    // and 5 give 0x1F; with 8 the bytes stay as received.
    if (b.dataBits >= 5 && b.dataBits <= 7) {
        uint8_t mask = uint8_t((1u << b.dataBits) - 1);
        for (uint32_t i = 0; i < n; ++i)
            out[i] &= mask;
    }
    b.receiveCount += n;
    b.receiveFlag = 1;
    return n;
}

// The half that is not current is free while its state word is negative.
// One whose state is 0 or more belongs to the service until it sets the
// word back to -1, whatever the current half's count says: nothing is
// written into it (a key press beeps, SEND waits).
uint32_t COM_TransmitRoom(int channel)
{
    ComTransferBuffer *t = BlockOf(channel).transmit;
    if (!t)
        return 0;
    uint8_t other = t->currentHalf.load(std::memory_order_acquire) ^ 1;
    // Room is all or nothing: a free half offers its full size, and a half handed over with a
    // single byte offers none until it is sent.
    return t->state[other].load(std::memory_order_acquire) < 0 ? t->halfSize : 0;
}

// Does not look at the state word, so call it only after COM_TransmitRoom returned more than 0.
// Otherwise the pointer may lead into a half the service is still sending.
uint8_t *COM_TransmitArea(int channel)
{
    ComTransferBuffer *t = BlockOf(channel).transmit;
    if (!t)
        return nullptr;
    return t->half[t->currentHalf.load(std::memory_order_acquire) ^ 1];
}

void COM_Transmit(int channel, uint32_t count)
{
    if (!TIM_Present())
        return;
    ComChannelBlock &b = BlockOf(channel);
    ComTransferBuffer *t = b.transmit;
    if (t) {
        uint8_t other = t->currentHalf.load(std::memory_order_acquire) ^ 1;
        // The count can be stored relaxed because the release store of the state after it
        // publishes both the count and the bytes. The state must therefore be written last.
        t->count[other].store(std::min(count, t->halfSize), std::memory_order_relaxed);
        t->state[other].store(0, std::memory_order_release);
    }
    if (count) {
        b.transmitCount += count;
        b.transmitFlag = 1;
    }
}

// ---- Terminal --------------------------------------------------------------------

void COM_TermMake(ComTerminal &t, uint32_t columns, uint32_t lines)
{
    // At least one column and one line are guaranteed, which the modulo by lines and the columns -
    // 1 in the cursor code depend on.
    t.columns = std::clamp(columns, COM_TERM_MIN, COM_TERM_MAX);
    t.lines = std::clamp(lines, COM_TERM_MIN, COM_TERM_MAX);
    t.cells.assign(size_t(t.columns) * t.lines, ' ');
    COM_TermClear(t);
}

void COM_TermClear(ComTerminal &t)
{
    // Size and view count are left alone, so windows sharing the terminal can go on using it after
    // a clear.
    std::fill(t.cells.begin(), t.cells.end(), ' ');
    t.cursorColumn = t.cursorRow = t.top = t.offset = 0;
}

namespace {

// Turns the cursor into an index into cells. With 80 columns, 24 lines, top 3, row 22 and column
// 5, the ring line is 25 % 24 = 1 and the offset 85.
void TermOffset(ComTerminal &t)
{
    t.offset = ((t.top + t.cursorRow) % t.lines) * t.columns + t.cursorColumn;
}

// The next row; below the last one the top line is blanked and becomes the
// new bottom line.
void TermNextRow(ComTerminal &t)
{
    if (t.cursorRow + 1 < t.lines) {
        ++t.cursorRow;
        return;
    }
    std::fill_n(t.cells.begin() + ptrdiff_t(t.top) * t.columns, t.columns, ' ');
    t.top = (t.top + 1) % t.lines;
}

} // namespace

void COM_TermPut(ComTerminal &t, uint8_t byte)
{
    // A terminal that has not been through COM_TermMake has no cells and ignores its input.
    if (t.cells.empty())
        return;
    switch (byte) {
    case 8:
        // Backspace moves the cursor without erasing. From column 0 it goes to the end of the row
        // above, and in the top left corner it does nothing.
        if (t.cursorColumn > 0) {
            --t.cursorColumn;
        } else if (t.cursorRow > 0) {
            --t.cursorRow;
            t.cursorColumn = t.columns - 1;
        }
        break;
    case 9:
        // Tab stops are every 8 columns: column 3 goes to 8 and column 8 to 16. With 80 columns,
        // column 75 stops at 79, so a tab does not wrap.
        t.cursorColumn = std::min((t.cursorColumn / 8 + 1) * 8, t.columns - 1);
        break;
    case 10:
        // A line feed keeps the column; only CR returns to column 0.
        TermNextRow(t);
        break;
    case 13:
        t.cursorColumn = 0;
        break;
    default:
        if (byte < 32)
            return;
        TermOffset(t);
        t.cells[t.offset] = char(byte);
        // The wrap happens as soon as the last column is written. A CR LF that follows a full line
        // therefore moves down once more and leaves an empty row.
        if (++t.cursorColumn >= t.columns) {
            t.cursorColumn = 0;
            TermNextRow(t);
        }
        break;
    }
    TermOffset(t);
}

std::string COM_TermLine(const ComTerminal &t, uint32_t row)
{
    // A row past the end still yields a full-width blank line, so callers get the same length for
    // any row.
    if (row >= t.lines)
        return std::string(t.columns, ' ');
    size_t at = size_t((t.top + row) % t.lines) * t.columns;
    return std::string(t.cells.begin() + ptrdiff_t(at), t.cells.begin() + ptrdiff_t(at + t.columns));
}

// ---- Dump --------------------------------------------------------------------------

void COM_DumpMake(ComDump &d, uint32_t mode, uint32_t size)
{
    d.mode = mode;
    d.size = size;
    d.bytes.assign(size, 0);
    COM_DumpClear(d);
}

void COM_DumpClear(ComDump &d)
{
    // The old bytes stay in memory; a fill of 0 is what marks them as no longer being data.
    d.fill = d.offset = d.dropped = 0;
}

void COM_DumpPut(ComDump &d, uint8_t byte)
{
    if (d.size == 0)
        return;
    // STACK mode keeps the first size bytes and stops; FIFO mode below goes round and keeps the
    // latest ones.
    if (d.mode == 1) {
        if (d.offset >= d.size)
            return; // full: further bytes are dropped
        d.bytes[d.offset++] = byte;
        d.fill = std::max(d.fill, d.offset);
        return;
    }
    d.bytes[d.offset++] = byte;
    d.fill = std::max(d.fill, d.offset);
    // Wrapping here keeps offset below size, so the next store is in range. In this mode dropped +
    // offset is the number of bytes put since the last clear: with size 4096, after 5000 bytes
    // dropped is 4096 and offset 904.
    if (d.offset == d.size) {
        d.offset = 0;
        d.dropped += d.size;
        d.fill = d.size;
    }
}

// ---- WRITE file ------------------------------------------------------------------

std::vector<ComTextPiece> COM_SplitText(const uint8_t *bytes, uint32_t n, bool *afterCR)
{
    // Only a CR ends a line here, with an LF right after it taken along; a lone LF stays in the
    // text. "ab\r\ncd" gives the line "ab" and the rest "cd". The rest is returned at once, not
    // held back for the next block.
    std::vector<ComTextPiece> pieces;
    uint32_t i = 0;
    // A line feed at the start of a block belongs to the CR that ended the
    // one before; after any other block it is data.
    if (n > 0 && *afterCR && bytes[0] == '\n')
        i = 1;
    uint32_t start = i;
    for (; i < n; ++i) {
        if (bytes[i] != '\r')
            continue;
        pieces.push_back({std::string(reinterpret_cast<const char *>(bytes) + start, i - start), true});
        if (i + 1 < n && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        pieces.push_back({std::string(reinterpret_cast<const char *>(bytes) + start, n - start), false});
    // An empty block leaves the flag as it was, so a CR and its LF are still matched when nothing
    // but empty blocks lies between them.
    if (n > 0)
        *afterCR = bytes[n - 1] == '\r';
    return pieces;
}

void COM_WriteReceived(int channel, const uint8_t *bytes, uint32_t n)
{
    ComChannel &ch = COM_Channel(channel);
    FileHandle f = ch.block.writeFile;
    if (!f || n == 0)
        return;
    bool failed = false;
    if (ch.block.transferMode == 0) {
        failed = FILE_Write(f, bytes, n) < 0;
    } else {
        for (const ComTextPiece &p : COM_SplitText(bytes, n, &g_writeAfterCR[channel])) {
            int64_t r = p.line ? FILE_WriteLine(f, p.text.c_str())
                               : FILE_Write(f, p.text.data(), int64_t(p.text.size()));
            if (r < 0) {
                failed = true;
                break;
            }
        }
    }
    // The file is closed on the first failure, so the warning does not come back for each block.
    // COM_Release may free the transfer buffers here, so a caller must read the block's pointers
    // again afterwards.
    if (failed) {
        MSG_ShowWarning("#com_writefail");
        CloseWrite(channel);
        COM_Release(channel);
    }
}

// Terminal, dump and file are independent, and each gets all the bytes. The file comes last, as a
// failed write may release the channel's buffers.
void COM_Deliver(int channel, const uint8_t *bytes, uint32_t n)
{
    ComChannelBlock &b = BlockOf(channel);
    if (b.terminal)
        for (uint32_t i = 0; i < n; ++i)
            COM_TermPut(*b.terminal, bytes[i]);
    if (b.dump)
        for (uint32_t i = 0; i < n; ++i)
            COM_DumpPut(*b.dump, bytes[i]);
    if (b.writeFile)
        COM_WriteReceived(channel, bytes, n);
    if (n)
        TIM_Ctl.changed |= TIM_CHANGED_SERIAL;
}

// ---- READ file ---------------------------------------------------------------------

bool COM_FillFromFile(int channel)
{
    ComChannelBlock &b = BlockOf(channel);
    uint32_t room = COM_TransmitRoom(channel);
    uint8_t *out = COM_TransmitArea(channel);
    // True means the file is not finished, so a busy half makes the caller try again later without
    // losing anything.
    if (!b.readFile || room == 0 || out == nullptr)
        return true;
    ReadState &r = g_read[channel];
    uint32_t n = 0;
    while (n < room) {
        // Pending bytes carry over from one half to the next, and a short read just leads to
        // another one, so a half is filled completely unless the file ends.
        if (r.at == r.pending.size()) {
            if (r.eof)
                break;
            r.pending.resize(kReadChunk);
            int64_t got = FILE_Read(b.readFile, r.pending.data(), int64_t(kReadChunk));
            // A read error counts as the end of the file, but bytes already stored in this half
            // are still handed over below.
            if (got < 0) {
                MSG_ShowWarning("#com_readfail");
                r.pending.clear();
                r.at = 0;
                r.eof = true;
                break;
            }
            r.pending.resize(size_t(got));
            r.at = 0;
            if (got == 0) {
                r.eof = true;
                break;
            }
        }
        uint8_t c = r.pending[r.at++];
        if (b.transferMode == 0) {
            out[n++] = c;
            continue;
        }
        // TEXT: every line end (LF, CR or CR LF) becomes one CR.
        if (c == '\n' && r.lastCR) {
            // Clearing the flag makes a CR swallow one LF only: CR LF LF becomes two CRs. The flag
            // also survives the end of a half, so a pair split between two halves still gives one
            // CR.
            r.lastCR = false;
            continue;
        }
        r.lastCR = c == '\r';
        out[n++] = c == '\n' ? uint8_t('\r') : c;
    }
    // A half without bytes is not handed over and so stays free.
    if (n)
        COM_Transmit(channel, n);
    // The end shows only on a read that returns nothing. In BINARY mode, a file of exactly 4096
    // bytes with a 4096-byte half returns true first, then false on the next call with nothing
    // sent.
    return !(r.eof && r.at == r.pending.size());
}

// ---- The pump ------------------------------------------------------------------------

void COM_Pump(uint32_t budgetMs)
{
    std::vector<uint8_t> bytes;
    for (int channel = 0; channel < COM_CHANNELS; ++channel) {
        ComChannelBlock &b = BlockOf(channel);
        if (!b.receive && !b.transmit && !b.readFile)
            continue;
        // Buffers without a user are still here because a half was being sent at the last
        // COM_Release. Each turn tries again until the service has taken it.
        if (!b.readFile && !b.writeFile && !b.terminal && !b.dump) {
            COM_Release(channel);
            continue;
        }
        // Taken anew for each channel, so a busy COMA does not use up the time of COMB.
        uint32_t deadline = OS_GetTicks() + budgetMs;
        if (b.receive) {
            bytes.resize(b.receive->halfSize);
            for (;;) {
                // COM_Receive looks up the buffer again on each pass and returns 0 if a failed
                // write inside COM_Deliver has just released it, which ends the loop.
                uint32_t n = COM_Receive(channel, bytes.data(), 0);
                if (n == 0)
                    break;
                COM_Deliver(channel, bytes.data(), n);
                if (OS_TimeReached(deadline))
                    break;
            }
        }
        // Receiving goes first. If it used up the budget, the READ file waits for a later turn.
        if (!b.readFile || OS_TimeReached(deadline))
            continue;
        // A READ file can be open without a transmit buffer when memory ran out in
        // COM_MakeBuffers.
        if (!b.transmit) {
            OS_SleepMs(10);
            continue;
        }
        if (COM_TransmitRoom(channel) == 0)
            continue;
        // The last bytes may have been handed over by this very call. COM_Release then keeps the
        // buffers, and a later turn frees them.
        if (!COM_FillFromFile(channel)) {
            MSG_Notice("input EOF reached.");
            CloseRead(channel);
            COM_Release(channel);
        }
    }
}

void COM_IdlePump()
{
    COM_Pump(COM_PUMP_MS);
}

void COM_MoveActivity(int channel)
{
    ComChannelBlock &b = BlockOf(channel);
    int32_t now = int32_t(OS_GetTicks());
    if (now - b.nextActivityMove < 0)
        return;
    // The next move is counted from now, so a late call moves the texts once and does not catch up
    // on the moves missed.
    b.nextActivityMove = now + COM_ACTIVITY_MS;
    std::memmove(b.transmitActivity, b.transmitActivity + 1, COM_ACTIVITY_CHARS - 1);
    std::memmove(b.receiveActivity, b.receiveActivity + 1, COM_ACTIVITY_CHARS - 1);
    char tx = ' ';
    // Data handed over since the last move takes precedence over the underrun mark. The mark is
    // cleared only when shown, so it stays pending for a later move.
    if (b.transmitFlag) {
        tx = 5;
        b.transmitFlag = 0;
    } else if (b.transmit && b.transmit->mark.load(std::memory_order_acquire) && b.readFile) {
        tx = 'U';
        b.transmit->mark.store(0, std::memory_order_release);
    }
    b.transmitActivity[COM_ACTIVITY_CHARS - 1] = tx;
    char rx = ' ';
    if (b.receiveFlag) {
        rx = 5;
        b.receiveFlag = 0;
    }
    if (ComTransferBuffer *r = b.receive) {
        uint16_t status = r->lineStatus.load(std::memory_order_acquire);
        bool overrun = (status & COM_STATUS_OVERRUN) || r->mark.load(std::memory_order_acquire);
        uint16_t reported = 0;
        // A line error replaces the data sign, and one kind is shown per move. With parity and
        // framing both set, this move shows P and clears only that bit, and the next shows F.
        if (status & COM_STATUS_PARITY) {
            rx = 'P';
            reported = COM_STATUS_PARITY;
        } else if (status & COM_STATUS_FRAMING) {
            rx = 'F';
            reported = COM_STATUS_FRAMING;
        } else if (overrun) {
            rx = 'O';
            reported = COM_STATUS_OVERRUN;
            r->mark.store(0, std::memory_order_release);
        }
        // Clears just the reported bit in one atomic step, so a bit the service sets in the
        // meantime is not lost. A plain load and store could wipe it out.
        if (reported)
            r->lineStatus.fetch_and(uint16_t(~reported), std::memory_order_acq_rel);
    }
    b.receiveActivity[COM_ACTIVITY_CHARS - 1] = rx;
}

// ---- Files, INIT, SEND ---------------------------------------------------------------

void COM_CloseFiles(int channel)
{
    CloseRead(channel);
    CloseWrite(channel);
}

// Resets contents and counters only; open files, transfer buffers and line settings stay as they
// are.
void COM_InitChannelData(int channel)
{
    ComChannelBlock &b = BlockOf(channel);
    if (b.terminal)
        COM_TermClear(*b.terminal);
    b.receiveCount = b.transmitCount = 0;
    b.receiveFlag = b.transmitFlag = 0;
    if (b.dump)
        COM_DumpClear(*b.dump);
}

void COM_InitCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        COM_InitChannelData(COM_CurrentChannel());
}

void COM_ReadCommand(uint64_t)
{
    char file[FILE_PATH_MAX];
    int given = CBF_ParseFileName(file, 0 | CBF_FILE_OPTIONAL);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    int channel = COM_CurrentChannel();
    ComChannel &ch = COM_Channel(channel);
    // The old file is closed in every case, so READ without a name serves to end a running
    // transfer.
    CloseRead(channel);
    if (!given) {
        COM_Release(channel);
        return;
    }
    Disconnect(channel, COM_CONNECT_PATTERN);
    FileHandle f = FILE_Open(file, FILE_READ | FILE_ABORT_MASK);
    // The code below relies on COM_RaiseFileError not returning; a negative handle would otherwise
    // be kept as an open file.
    if (f < 0)
        COM_RaiseFileError(file);
    ch.block.readFile = f;
    ch.readName = file;
    COM_MakeBuffers(channel);
    // Also true when the transmit buffer could not be made, since the room is 0 then as well.
    if (!TIM_Present() || COM_TransmitRoom(channel) == 0) {
        MSG_ShowWarning("#com_busy");
        CloseRead(channel);
        COM_Release(channel);
        return;
    }
    // The first half is filled at once, without waiting for the idle pump. A short file can thus
    // be read to its end and closed within the command.
    if (!COM_FillFromFile(channel)) {
        MSG_Notice("input EOF reached.");
        CloseRead(channel);
        COM_Release(channel);
    }
}

void COM_WriteCommand(uint64_t)
{
    char file[FILE_PATH_MAX];
    int given = CBF_ParseFileName(file, 0 | CBF_FILE_OPTIONAL | CBF_FILE_DIALOG_SAVE);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    int channel = COM_CurrentChannel();
    ComChannel &ch = COM_Channel(channel);
    CloseWrite(channel);
    if (!given) {
        COM_Release(channel);
        return;
    }
    Disconnect(channel, COM_CONNECT_ANALYZER);
    FileHandle f = FILE_Open(file, FILE_WRITE | FILE_CREATE | FILE_TRUNCATE | FILE_ABORT_MASK);
    if (f < 0)
        COM_RaiseFileError(file);
    ch.block.writeFile = f;
    ch.writeName = file;
    // WRITE needs no free transmit half, so unlike READ it has no busy check; the pump brings the
    // received bytes to the file.
    COM_MakeBuffers(channel);
}

void COM_CloseCommand(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    int channel = COM_CurrentChannel();
    // The files must be closed before COM_Release, which keeps the buffers while either is open.
    COM_CloseFiles(channel);
    COM_Release(channel);
    TIM_Ctl.changed |= TIM_CHANGED_SERIAL;
}

void COM_SendCommand(uint64_t)
{
    int n = CBF_ParseDataList(0);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting() || n <= 0)
        return;
    std::vector<uint8_t> data(CBF_DataBytes(), CBF_DataBytes() + n);
    int channel = COM_CurrentChannel();
    size_t sent = 0;
    uint32_t deadline = OS_GetTicks() + COM_SEND_WAIT_MS;
    // Sends in pieces of up to one half: 10000 bytes with 4096-byte halves go out as 4096, 4096
    // and 1808. SEND makes no buffers itself, so without any it runs into the timeout.
    while (sent < data.size()) {
        uint32_t room = TIM_Present() ? COM_TransmitRoom(channel) : 0;
        if (room > 0) {
            uint32_t k = uint32_t(std::min<size_t>(room, data.size() - sent));
            std::memcpy(COM_TransmitArea(channel), data.data() + sent, k);
            COM_Transmit(channel, k);
            sent += k;
            // The time limit applies to each wait for a free half, not to the whole SEND, so long
            // data does not time out while the service keeps up.
            deadline = OS_GetTicks() + COM_SEND_WAIT_MS;
            continue;
        }
        if (OS_TimeReached(deadline))
            CBF_RaiseError("#com_noready");
        // A break stops only the rest; pieces already handed over are still the service's to send.
        if (WIN_CheckUserBreak()) {
            WIN_ShowInterrupted();
            return;
        }
        OS_WaitForInput(10);
    }
}

bool COM_TermKey(int channel, uint8_t key)
{
    if (!TIM_Present()) {
        uint32_t until = OS_GetTicks() + COM_SEND_WAIT_MS;
        while (!OS_TimeReached(until))
            OS_WaitForInput(10);
        WIN_ErrorBeep();
        return false;
    }
    if (COM_TransmitRoom(channel) == 0) {
        WIN_ErrorBeep();
        return false;
    }
    // One key takes up a whole half, so keys typed faster than the service frees halves are
    // refused with a beep rather than queued.
    COM_TransmitArea(channel)[0] = key;
    COM_Transmit(channel, 1);
    return true;
}
