// The NET driver's side of kv7sim's UDP front end. The NET driver sends
// whole messages in request fragments (kind 0x11, the Ethernet link's
// fragment layout) and reads the answer from reply fragments (kind 0x01).
// kv7sim takes each NET message as a module bus message (8-byte header and
// payload) and answers it as the Ethernet front end would, in reply
// fragments of the session's datagram size; a message shorter than that
// header comes back as it came, so the host's wait always ends.
#include "sim/sim_udp.h"

#include "link/host/net.h"

#include <algorithm>

uint8_t SIM_NetProbeKind(uint8_t ethernetKind)
{
    switch (ethernetKind) {
    case MODRAIL_PROBE_CONNECTED:
    case MODRAIL_PROBE_ETHERNET_CONTROLLER:
    case MODRAIL_PROBE_ZOV:
        return NET_PROBE_CONNECTED;
    case MODRAIL_PROBE_RESIDENT:
        return NET_PROBE_RESIDENT;
    default:
        return ethernetKind; // in use with its status (0x23), or unknown
    }
}

void SimUdpServer::OnNetFragment(const uint8_t *d, size_t n)
{
    if (current_.address != peer_.address || current_.port != peer_.port)
        return; // only the host that connected
    uint16_t first = 0;
    size_t pieces = 0;
    if (!Collect(d, n, &first, &pieces))
        return;
    SimBytes reply;
    if (message_.size() >= MODRAIL_MESSAGE_HEADER && MODRAIL_Get16(message_.data() + 1) == message_.size()) {
        Execute(message_);
        reply = done_.message;
        done_.valid = false; // no Ethernet re-send of a NET reply
    } else {
        reply = message_;
    }
    size_t piece = datagramSize_ - MODRAIL_FRAGMENT_HEADER;
    SimBytes f;
    for (size_t at = 0; at < reply.size() || at == 0; at += piece) {
        size_t length = std::min(piece, reply.size() - at);
        bool last = at + length >= reply.size();
        f.assign({NET_DG_REPLY_FRAGMENT, uint8_t(last ? NET_MORE_NONE : NET_MORE), uint8_t(replySeq_),
                  uint8_t(replySeq_ >> 8)});
        f.insert(f.end(), reply.begin() + long(at), reply.begin() + long(at + length));
        ++replySeq_;
        Emit(f.data(), f.size());
        if (last)
            break;
    }
}
