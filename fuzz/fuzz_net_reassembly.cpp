// Any datagrams as the unit's answer to a NET request: the input is cut into
// datagrams (each a u16 length and its bytes) that a peer on loopback sends
// back when the request's fragment arrives. The sequence field of each is
// taken relative to the sequence the driver expects (byte 2 picks one of
// the next 32), so early fragments, repeats, the re-send trigger and the
// reply limit are all within reach. A reply that is refused is fine; a
// write past a buffer, a crash or a sanitizer report is not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/hostfw.h"
#include "link/host/net.h"
#include "link/modrail.h"
#include "tests/link/udp_peer.h"

namespace {

constexpr uint16_t FIRST_SEQUENCE = 40; // the unit's sequence in its probe answer

std::mutex g_mutex;
std::vector<Bytes> g_answers;

std::vector<Bytes> Respond(const Bytes &d)
{
    if (d.empty())
        return {};
    if (d[0] == MODRAIL_DG_PROBE) {
        Bytes answer(1024, 0);
        answer[0] = NET_PROBE_CONNECTED;
        MODRAIL_Put16(answer.data() + 2, FIRST_SEQUENCE);
        std::memcpy(answer.data() + MODRAIL_TAG_OFFSET, MODRAIL_PRODUCT_TAG, sizeof MODRAIL_PRODUCT_TAG);
        return {answer};
    }
    if (d[0] != NET_DG_REQUEST_FRAGMENT)
        return {};
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_answers;
}

uint16_t Call(uint8_t code, const std::string &text = {}, const Bytes &payload = {})
{
    static std::vector<uint8_t> message(HOST_BUFFER_SIZE), reply(HOST_BUFFER_SIZE);
    Bytes body = payload;
    if (!text.empty()) {
        body.assign(text.begin(), text.end());
        body.push_back(0);
    }
    HOST_PutU16(message.data(), uint16_t(body.size() + 1));
    message[2] = code;
    std::copy(body.begin(), body.end(), message.begin() + 3);
    NET_DriverEntry(message.data(), reply.data(), nullptr, nullptr);
    return HOST_GetU16(reply.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static UdpPeer *peer = [] {
        HOST_ExitHook = [](int) { std::abort(); };
        return new UdpPeer(Respond);
    }();
    std::vector<Bytes> answers;
    for (size_t at = 0; at + 2 <= size && answers.size() < 64;) {
        size_t n = std::min<size_t>(size_t(data[at] | data[at + 1] << 8) % 1500, size - at - 2);
        Bytes d(data + at + 2, data + at + 2 + n);
        if (d.size() >= 4)
            MODRAIL_Put16(d.data() + 2, uint16_t(FIRST_SEQUENCE + (d[2] & 0x1F) - (d[3] & 0x80 ? NET_RESEND_TRIGGER_BACK : 0)));
        answers.push_back(std::move(d));
        at += 2 + n;
    }
    // The reply wait lasts until a datagram arrives; a short one last ends
    // what the input left unfinished.
    answers.push_back(Bytes{0xFF});
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_answers = std::move(answers);
    }
    NET_DriverReset();
    NET_SetDriverWaits({.setupMs = 200, .fragmentMs = 2});
    Call(2, "NODE=127.0.0.1");
    Call(2, "PORT=" + std::to_string(peer->Port()));
    if (Call(0) == 0) {
        Call(4, {}, Bytes{1, 2, 3});
        Call(5);
    }
    peer->Clear();
    return 0;
}
