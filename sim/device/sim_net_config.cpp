// kv7sim's network identity: the network record it reports (boot command 6)
// and the configuration record that writes it (boot command 9).
//
// The unit checks a configuration record whole before it keeps any of it:
// a record of another length than 71 bytes, a presence mark other than 0
// or 1, a non-zero byte where nothing is written, a switch it does not
// offer, or an item it cannot keep whole (a device name longer than the 16
// bytes its network record holds, characters other than '-', digits and
// letters; a serial text with blanks or control characters; a group,
// all-zero or all-0xFF Ethernet address) is refused with a one-byte answer:
// the offset of the first byte refused, or 0xFF for a wrong length. An
// accepted record is answered empty.
#include "sim/device/sim_device.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// The configuration record as the host writes it.
enum : size_t {
    kWriteSize = 71,
    kWEthernet = 0, kWEthernetMark = 6, kWReserved = 7, kWIp = 12, kWIpMark = 16,
    kWSwitches = 17, kWName = 21, kWNameSize = 32, kWNameMark = 53,
    kWSerial = 54, kWSerialSize = 16, kWSerialMark = 70,
};
constexpr uint8_t kSwitchPresent = 0x80;
constexpr uint8_t kWrongLength = 0xFF;

// The network record as the unit answers it.
enum : size_t {
    kRecordSize = 73,
    kRIp = 0, kREthernet = 4, kRSwitches = 14, kRName = 20, kRNameSize = 16, kRHostIp = 36,
    kRHostEthernet = 40, kRSpeed = 46, kRLinkDuplex = 47, kRVersion = 48, kRVersionSize = 20,
    kRAssignedIp = 68, kRAssignedValid = 72,
};

bool AllZero(std::span<const uint8_t> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

bool NameCharacter(uint8_t c)
{
    return c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool SerialCharacter(uint8_t c)
{
    return c > ' ' && c < 0x7F;
}

// A text field: the text up to its first zero, every byte behind it zero.
// The offset of the first byte refused, if any.
std::optional<size_t> CheckText(std::span<const uint8_t> field, size_t at, size_t keep, bool (*allowed)(uint8_t))
{
    size_t n = 0;
    while (n < field.size() && field[n] != 0) {
        if (!allowed(field[n]) || n == keep)
            return at + n;
        ++n;
    }
    if (n == 0)
        return at;
    for (size_t i = n; i < field.size(); ++i)
        if (field[i] != 0)
            return at + i;
    return std::nullopt;
}

std::optional<size_t> FirstNonZero(std::span<const uint8_t> bytes, size_t at)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != 0)
            return at + i;
    return std::nullopt;
}

// The offset of the first byte of the record the unit refuses, if any.
std::optional<size_t> CheckRecord(std::span<const uint8_t> r, const SimNetConfig &net)
{
    for (size_t mark : {kWEthernetMark, kWIpMark, kWNameMark, kWSerialMark})
        if (r[mark] > 1)
            return mark;
    if (auto bad = FirstNonZero(r.subspan(kWReserved, kWIp - kWReserved), kWReserved))
        return bad;

    auto ethernet = r.subspan(kWEthernet, 6);
    if (r[kWEthernetMark] == 0) {
        if (auto bad = FirstNonZero(ethernet, kWEthernet))
            return bad;
    } else if (AllZero(ethernet) || (ethernet[0] & 1) != 0 ||
               std::all_of(ethernet.begin(), ethernet.end(), [](uint8_t b) { return b == 0xFF; })) {
        return kWEthernet;
    }
    if (r[kWIpMark] == 0)
        if (auto bad = FirstNonZero(r.subspan(kWIp, 4), kWIp))
            return bad;

    const uint8_t offered[4] = {net.rarp, net.bootp, net.dhcp, net.fullDuplex};
    for (size_t i = 0; i < 4; ++i) {
        uint8_t b = r[kWSwitches + i];
        if (b == 0)
            continue;
        if ((b & ~(kSwitchPresent | 1)) != 0 || (b & kSwitchPresent) == 0 || offered[i] > 1)
            return kWSwitches + i;
    }

    auto name = r.subspan(kWName, kWNameSize);
    if (r[kWNameMark] == 0) {
        if (auto bad = FirstNonZero(name, kWName))
            return bad;
    } else if (auto bad = CheckText(name, kWName, kRNameSize, NameCharacter)) {
        return bad;
    }
    auto serial = r.subspan(kWSerial, kWSerialSize);
    if (r[kWSerialMark] == 0)
        return FirstNonZero(serial, kWSerial);
    return CheckText(serial, kWSerial, kWSerialSize, SerialCharacter);
}

