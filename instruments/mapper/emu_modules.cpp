// The module table of the emulation modules: two words per module found in
// the device identification, the lower half (odd module number, suffix L)
// and the upper half (even number, suffix H), ended by a zero word.
#include "instruments/mapper/map.h"

#include <array>

namespace {

std::array<uint32_t, MAP_MODULE_WORDS + 1> g_words{};
int g_wordCount = 0;

// Kind bits of the identification bytes; 254 is a module of no kind.
struct KindRow {
    uint8_t id;
    uint32_t bits;
};
constexpr KindRow kKinds[] = {
    {.id = 170, .bits = 0x100000},
    {.id = 171, .bits = 0x300000},
    {.id = 172, .bits = 0x700000},
    {.id = 254, .bits = 0},
};

} // namespace

uint16_t MAP_ModuleSelector(int slot)
{
    return uint16_t(0xFFFF7FFFu >> slot);
}

void MAP_BuildModuleTable(const uint8_t *id, size_t n, uint32_t slotMask)
{
    g_words.fill(0);
    g_wordCount = 0;
    if (n == 0 || id[0] == MAP_ID_END) {
        MAP_SetModulesFound(0);
        return;
    }
    // Byte s describes slot s; slot 0 is the base module. The table holds
    // at most MAP_MODULE_WORDS words, whatever the identification names.
    for (size_t slot = 1; slot < n && slot < 32 && id[slot] != MAP_ID_END; ++slot) {
        if (!(slotMask & (1u << slot)))
            continue;
        for (const KindRow &k : kKinds) {
            if (id[slot] != k.id)
                continue;
            if (g_wordCount + 2 > int(MAP_MODULE_WORDS))
                break;
            uint32_t word = MAP_ModuleSelector(int(slot)) | k.bits;
            g_words[size_t(g_wordCount++)] = word;
            g_words[size_t(g_wordCount++)] = word;
        }
    }
    MAP_SetModulesFound(g_wordCount / 2);
}

const uint32_t *MAP_ModuleWords()
{
    return g_words.data();
}

int MAP_ModuleWordCount()
{
    return g_wordCount;
}

bool MAP_HasModules()
{
    return g_wordCount > 0;
}

void MAP_SetModuleWord(int index, uint32_t word)
{
    if (index >= 0 && index < g_wordCount)
        g_words[size_t(index)] = word;
}
