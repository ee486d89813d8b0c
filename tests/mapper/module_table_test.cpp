// The module table built from identification bytes: kinds, selectors,
// enabled slots, the end byte and the cap of 16 modules.
#include <gtest/gtest.h>

#include <vector>

#include "instruments/mapper/map.h"

namespace {

// Copies the table so that a case can compare it whole. The count leaves out the closing zero
// word, which is read one place past it. EXPECT is used because ASSERT does not compile in a
// function that returns a value.
std::vector<uint32_t> Words()
{
    const uint32_t *w = MAP_ModuleWords();
    std::vector<uint32_t> out(w, w + MAP_ModuleWordCount());
    EXPECT_EQ(w[MAP_ModuleWordCount()], 0u) << "the end word";
    return out;
}

TEST(ModuleTable, WordsFromIdentificationBytes)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> id;
        // Bit n enables position n of the bytes: mask 0x4 drops the module at position 1 and keeps
        // the one at position 2.
        uint32_t mask;
        // Each module gives two equal words. The low half has bit 15 - position cleared: 0xBFFF
        // for position 1, 0xDFFF for position 2.
        std::vector<uint32_t> words;
    } const cases[] = {
        {"no device", {0xFF, 170}, 0xFFFFFFFF, {}},
        {"kinds", {1, 170, 171, 172, 254, 0xFF}, 0xFFFFFFFF,
         {0x10BFFF, 0x10BFFF, 0x30DFFF, 0x30DFFF, 0x70EFFF, 0x70EFFF, 0xF7FF, 0xF7FF}},
        {"other ids are no module", {1, 3, 170, 0xFF}, 0xFFFFFFFF, {0x10DFFF, 0x10DFFF}},
        {"slot not enabled", {1, 170, 170, 0xFF}, 0x4, {0x10DFFF, 0x10DFFF}},
        {"end byte stops", {1, 170, 0xFF, 170}, 0xFFFFFFFF, {0x10BFFF, 0x10BFFF}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MAP_BuildModuleTable(c.id.data(), c.id.size(), c.mask);
        EXPECT_EQ(Words(), c.words);
        EXPECT_EQ(MAP_HasModules(), !c.words.empty());
        EXPECT_EQ(MAP_ModulesFound(), int(c.words.size() / 2));
    }
    MAP_BuildModuleTable(nullptr, 0, 0);
}

TEST(ModuleTable, SixteenModulesFitASeventeenthIsDropped)
{
    for (size_t modules : {16u, 17u}) {
        std::vector<uint8_t> id = {1};
        id.insert(id.end(), modules, 170);
        id.push_back(0xFF);
        MAP_BuildModuleTable(id.data(), id.size(), 0xFFFFFFFF);
        EXPECT_EQ(MAP_ModuleWordCount(), 32) << modules;
        EXPECT_EQ(MAP_ModulesFound(), 16) << modules;
        // Position 16 has no selector bit left to clear, so the low half stays 0xFFFF.
        EXPECT_EQ(Words().back(), 0x10FFFFu) << modules; // slot 16
    }
    MAP_BuildModuleTable(nullptr, 0, 0);
}

} // namespace
