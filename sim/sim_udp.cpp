// The UDP front end of kv7sim. One socket; each datagram is handled to the
// end before the next is read, so the unit's answers come in a fixed order
// and a fault plan hits the same datagram on every run.
#include "sim/sim_udp.h"

#include "link/host/net.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs a simulated device behind one UDP socket: Loop takes a datagram, applies the incoming fault
// plan and hands it to Process, which picks a handler by the first byte. Collect joins request
// fragments into a message, the device executes it, and the reply is kept in done_ so that a lost
// one can be sent again without a second execution; waiting stream messages follow. Answers pass
// through Emit, where the outgoing plan applies, and go to current_, the sender last handled. Loop
// holds mutex_ while it handles a datagram, which keeps SetFaults and WithDevice out.
constexpr int POLL_MS = 20;

struct FaultWord {
    const char *name;
    SimFaultAction action;
};
constexpr FaultWord kFaultWords[] = {
    {"drop", SimFaultAction::Drop},
    {"dup", SimFaultAction::Duplicate},
    {"reorder", SimFaultAction::Reorder},
};

// The Ethernet address a unit on this machine's wire sees the host's frames
// come from: the host runs here, so it is that of this machine's first
// adapter (by name) other than loopback with a non-zero address; all zero
// when there is none.
std::array<uint8_t, 6> WireEthernet()
{
    std::array<uint8_t, 6> found{};
    std::error_code ec;
    std::vector<std::filesystem::path> adapters;
    for (const auto &entry : std::filesystem::directory_iterator("/sys/class/net", ec))
        adapters.push_back(entry.path());
    // Directory entries come in no fixed order; sorting makes the first adapter the same one on
    // each call.
    std::sort(adapters.begin(), adapters.end());
    for (const auto &adapter : adapters) {
        if (adapter.filename() == "lo")
            continue;
        std::ifstream in(adapter / "address");
        std::string text;
        unsigned b[6];
        if (!std::getline(in, text) ||
            std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
            continue;
        std::array<uint8_t, 6> address{};
        for (int i = 0; i < 6; ++i)
            address[size_t(i)] = uint8_t(b[i]);
        if (std::any_of(address.begin(), address.end(), [](uint8_t v) { return v != 0; }))
            return address;
    }
    return found;
}

void Report(const char *what, uint32_t address, uint16_t port)
{
    // The address is in host order, so its top byte is printed first: 0x7F000001 appears as
    // 127.0.0.1.
    std::printf("kv7sim: %s %u.%u.%u.%u:%u\n", what, address >> 24, (address >> 16) & 255, (address >> 8) & 255,
                address & 255, port);
    std::fflush(stdout);
}

} // namespace

// Reads DIRECTION:ACTION:N; in:drop:3 loses the third datagram that arrives.
bool SIM_ParseFault(const std::string &text, SimFault *fault)
{
    size_t first = text.find(':');
    size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos)
        return false;
    std::string direction = text.substr(0, first);
    std::string action = text.substr(first + 1, second - first - 1);
    std::string number = text.substr(second + 1);
    // A further colon ends up in number and fails the digit test. Nine digits at most keep the
    // value within 32 bits, so the conversion below cannot overflow.
    if ((direction != "in" && direction != "out") || number.empty() ||
        number.find_first_not_of("0123456789") != std::string::npos || number.size() > 9)
        return false;
    for (const FaultWord &word : kFaultWords)
        if (action == word.name) {
            *fault = {.outgoing = direction == "out", .n = uint32_t(std::stoul(number)), .action = word.action};
            // Datagrams are counted from 1, so a plan for number 0 could not match and is refused.
            return fault->n > 0;
        }
    return false;
}

SimUdpServer::SimUdpServer(SimConfig config, uint16_t port, uint32_t address)
    : device_(std::move(config)), ownAddress_(address)
{
    // The cap protects SendReply and SendStream, whose buffers hold MODRAIL_MAX_DATAGRAM bytes.
    datagramSize_ = std::min(device_.Config().datagramSize, MODRAIL_MAX_DATAGRAM);
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ < 0)
        return;
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_port = htons(port);
    own.sin_addr.s_addr = htonl(address);
    socklen_t length = sizeof own;
    int size = 1 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    // getsockname reads the bound address back, which gives the real port when 0 was asked for. On
    // failure fd_ becomes -1 and Loop returns at once.
    if (::bind(fd_, reinterpret_cast<sockaddr *>(&own), sizeof own) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&own), &length) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    port_ = ntohs(own.sin_port);
}

