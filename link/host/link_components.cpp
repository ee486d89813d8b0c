// The component texts of the transports: kept per transport, so that a new
// start replaces a transport's texts instead of adding them again.
#include "link/host/qbx_host.h"

#include <array>

namespace {

std::array<std::string, size_t(LinkTransport::Count)> texts;

} // namespace

void QBX_SetComponentTexts(LinkTransport transport, const std::string &given)
{
    if (transport >= LinkTransport::Count)
        return;
    std::string kept = given.substr(0, QBX_COMPONENT_TEXTS_SIZE);
    if (!kept.empty() && kept.back() != '\0') {
        if (kept.size() == QBX_COMPONENT_TEXTS_SIZE) {
            // Cut to the last whole text within the size.
            size_t end = kept.rfind('\0');
            kept.resize(end == std::string::npos ? 0 : end + 1);
        } else {
            kept.push_back('\0');
        }
    }
    texts[size_t(transport)] = kept;
}

std::string QBX_ComponentTexts()
{
    std::string all;
    for (const std::string &t : texts)
        all += t;
    return all;
}
