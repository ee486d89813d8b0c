// The status bar's fields as op 21 lays them out and fills them, the
// progress of op 61, where the fields lie and which colours they take.
#include "host/screen/screen.h"

#include <algorithm>

// Keeps the status bar's fields and progress in one shared object, which the setters change and
// the layout and hit test work on. A layout call replaces the whole field list, so
// SCREEN_LayoutStatusFields has to run again before SCREEN_StatusFieldAt can find the new fields.
// Setting a field and showing progress exclude each other in one direction: a field call ends the
// progress, while a progress call leaves the fields alone.
ScreenStatusBar SCREEN_StatusBar;

namespace {

constexpr uint8_t kAttributeBits = 0x0F;
constexpr int kFace = -1, kShadow = -2;
constexpr int kFieldGap = 2, kFieldPadding = 8;

// Fill and text colours of attributes 0 to 9; 10 to 15 are 0's.
constexpr ScreenStatusColours kColours[] = {
    {kFace, 0}, {24, 15}, {66, 15}, {75, 0}, {70, 0}, {68, 15}, {67, 15}, {kShadow, 31}, {51, 0}, {78, 0},
};

std::vector<ScreenStatusField> &Fields()
{
    std::vector<ScreenStatusField> &fields = SCREEN_StatusBar.fields;
    // Guarantees that field 0 exists, which the layout code indexes without a check.
    if (fields.empty())
        fields.resize(1);
    return fields;
}

} // namespace

bool SCREEN_SetStatusField(int field, int attribute, const std::string &text)
{
    ScreenStatusBar &bar = SCREEN_StatusBar;
    // Runs before the field number is checked, so even a rejected call ends the progress.
    bar.progress = bar.progressStart = -1;
    if (field == SCREEN_STATUS_LAYOUT) {
        // The old texts go with the old layout.
        size_t count = std::clamp<size_t>(text.size(), 1, SCREEN_STATUS_FIELDS);
        std::vector<ScreenStatusField> fields(count);
        // Each byte is one field's width in characters; the unsigned cast keeps bytes above 127
        // from turning negative. Empty text still leaves one field.
        for (size_t i = 0; i < count && i < text.size(); ++i)
            fields[i].width = uint8_t(text[i]);
        bar.fields = std::move(fields);
        return true;
    }
    if (field < 0 || size_t(field) >= Fields().size())
        return false;
    ScreenStatusField &f = bar.fields[size_t(field)];
    f.text = text.substr(0, field == 0 ? SCREEN_STATUS_FIRST_TEXT : SCREEN_STATUS_TEXT);
    f.attribute = uint8_t(attribute);
    return true;
}

void SCREEN_SetProgress(int state, int value, int start, const std::string &text)
{
    constexpr int kOff = 255, kWithStart = 254;
    ScreenStatusBar &bar = SCREEN_StatusBar;
    if (state == kOff) {
        bar.progress = bar.progressStart = -1;
        bar.progressText.clear();
        return;
    }
    // Other than 254 and 255, the state is itself the level, and value and start are ignored.
    bar.progress = SCREEN_ClampLevel(state == kWithStart ? value : state);
    bar.progressStart = state == kWithStart ? SCREEN_ClampLevel(start) : -1;
    bar.progressText = text.substr(0, SCREEN_STATUS_PROGRESS_TEXT);
}

void SCREEN_LayoutStatusFields(int width, int (*sampleWidth)(size_t n))
{
    std::vector<ScreenStatusField> &fields = Fields();
    const size_t sample = std::char_traits<char>::length(SCREEN_STATUS_SAMPLE);
    int end = width - SCREEN_STATUS_RIGHT_GAP;
    // Works leftwards from the last field and stops at field 1; field 0 takes what remains. With
    // end 500 and a sample 40 wide, start is 452 and the next field ends at 450.
    for (size_t i = fields.size(); i-- > 1;) {
        int start = end - (sampleWidth ? sampleWidth(std::min<size_t>(fields[i].width, sample)) : 0) - kFieldPadding;
        fields[i].left = start;
        fields[i].right = end;
        end = start - kFieldGap;
    }
    fields[0].left = 0;
    fields[0].right = fields.size() == 1 ? width - SCREEN_STATUS_RIGHT_GAP : end;
}

int SCREEN_StatusFieldAt(int x)
{
    const std::vector<ScreenStatusField> &fields = Fields();
    // The right edge is exclusive, and the gaps between fields give -1.
    for (size_t i = 0; i < fields.size(); ++i)
        if (x >= fields[i].left && x < fields[i].right)
            return int(i);
    return -1;
}

ScreenStatusColours SCREEN_StatusColours(uint8_t attribute)
{
    // The high bits are dropped first: 0x13 selects entry 3, while 0x1C becomes 12 and falls back
    // to entry 0.
    uint8_t a = attribute & kAttributeBits;
    return a < std::size(kColours) ? kColours[a] : kColours[0];
}

void SCREEN_PostStatusEvent(uint16_t code)
{
    ScreenEventRecord{}.Word(SCREEN_EV_STATE_WORD).Word(code).Post();
}