SimUdpServer::~SimUdpServer()
{
    Stop();
    if (fd_ >= 0)
        ::close(fd_);
}

void SimUdpServer::Start()
{
    // Cleared before the thread exists; after an earlier Stop the new loop would otherwise end on
    // its first test.
    stop_ = false;
    thread_ = std::thread([this] { Loop(); });
}

void SimUdpServer::Stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void SimUdpServer::Run()
{
    Loop();
}

void SimUdpServer::SetFaults(std::vector<SimFault> faults)
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = std::move(faults);
    // Both counts restart, so the numbers in the new plan count datagrams from this call on.
    countIn_ = countOut_ = 0;
    applied_ = 0;
}

void SimUdpServer::WithDevice(const std::function<void(SimDevice &)> &fn)
{
    // fn runs with the lock held, so it must not call WithDevice or SetFaults itself: std::mutex
    // cannot be locked twice by one thread.
    std::lock_guard<std::mutex> lock(mutex_);
    fn(device_);
}

void SimUdpServer::Loop()
{
    std::vector<uint8_t> d(MODRAIL_MAX_DATAGRAM + 64);
    // Set while a request has announced more fragments: the poll is skipped and recvfrom tried
    // directly. An empty socket clears it, and the next pass polls again.
    bool draining = false;
    while (!stop_ && fd_ >= 0) {
        int ready = 1;
        if (!draining) {
            pollfd wait{.fd = fd_, .events = POLLIN, .revents = 0};
            ready = ::poll(&wait, 1, POLL_MS);
        }
        // Taken after the wait, so that other callers can get the lock while the socket is quiet.
        std::lock_guard<std::mutex> lock(mutex_);
        if (ready <= 0) { // quiet: what was held back goes now
            FlushHeld(false);
            FlushHeld(true);
            continue;
        }
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n = ::recvfrom(fd_, d.data(), d.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &length);
        if (n <= 0) {
            draining = false;
            continue;
        }
        Peer peer{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
        // Counted before the plan is looked at, so a dropped datagram keeps its number and the
        // next one gets the following number.
        uint64_t number = ++countIn_;
        // More fragments of a request are read without a wait.
        draining = n >= ssize_t(MODRAIL_FRAGMENT_HEADER) && d[0] == MODRAIL_DG_REQUEST && d[1] != 0;
        // heldIn_ is tested too: SetFaults may have emptied the plan while a datagram is still
        // held back, and the longer path below releases it.
        if (faults_.empty() && heldIn_.empty()) {
            Process(d.data(), size_t(n), peer);
            continue;
        }
        SimBytes bytes(d.begin(), d.begin() + n);
        const SimFault *fault = nullptr;
        // There is no break, so of two entries for the same number the later one applies.
        for (const SimFault &candidate : faults_)
            if (!candidate.outgoing && candidate.n == number)
                fault = &candidate;
        if (fault)
            ++applied_;
        if (fault && fault->action == SimFaultAction::Drop)
            continue;
        // Held until another datagram has been processed or the socket falls quiet: with
        // in:reorder:1 the second is handled before the first.
        if (fault && fault->action == SimFaultAction::Reorder) {
            heldIn_.emplace_back(std::move(bytes), peer);
            continue;
        }
        Process(bytes.data(), bytes.size(), peer);
        // Drop and Reorder have left the pass by now, so this is the second delivery of a
        // duplicate.
        if (fault)
            Process(bytes.data(), bytes.size(), peer);
        FlushHeld(false);
    }
}

void SimUdpServer::FlushHeld(bool outgoing)
{
    if (outgoing) {
        std::vector<SimBytes> held;
        held.swap(heldOut_);
        for (const SimBytes &d : held)
            SendRaw(d);
        return;
    }
    std::vector<std::pair<SimBytes, Peer>> held;
    // The held datagrams go straight to Process, past the incoming plan, since they were counted
    // on arrival. Their answers are still counted by Emit.
    held.swap(heldIn_);
    for (const auto &[d, peer] : held)
        Process(d.data(), d.size(), peer);
}

void SimUdpServer::SendRaw(const SimBytes &d)
{
    SendRaw(d.data(), d.size());
}

void SimUdpServer::SendRaw(const uint8_t *d, size_t n)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(current_.port);
    to.sin_addr.s_addr = htonl(current_.address);
    ::sendto(fd_, d, n, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
}

// Every datagram the unit sends goes through here, past the fault plan.
void SimUdpServer::Emit(const uint8_t *d, size_t n)
{
    // A datagram gets its number here once, also when it is then dropped or held back; FlushHeld
    // sends through SendRaw and does not count again.
    uint64_t number = ++countOut_;
    if (faults_.empty() && heldOut_.empty()) {
        SendRaw(d, n);
        return;
    }
    SimBytes bytes(d, d + n);
    for (const SimFault &fault : faults_) {
        if (!fault.outgoing || fault.n != number)
            continue;
        ++applied_;
        switch (fault.action) {
        case SimFaultAction::Drop:
            return;
        case SimFaultAction::Duplicate:
            // The break leaves the switch alone, so the send after the loop makes the second copy.
            SendRaw(bytes);
            break;
        case SimFaultAction::Reorder:
            heldOut_.push_back(std::move(bytes));
            // bytes has been moved into heldOut_, so nothing below may use it. It follows the next
            // datagram that is sent, or goes when the socket falls quiet.
            return;
        }
    }
    SendRaw(bytes);
    FlushHeld(true);
}

void SimUdpServer::SendControl(uint8_t kind, uint8_t sub, uint16_t seq, uint32_t word)
{
    // The bytes not filled in below stay zero.
    uint8_t d[MODRAIL_CONTROL_SIZE] = {kind, sub};
    MODRAIL_Put16(d + 2, seq);
    MODRAIL_Put32(d + 4, word);
    std::memcpy(d + MODRAIL_TAG_OFFSET, MODRAIL_PRODUCT_TAG, 8);
    Emit(d, sizeof d);
}

void SimUdpServer::Process(const uint8_t *d, size_t n, Peer from)
{
    // Guarantees the fragment header alone; handlers that read further check n themselves.
    if (n < MODRAIL_FRAGMENT_HEADER)
        return;
    current_ = from;
    switch (d[0]) {
    case MODRAIL_DG_PROBE: OnProbe(d, n); break;
    case MODRAIL_DG_DISCOVER: OnDiscover(d, n); break;
    case MODRAIL_DG_RESET: OnReset(d, n); break;
    case MODRAIL_DG_CLOSE:
        // A port of 0 stands for no session, so a repeated close changes and reports nothing.
        if (n >= MODRAIL_CONTROL_SIZE && MODRAIL_HasTag(d + MODRAIL_TAG_OFFSET) && peer_.port) {
            if (verbose_)
                Report("closed by", peer_);
            peer_ = Peer{};
        }
        break;
    case MODRAIL_DG_RESYNC: OnResync(d, n); break;
    case MODRAIL_DG_HOST_CONTROL: OnHostControl(d, n); break;
    case MODRAIL_DG_REQUEST: OnFragment(d, n); break;
    case NET_DG_REQUEST_FRAGMENT: OnNetFragment(d, n); break;
    default: break; // resync done and anything unknown
    }
}

void SimUdpServer::Report(const char *what, Peer peer)
{
    ::Report(what, peer.address, peer.port);
}

void SimUdpServer::OnProbe(const uint8_t *d, size_t n)
{
    if (n < MODRAIL_CONTROL_SIZE || !MODRAIL_HasTag(d + MODRAIL_TAG_OFFSET))
        return;
    const SimConfig &config = device_.Config();
    // The answer is as long as the probe unless a limit is lower: a probe of 1400 bytes against a
    // limit of 1024 gets 1024. When the unit counts as connected, that length becomes the size its
    // later fragments are cut to.
    size_t size = std::min({n, datagramSize_, MODRAIL_MAX_DATAGRAM});
    SimBytes answer(size);
    // The NET driver's probe (byte 1 zero) reads the kinds with another table.
    answer[0] = d[1] == 0 ? SIM_NetProbeKind(config.probeAnswer) : config.probeAnswer;
    // The number that the first piece of the next reply will carry.
    MODRAIL_Put16(answer.data() + 2, replySeq_);
    std::memcpy(answer.data() + 4, config.probeStatus.data(), 4);
    std::memcpy(answer.data() + MODRAIL_TAG_OFFSET, MODRAIL_PRODUCT_TAG, 8);
    bool connected = config.probeAnswer == MODRAIL_PROBE_CONNECTED ||
                     config.probeAnswer == MODRAIL_PROBE_ETHERNET_CONTROLLER || config.probeAnswer == MODRAIL_PROBE_ZOV;
    if (connected) {
        // The last host that probed holds the session.
        if (verbose_ && (peer_.address != current_.address || peer_.port != current_.port))
            Report("connected to", current_);
        // Looked up on a change of peer only, because WireEthernet reads the adapter files each
        // time.
        if (peer_.address != current_.address || peer_.port != current_.port)
            device_.SetWireHostEthernet(WireEthernet());
        peer_ = current_;
        // Requests count from 1 again, and fragments gathered earlier must go or they would be
        // joined with new ones.
        expectSeq_ = 1;
        ClearPartial();
        datagramSize_ = size;
    }
    Emit(answer.data(), answer.size());
}

void SimUdpServer::OnDiscover(const uint8_t *d, size_t n)
{
    const SimConfig &config = device_.Config();
    bool match;
    // With byte 4 at 1 the Ethernet address in bytes 20 to 25 is compared, hence the 26. Otherwise
    // a node name is read from byte 16 on.
    if (n >= 26 && d[4] == 1) {
        match = std::memcmp(d + 20, config.etherAddress.data(), 6) == 0;
    } else {
        const char *name = reinterpret_cast<const char *>(d + 16);
        // The length test comes first so that n - 16 cannot wrap. strnlen accepts a name that runs
        // to the end of the datagram without a zero.
        match = n > 16 && std::string(name, strnlen(name, n - 16)) == config.nodeName;
    }
    if (!match)
        return;
    uint8_t answer[MODRAIL_CONTROL_SIZE] = {MODRAIL_DG_DISCOVER_ANSWER};
    answer[4] = uint8_t(ownAddress_ >> 24);
    answer[5] = uint8_t(ownAddress_ >> 16);
    answer[6] = uint8_t(ownAddress_ >> 8);
    answer[7] = uint8_t(ownAddress_);
    std::memcpy(answer + MODRAIL_TAG_OFFSET, MODRAIL_PRODUCT_TAG, 8);
    Emit(answer, sizeof answer);
}

void SimUdpServer::OnReset(const uint8_t *d, size_t n)
{
    if (n < 38 || !MODRAIL_HasTag(d + MODRAIL_TAG_OFFSET))
        return;
    // Other values of byte 4 get the same answer but reset nothing. Clearing done_ keeps a
    // repeated request from being answered with a reply made before the reset.
    if (d[4] == 3) {
        device_.Reset();
        peer_ = Peer{};
        done_ = Completed{};
    }
    uint8_t answer[MODRAIL_CONTROL_SIZE] = {MODRAIL_DG_RESET};
    std::memcpy(answer + MODRAIL_TAG_OFFSET, MODRAIL_PRODUCT_TAG, 8);
    Emit(answer, sizeof answer);
}

void SimUdpServer::OnResync(const uint8_t *d, size_t n)
{
    if (n != MODRAIL_CONTROL_SIZE || !MODRAIL_HasTag(d + MODRAIL_TAG_OFFSET))
        return;
    // The host names the sequence number it goes on with; fragments held under the old count are
    // dropped.
    expectSeq_ = MODRAIL_Get16(d + 2);
    ClearPartial();
    SendControl(MODRAIL_DG_RESYNC_ACCEPTED, 0, replySeq_, 0);
}

void SimUdpServer::ClearPartial()
{
    // The slots keep their bytes; a clear bit in the mask is what marks one as free, and Collect
    // overwrites it.
    heldMask_ = 0;
    lastIndex_ = -1;
}

void SimUdpServer::OnHostControl(const uint8_t *d, size_t n)
{
    if (n != MODRAIL_CONTROL_SIZE || !MODRAIL_HasTag(d + MODRAIL_TAG_OFFSET))
        return;
    uint16_t seq = MODRAIL_Get16(d + 2);
    uint32_t mask = MODRAIL_Get32(d + 4);
    if (d[1] == 1) {
        if (seq == expectSeq_) { // the request is (partly) missing: say what arrived
            // heldMask_ has a bit for each fragment held: 5 says that 0 and 2 arrived and 1 is
            // missing.
            SendControl(MODRAIL_DG_DEVICE_CONTROL, 1, seq, heldMask_);
            return;
        }
        if (done_.valid && seq == done_.firstSeq) {
            // The first notice after a request of several pieces is swallowed; a second one means
            // that the reply did not arrive, and it is sent again.
            if (done_.pieces > 1 && !done_.notified) {
                done_.notified = true; // the notice that follows every multi-piece request
                return;
            }
            SendReply(0); // the whole reply was lost
        }
        return;
    }
    // Here the mask names the pieces to leave out: for a reply of three, mask 1 sends the second
    // and third again.
    if (d[1] == 2 && done_.valid && seq == done_.replyFirst)
        SendReply(mask);
}

bool SimUdpServer::Collect(const uint8_t *d, size_t n, uint16_t *first, size_t *pieces)
{
    uint16_t seq = MODRAIL_Get16(d + 2);
    // The 16-bit difference survives the wrap: with 65535 expected, number 1 has index 2. A stale
    // number gives a huge index, such as 65535 for 4 when 5 is expected, and fails the range test.
    uint16_t index = uint16_t(seq - expectSeq_);
    if (index >= MODRAIL_REORDER_SLOTS || ((heldMask_ >> index) & 1))
        return false; // stale, duplicate or too far ahead
    slots_[index].assign(d + MODRAIL_FRAGMENT_HEADER, d + n);
    heldMask_ |= 1u << index;
    // Byte 1 is 0 on the last fragment. It may arrive before the others, so its index is
    // remembered.
    if (d[1] == 0)
        lastIndex_ = index;
    // Complete when all bits up to the last index are set: index 2 needs 8 - 1 = 7. The 64-bit
    // shift serves index 31, where the cast leaves 0 and the subtraction sets all 32 bits.
    if (lastIndex_ < 0 || heldMask_ != (uint32_t(uint64_t(2) << lastIndex_) - 1))
        return false;
    message_.clear();
    *pieces = size_t(lastIndex_) + 1;
    for (size_t i = 0; i < *pieces; ++i)
        message_.insert(message_.end(), slots_[i].begin(), slots_[i].end());
    *first = expectSeq_;
    // Moves past the whole message, so a late copy of one of its fragments counts as stale.
    expectSeq_ = uint16_t(expectSeq_ + *pieces);
    ClearPartial();
    return true;
}

void SimUdpServer::OnFragment(const uint8_t *d, size_t n)
{
    uint16_t first = 0;
    size_t pieces = 0;
    if (!Collect(d, n, &first, &pieces))
        return;
    const SimBytes &message = message_;
    if (message.size() < MODRAIL_MESSAGE_HEADER || MODRAIL_Get16(message.data() + 1) != message.size())
        return; // not a whole message: the host resynchronises
    uint8_t toggle = message[0] & MODRAIL_FLAG_TOGGLE;
    bool again = message[0] & MODRAIL_FLAG_AGAIN;
    // A repeat with the toggle of the kept reply is answered from done_, so the device does not
    // carry it out twice. With another toggle it is executed like a new request.
    bool cached = again && done_.valid && done_.toggle == toggle;
    done_.firstSeq = first;
    done_.pieces = pieces;
    done_.notified = false;
    if (!cached)
        Execute(message);
    done_.valid = true;
    done_.toggle = toggle;
    // A kept reply also goes out under fresh sequence numbers here; the old ones are reused only
    // when OnHostControl asks for it again.
    done_.replyFirst = replySeq_;
    SendReply(0);
    // Comes after the reply, because SendStream derives its numbers from replySeq_, which
    // SendReply has just moved on.
    if (!cached)
        SendStream();
}

void SimUdpServer::Execute(const SimBytes &message)
{
    std::span<const uint8_t> payload(message.data() + MODRAIL_MESSAGE_HEADER,
                                     message.size() - MODRAIL_MESSAGE_HEADER);
    SimBytes reply = device_.Handle(message[3], MODRAIL_Get16(message.data() + 4), message[6], payload);
    SimBytes &out = done_.message;
    out.assign(MODRAIL_MESSAGE_HEADER, 0);
    out[0] = message[0] & MODRAIL_FLAG_TOGGLE;
    // The length counts the header too, the same rule OnFragment checks on requests. The four
    // bytes after it are copied from the request.
    MODRAIL_Put16(out.data() + 1, uint16_t(reply.size() + MODRAIL_MESSAGE_HEADER));
    out[3] = message[3];
    out[4] = message[4];
    out[5] = message[5];
    out[6] = message[6];
    out.insert(out.end(), reply.begin(), reply.end());
}

// Sends the kept reply from done_.replyFirst on, leaving out the pieces in
// skipMask; the first sending moves the reply sequence on.
void SimUdpServer::SendReply(uint32_t skipMask)
{
    const SimBytes &message = done_.message;
    size_t piece = datagramSize_ - MODRAIL_FRAGMENT_HEADER;
    // Rounds up: 100 bytes in pieces of 40 give (100 + 39) / 40 = 3, sent as 40, 40 and 20.
    size_t pieces = std::max<size_t>(1, (message.size() + piece - 1) / piece);
    std::array<uint8_t, MODRAIL_MAX_DATAGRAM> d;
    for (size_t i = 0; i < pieces; ++i) {
        // The mask covers 32 pieces; testing i first avoids a shift past its width, and later
        // pieces are sent regardless.
        if (i < 32 && (skipMask >> i) & 1)
            continue;
        size_t offset = i * piece;
        size_t length = std::min(piece, message.size() - offset);
        // Counted from replyFirst, so a piece sent again carries the number it had before.
        uint16_t seq = uint16_t(done_.replyFirst + i);
        d[0] = MODRAIL_DG_REPLY;
        d[1] = i + 1 < pieces ? 1 : 0;
        MODRAIL_Put16(d.data() + 2, seq);
        std::memcpy(d.data() + MODRAIL_FRAGMENT_HEADER, message.data() + offset, length);
        Emit(d.data(), MODRAIL_FRAGMENT_HEADER + length);
    }
    uint16_t next = uint16_t(done_.replyFirst + pieces);
    // Three pieces from 10 on move replySeq_ to 13. Sending them again finds 13 already there and
    // changes nothing.
    if (uint16_t(next - replySeq_) <= pieces)
        replySeq_ = next;
}

// A unit sends a long stream at the pace of its link: messages past the
// first few leave a moment apart, so that a host whose socket buffer holds
// fewer than a stream's datagrams still takes them all.
constexpr int kStreamBurst = 4;
constexpr useconds_t kStreamPaceUs = 500;

void SimUdpServer::SendStream()
{
    SimBytes message;
    bool first = true;
    int sent = 0;
    while (device_.TakeStreamMessage(&message)) {
        // Loop holds mutex_ during these pauses, so WithDevice and SetFaults wait until the stream
        // has been sent.
        if (++sent > kStreamBurst)
            ::usleep(kStreamPaceUs);
        // Set once per batch; later messages continue the count.
        if (first)
            streamSeq_ = MODRAIL_FirstStreamSequence(replySeq_);
        first = false;
        uint16_t start = streamSeq_;
        // Each message ends with the number of its own first fragment, low byte first: 0x1234 is
        // appended as 0x34, 0x12.
        message.push_back(uint8_t(start));
        message.push_back(uint8_t(start >> 8));
        size_t piece = datagramSize_ - MODRAIL_FRAGMENT_HEADER;
        SimBytes d(MODRAIL_MAX_DATAGRAM);
        for (size_t offset = 0; offset < message.size(); offset += piece) {
            size_t length = std::min(piece, message.size() - offset);
            d[0] = MODRAIL_DG_STREAM;
            d[1] = offset + length < message.size() ? 1 : 0;
            MODRAIL_Put16(d.data() + 2, streamSeq_++);
            std::memcpy(d.data() + MODRAIL_FRAGMENT_HEADER, message.data() + offset, length);
            Emit(d.data(), MODRAIL_FRAGMENT_HEADER + length);
        }
    }
}
