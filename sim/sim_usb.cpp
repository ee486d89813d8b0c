// The unit's side of the USB link and the simulated USB library.
//
// The unit reads each OUT transfer as one command or request message. A
// message's length field must equal the bytes written; its connection and
// flags come from byte 7. A message sent again after a resynchronisation
// (flag bit 3) with the toggle of the last one answered is not carried out
// again: the kept reply goes out instead.
#include "sim/sim_usb.h"

#include <algorithm>
#include <cstring>

// Plays the device end of the USB link in memory. A host write passes from Submit through
// HandleEvents to HostWrite, which takes it as a short command or hands it to Message for the
// SimDevice. Answers collect in the unit's queue, and HostRead drains that queue before it turns
// to stream data. Transfers move along inside HandleEvents, so a submitted or cancelled transfer
// keeps its pending state until the next call of it or until Close. Time is a counter that
// advances when HandleEvents completes nothing and when the host sleeps.
SimUsbUnit::SimUsbUnit(SimConfig device, SimUsbConfig usb) : device_(std::move(device)), usb_(std::move(usb))
{
    device_.Config().streamLeftWord = true;
}

SimBytes SimUsbUnit::SerialDescriptor() const
{
    if (!usb_.serialDescriptor.empty())
        return usb_.serialDescriptor;
    // The cap of 32 characters keeps the length byte at 66 or less. The default serial of 11
    // characters gives 2 + 22 = 24 bytes.
    size_t chars = std::min<size_t>(usb_.serial.size(), 32);
    SimBytes d = {uint8_t(2 + 2 * chars), 3};
    for (size_t i = 0; i < chars; ++i) {
        // Each character becomes one little-endian UTF-16 unit with a zero high byte, which is
        // right for ASCII serials.
        d.push_back(uint8_t(usb_.serial[i]));
        d.push_back(0);
    }
    return d;
}

SimBytes SimUsbUnit::Frame(const SimBytes &payload) const
{
    size_t total = payload.size() + MODRAIL_MESSAGE_HEADER;
    // While the device runs, 8 bytes are added when the total would end less than 8 bytes past a
    // multiple of 64. A payload of 56 gives a total of 64, so 72 bytes go out; a payload of 52
    // gives 60 and stays as it is. The type byte tells the host about the padding, and the length
    // field includes it.
    bool pad = device_.Running() && total % 64 < 8;
    SimBytes reply(total + (pad ? 8 : 0));
    reply[0] = pad ? QBX_USB_REPLY_PAD8 : QBX_USB_REPLY;
    MODRAIL_Put16(reply.data() + 1, uint16_t(reply.size()));
    std::copy(payload.begin(), payload.end(), reply.begin() + MODRAIL_MESSAGE_HEADER);
    return reply;
}

// The caller must pass at least a full header, since bytes up to d[7] are read before the length
// check.
void SimUsbUnit::Message(std::span<const uint8_t> d)
{
    SimUsbMessage m;
    m.type = d[0];
    m.bytes = d.size();
    m.total = MODRAIL_Get16(d.data() + 1);
    m.channel = d[3];
    m.code = d[6];
    m.connection = QBX_UsbConnectionOf(d[7]);
    m.flags = d[7] & (MODRAIL_FLAG_TOGGLE | MODRAIL_FLAG_AGAIN);
    size_t padding = m.type == QBX_USB_MSG_PAD8 ? 8 : m.type == QBX_USB_MSG_PAD1 ? 1 : 0;
    // The length field must match the transfer, and a padded type must have room for its padding;
    // otherwise the payload end below would fall before its start.
    bool good = m.total == d.size() && d.size() >= MODRAIL_MESSAGE_HEADER + padding &&
                (m.type == QBX_USB_MSG_PLAIN || padding);
    if (good)
        m.payload.assign(d.begin() + MODRAIL_MESSAGE_HEADER, d.end() - long(padding));
    // Logged before the check, so garbled messages show up in Messages() too, with an empty
    // payload.
    if (keepLog)
        messages_.push_back(m);
    if (!good)
        return; // a garbled message gets no answer: the host resynchronises
    if (m.connection)
        inUse_[m.connection] = true;
    Peer &peer = peers_[m.connection];
    uint8_t toggle = m.flags & MODRAIL_FLAG_TOGGLE;
    SimBytes reply;
    // The kept reply is used when the resent message has the same toggle as the last one answered
    // on this connection. If the first copy never arrived, the toggle differs and the request is
    // carried out now.
    if ((m.flags & MODRAIL_FLAG_AGAIN) && peer.hasReply && peer.toggle == toggle) {
        reply = peer.reply;
    } else {
        SimBytes payload = device_.Handle(m.channel, MODRAIL_Get16(d.data() + 4), m.code, m.payload);
        // The link speed is known here and not in the device, so its bits are merged into the
        // first byte of the sync answer.
        if (m.channel == MODRAIL_CHANNEL_BOOT && m.code == MODRAIL_BOOT_SYNC && !payload.empty() && device_.Running())
            payload[0] |= uint8_t((usb_.highSpeed ? QBX_USB_STATE_HIGH_SPEED : 0) | (usb_.usb3 ? QBX_USB_STATE_USB3 : 0));
        reply = Frame(payload);
        // Stored before the faults below are applied, so a dropped or replaced reply can still be
        // fetched by resending the message.
        peer = Peer{true, toggle, reply};
    }
    for (int i = 0; i < busyBeforeReply; ++i)
        Queue({QBX_USB_REPLY_BUSY, 3, 0});
    if (!replaceReply.empty()) {
        Queue(std::move(replaceReply));
        // A moved-from vector has no guaranteed content, so the clear is what limits the
        // replacement to one reply.
        replaceReply.clear();
        return;
    }
    if (dropReplies > 0) {
        --dropReplies;
        return;
    }
    Queue(std::move(reply));
}

