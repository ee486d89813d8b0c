// Op 20 and op 66 streams as the host reads them: the bytes are cut into up
// to four packets, each an op 20 (menu definition, continued across packets
// by 255) or an op 66 (recent commands). Every definition that arrives whole
// is built by the menu rules, which must stay within their limits: at most
// 10,000 records, 95 accelerators, labels of at most 4,200 characters plus
// an accelerator text, a tree no deeper than the reader allows. Every label
// and recent line also goes through the text and accelerator readers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/screen/menu_build.h"
#include "host/screen/reader/display_reader.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void Walk(const std::vector<ScreenMenuNode> &nodes, int depth)
{
    Check(depth < 100);
    for (const ScreenMenuNode &n : nodes) {
        Check(n.label.size() <= SCREEN_MENU_LABEL_LIMIT + 1 + SCREEN_MENU_ACCEL_LIMIT);
        Check(n.command <= 65535u + SCREEN_MENU_USER);
        Check(n.kind == ScreenMenuNode::Submenu || n.children.empty());
        if (n.kind == ScreenMenuNode::Separator)
            Check(n.flags == SCREEN_MI_SEPARATOR);
        const ScreenAccelerator a = SCREEN_ParseAccelerator(n.label, 1);
        Check(a.key == 0 || (a.key >= '0' && a.key <= '9') || (a.key >= 'A' && a.key <= 'Z') ||
              (a.key >= 0x70 && a.key <= 0x82));
        Walk(n.children, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t packets = 1 + data[0] % 4;
    ++data;
    --size;
    screen::DisplayReader reader;
    const size_t chunk = size / packets + 1;
    for (size_t at = 0; at < size; at += chunk) {
        const size_t n = std::min(chunk, size - at);
        std::vector<uint8_t> packet;
        packet.push_back((data[at] & 1) ? 66 : 20);
        packet.insert(packet.end(), data + at + 1, data + at + n);
        const screen::ReadResult read = reader.ReadPacket(packet.data(), packet.size());
        for (const screen::ReadOp &op : read.ops) {
            if (op.op == 66)
                for (const std::string &line : op.texts) {
                    auto [label, icon] = SCREEN_SplitMenuText(line);
                    Check(label.size() <= SCREEN_MENU_LABEL_LIMIT && icon.size() <= SCREEN_MENU_LABEL_LIMIT);
                }
            if (op.op != 20 || !op.menuComplete)
                continue;
            for (bool mdi : {false, true}) {
                const ScreenMenuPlan plan = SCREEN_PlanMenu(op.menu, mdi, !mdi);
                Check(plan.records <= SCREEN_MENU_BUILD_RECORDS);
                Check(int(plan.accelerators.size()) <= SCREEN_MENU_ACCELERATORS);
                Check(plan.bar || plan.accelerators.empty());
                Walk(plan.items, 0);
            }
        }
    }
    return 0;
}