std::string Text(std::span<const uint8_t> field)
{
    const char *p = reinterpret_cast<const char *>(field.data());
    return std::string(p, strnlen(p, field.size()));
}

void PutBounded(uint8_t *out, size_t size, const std::string &text)
{
    std::memcpy(out, text.data(), std::min(text.size(), size));
}

} // namespace

SimBytes SimDevice::NetworkRecord(std::span<const uint8_t>)
{
    const SimNetConfig &net = config_.net;
    SimBytes answer(kRecordSize);
    uint8_t *a = answer.data();
    std::copy(net.ip.begin(), net.ip.end(), a + kRIp);
    std::copy(config_.etherAddress.begin(), config_.etherAddress.end(), a + kREthernet);
    a[kRSwitches] = net.rarp;
    a[kRSwitches + 1] = net.bootp;
    a[kRSwitches + 2] = net.dhcp;
    a[kRSwitches + 3] = net.fullDuplex;
    PutBounded(a + kRName, kRNameSize, config_.nodeName);
    // The host that booted the unit, its address in network order.
    for (int i = 0; i < 4; ++i)
        a[kRHostIp + size_t(i)] = uint8_t(hostIpv4_ >> (24 - 8 * i));
    // The host's Ethernet address as its frames carry it; a host whose
    // machine has no address it may name (a virtual machine's, a container's
    // locally administered ones) names none when it boots the unit.
    if (!AllZero(wireHostEthernet_))
        std::copy(wireHostEthernet_.begin(), wireHostEthernet_.end(), a + kRHostEthernet);
    else
        std::copy(hostAddress_.begin() + 2, hostAddress_.end(), a + kRHostEthernet);
    a[kRSpeed] = net.speed;
    a[kRLinkDuplex] = net.linkFullDuplex;
    PutBounded(a + kRVersion, kRVersionSize, config_.firmwareVersion);
    // A simulated unit has no DHCP server to ask: it uses the configured
    // address unless DHCP is on or none is configured.
    bool assigned = net.dhcp != 1 && !AllZero(net.ip);
    if (assigned)
        std::copy(net.ip.begin(), net.ip.end(), a + kRAssignedIp);
    a[kRAssignedValid] = assigned ? 1 : 0;
    return answer;
}

SimBytes SimDevice::WriteNetwork(std::span<const uint8_t> in)
{
    if (in.size() != kWriteSize)
        return {kWrongLength};
    SimNetConfig &net = config_.net;
    if (auto bad = CheckRecord(in, net))
        return {uint8_t(*bad)};
    if (in[kWEthernetMark])
        std::copy(in.begin() + kWEthernet, in.begin() + kWEthernet + 6, config_.etherAddress.begin());
    if (in[kWIpMark])
        std::copy(in.begin() + kWIp, in.begin() + kWIp + 4, net.ip.begin());
    uint8_t *switches[4] = {&net.rarp, &net.bootp, &net.dhcp, &net.fullDuplex};
    for (size_t i = 0; i < 4; ++i)
        if (in[kWSwitches + i] & kSwitchPresent)
            *switches[i] = in[kWSwitches + i] & 1;
    if (in[kWNameMark])
        config_.nodeName = Text(in.subspan(kWName, kWNameSize));
    if (in[kWSerialMark])
        config_.serial = Text(in.subspan(kWSerial, kWSerialSize));
    return {};
}