void SimUsbUnit::HostWrite(std::span<const uint8_t> d)
{
    if (d.empty() || mute)
        return;
    // Length alone separates the two kinds of write: anything shorter than a message header is a
    // command.
    if (d.size() >= MODRAIL_MESSAGE_HEADER) {
        Message(d);
        return;
    }
    if (keepLog)
        commands_.emplace_back(d.begin(), d.end());
    switch (d[0]) {
    // Drops unread answers and kept replies, but leaves the connection numbers in use.
    case QBX_USB_CMD_ATTEMPT:
        queue_.clear();
        peers_.clear();
        return;
    case QBX_USB_CMD_CONNECTION: {
        // The lowest free number is given out, starting at 1: with 1 and 3 in use the answer is 2.
        // Number 0 is left out because Message does not record it as a connection.
        uint32_t n = 1;
        while (inUse_.count(n))
            ++n;
        inUse_[n] = true;
        SimBytes answer(QBX_USB_CONNECTION_ANSWER);
        MODRAIL_Put32(answer.data(), QBX_USB_ANSWER_WORD);
        MODRAIL_Put32(answer.data() + 4, n);
        Queue(answer);
        return;
    }
    case QBX_USB_CMD_RESYNC:
        ++resyncs_;
        if (busyOnResync > 0) {
            --busyOnResync;
            // At least one byte is needed to hold the busy code, even if busyAnswerLength is 0.
            SimBytes busy(std::max<size_t>(1, busyAnswerLength), 0);
            busy[0] = QBX_USB_REPLY_BUSY;
            Queue(busy);
        } else {
            Queue({QBX_USB_QUIET});
        }
        return;
    case QBX_USB_CMD_SHORT_PACKETS:
        shortPackets_ = true;
        return;
    case QBX_USB_CMD_DISCONNECT:
        if (d.size() >= 2)
            inUse_.erase(d[1]);
        return;
    case QBX_USB_CMD_RESET:
        device_.Reset();
        inUse_.clear();
        peers_.clear();
        queue_.clear();
        return;
    default:
        return;
    }
}

bool SimUsbUnit::NextStreamMessage(SimBytes *message)
{
    for (;;) {
        if (!device_.TakeStreamMessage(message))
            return false;
        // The counter falls by one per message taken, so a value of 3 lets two through and
        // discards the third. A discarded message does not count towards the repeat below.
        if (skipStreamMessage > 0 && --skipStreamMessage == 0)
            continue;
        if (repeatStreamMessage > 0 && --repeatStreamMessage == 0)
            streamBlocks.push_front(*message);
        // The copy put at the front of streamBlocks is read before the device is asked again, so
        // the duplicate follows directly.
        return true;
    }
}

bool SimUsbUnit::HostRead(size_t size, SimBytes *out)
{
    // Stream data is fetched when no answer is queued, so answers go first. An unread remainder
    // stays at the front of the queue: a 100-byte block read 64 bytes at a time gives 64, then 36.
    if (queue_.empty()) {
        SimBytes message;
        if (!streamBlocks.empty()) {
            queue_.push_back(std::move(streamBlocks.front()));
            streamBlocks.pop_front();
        } else if (NextStreamMessage(&message)) {
            queue_.push_back(std::move(message));
        } else if (idleEmptyReads) {
            out->clear();
            return true;
        } else {
            return false;
        }
    }
    SimBytes &front = queue_.front();
    // A read shorter than the answer takes its first part; the rest waits
    // for the next read, as bulk data does.
    size_t n = std::min(size, front.size());
    out->assign(front.begin(), front.begin() + long(n));
    if (n == front.size())
        queue_.pop_front();
    else
        front.erase(front.begin(), front.begin() + long(n));
    return true;
}

// ---- The simulated library ------------------------------------------------------

SimUsbUnit &SimUsbBackend::Attach(SimConfig device, SimUsbConfig usb)
{
    // Units are held by pointer, so the returned reference stays valid when more are attached.
    units_.push_back(std::make_unique<SimUsbUnit>(std::move(device), std::move(usb)));
    return *units_.back();
}

