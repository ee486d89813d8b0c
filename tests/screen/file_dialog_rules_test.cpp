// The Qt-free rules of the host's file dialogs and message boxes.
#include "host/screen/file_dialog_rules.h"

#include <gtest/gtest.h>

namespace {

// Empty texts give no filter; the others come in the order current, extension, default, with all
// files last. The current name is taken as typed, while an extension gets "*." in front, so "txt"
// becomes "*.txt". Equal patterns are not merged: "*.cmm" given three times stays three entries,
// each with its own label.
TEST(FileDialogFilters, OfferWhatTheRequestGivesAndAlwaysAllFiles)
{
    struct Case {
        const char *current, *extension, *defaultExtension;
        std::vector<ScreenFileFilter> filters;
    } cases[] = {
        {"", "", "", {{"All files (*.*)", "*"}}},
        {"log", "", "", {{"Current (log)", "log"}, {"All files (*.*)", "*"}}},
        {"*.cmm", "cmm", "cmm",
         {{"Current (*.cmm)", "*.cmm"}, {"Extension (*.cmm)", "*.cmm"}, {"Default (*.cmm)", "*.cmm"},
          {"All files (*.*)", "*"}}},
        {"", "txt", "", {{"Extension (*.txt)", "*.txt"}, {"All files (*.*)", "*"}}},
        {"", "", "men", {{"Default (*.men)", "*.men"}, {"All files (*.*)", "*"}}},
        {"a b.x", "x", "dlg",
         {{"Current (a b.x)", "a b.x"}, {"Extension (*.x)", "*.x"}, {"Default (*.dlg)", "*.dlg"},
          {"All files (*.*)", "*"}}},
    };
    for (const Case &c : cases) {
        std::vector<ScreenFileFilter> got = SCREEN_FileDialogFilters(c.current, c.extension, c.defaultExtension);
        // The sizes must agree before the loop, which indexes both lists with one i.
        ASSERT_EQ(got.size(), c.filters.size()) << c.current << "|" << c.extension << "|" << c.defaultExtension;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].label, c.filters[i].label);
            EXPECT_EQ(got[i].pattern, c.filters[i].pattern);
        }
    }
}

TEST(FileDialogFilters, SaveAddsTheChosenFiltersExtension)
{
    struct Case {
        const char *name, *pattern, *answer;
    } cases[] = {
        {"/w/log", "*.txt", "/w/log.txt"},
        {"/w/log", "*", "/w/log"},        // all files: the name as typed
        {"/w/log", "*.*", "/w/log"},
        {"/w/log", "*.t?t", "/w/log"},
        {"/w/log", "log", "/w/log"},       // a current name without extension
        {"/w/log", "data.cmm", "/w/log.cmm"},
        {"/w/log.old", "*.txt", "/w/log.old"}, // has one already
        {"/w/.profile", "*.txt", "/w/.profile"}, // no base name
        {"/w/", "*.txt", "/w/"},
        {"/w.d/log", "*.txt", "/w.d/log.txt"}, // the directory's dot is not the name's
        {"/w/log.", "*.txt", "/w/log."},
        {"log", "*.cmm", "log.cmm"},
        {"/w/log", "*.", "/w/log"},
        {"/w/log", "/p.q/*", "/w/log"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SCREEN_AddFilterExtension(c.name, c.pattern), c.answer) << c.name << " " << c.pattern;
}

TEST(BoxCaptions, EachButtonTakesItsCaption)
{
    // Bit n stands for button n: {6, 7, 2} gives 0x40 + 0x80 + 0x04 = 0xC4.
    auto set = [](std::initializer_list<int> buttons) {
        unsigned bits = 0;
        for (int b : buttons)
            bits |= 1u << b;
        return bits;
    };
    const unsigned yesNoCancel = set({6, 7, 2});
    const unsigned okCancel = set({1, 2});
    const unsigned abortRetryIgnore = set({3, 4, 5});
    const unsigned retryCancel = set({4, 2});
    const unsigned cancelTryContinue = set({2, 10, 11});
    // The answer is the button's place within its set, counted from 1, not a fixed number per
    // button: button 2 is third beside 6 and 7, second beside 1 or 4, and first beside 10 and 11.
    // A button missing from the mask answers 0, as 8, 0 and 12 do against okCancel.
    struct Case {
        int button;
        unsigned present;
        int caption;
    } cases[] = {
        {6, yesNoCancel, 1},       {7, yesNoCancel, 2},      {2, yesNoCancel, 3},
        {1, okCancel, 1},          {2, okCancel, 2},         // "Help..." and "Close"
        {3, abortRetryIgnore, 1},  {4, abortRetryIgnore, 2}, {5, abortRetryIgnore, 3},
        {4, retryCancel, 1},       {2, retryCancel, 2},
        {2, cancelTryContinue, 1}, {10, cancelTryContinue, 2}, {11, cancelTryContinue, 3},
        {8, okCancel, 0},          {0, okCancel, 0},         {12, okCancel, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SCREEN_BoxCaptionFor(c.button, c.present), c.caption) << c.button << " " << c.present;
}

} // namespace