int SimUsbBackend::Enumerate()
{
    // With hiddenEnumerations at 2, the first two calls report 0 units and the third reports them.
    return ++enumerations <= hiddenEnumerations ? 0 : int(units_.size());
}

void *SimUsbBackend::Open(int index)
{
    if (index < 0 || size_t(index) >= units_.size())
        return nullptr;
    ++opens;
    ++openHandles;
    handles_.push_back(std::make_unique<Handle>(Handle{size_t(index)}));
    return handles_.back().get();
}

bool SimUsbBackend::Claim(void *device, bool claim)
{
    auto *h = static_cast<Handle *>(device);
    if (!claim) {
        h->claimed = false;
        return true;
    }
    for (const auto &other : handles_)
        if (other.get() != h && other->unit == h->unit && other->claimed) {
            ++claimRefusals; // one claimer per interface, as the kernel has it
            return false;
        }
    h->claimed = true;
    ++claims;
    return true;
}

int SimUsbBackend::Control(void *device, const uint8_t setup[8], uint8_t *data, uint16_t size, uint32_t)
{
    auto *h = static_cast<Handle *>(device);
    if (std::memcmp(setup, QBX_USB_SERIAL_SETUP, 8) != 0)
        return -1;
    SimBytes d = units_[h->unit]->SerialDescriptor();
    // The answer is cut to the caller's buffer and to the request's own limit.
    size_t n = std::min<size_t>({d.size(), size, QBX_USB_SERIAL_REQUEST});
    std::memcpy(data, d.data(), n);
    return int(n);
}

bool SimUsbBackend::Submit(void *device, UsbTransfer *t)
{
    // A failed write is refused here and leaves the transfer untouched, while a failed read is
    // accepted and reports its error in HandleEvents.
    if (t->endpoint == QBX_USB_EP_OUT && failWriteAt > 0 && --failWriteAt == 0)
        return false;
    t->state = UsbTransferState::Pending;
    t->actual = 0;
    bool fail = t->endpoint == QBX_USB_EP_IN && failReadAt > 0 && --failReadAt == 0;
    pending_.push_back({static_cast<Handle *>(device), t, false, fail});
    size_t reads = 0;
    for (const Pending &p : pending_)
        reads += p.transfer->endpoint == QBX_USB_EP_IN;
    mostPendingReads = std::max(mostPendingReads, reads);
    return true;
}

void SimUsbBackend::Cancel(UsbTransfer *t)
{
    // Marks the entry; HandleEvents sets the final state, and a cancel wins over a planned
    // failure.
    for (Pending &p : pending_)
        if (p.transfer == t)
            p.cancel = true;
}

bool SimUsbBackend::HandleEvents(uint64_t timeoutUs)
{
    bool any = false;
    std::vector<size_t> waiting; // units whose first read found nothing
    // Writes first, in order, so that a read posted with its request finds
    // the answer; then the reads in the order posted.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto it = pending_.begin(); it != pending_.end();) {
            UsbTransfer *t = it->transfer;
            bool out = t->endpoint == QBX_USB_EP_OUT;
            if (it->cancel) {
                t->state = UsbTransferState::Cancelled;
            } else if (it->fail) {
                t->state = UsbTransferState::Failed;
            } else if (pass == 0 && out) {
                units_[it->handle->unit]->HostWrite({t->buffer, size_t(t->length)});
                t->actual = t->length;
                t->state = UsbTransferState::Completed;
            } else if (pass == 1 && !out) {
                // Reads of one unit complete in the order posted.
                size_t unit = it->handle->unit;
                SimBytes got;
                // Once a read finds nothing, later reads of that unit are passed over in this
                // call, so data arriving meanwhile cannot overtake the older read.
                if (std::find(waiting.begin(), waiting.end(), unit) != waiting.end() ||
                    !units_[unit]->HostRead(size_t(t->length), &got)) {
                    waiting.push_back(unit);
                    ++it;
                    continue;
                }
                std::copy(got.begin(), got.end(), t->buffer);
                t->actual = int32_t(got.size());
                t->state = UsbTransferState::Completed;
            } else {
                ++it;
                continue;
            }
            any = true;
            it = pending_.erase(it);
        }
    }
    // A call that completes something costs no simulated time; an idle one uses up its whole
    // timeout.
    if (!any)
        clockUs_ += timeoutUs;
    return true;
}

void SimUsbBackend::Close(void *device)
{
    auto *h = static_cast<Handle *>(device);
    // Pending entries point to the handle, so they must go before it is destroyed. Its claim ends
    // with it.
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->handle != h) {
            ++it;
            continue;
        }
        it->transfer->state = UsbTransferState::Cancelled;
        it = pending_.erase(it);
    }
    --openHandles;
    std::erase_if(handles_, [h](const std::unique_ptr<Handle> &p) { return p.get() == h; });
}
