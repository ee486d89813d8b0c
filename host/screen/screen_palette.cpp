// The 128-entry palette and the 512-entry attribute table of the character
// cells: their defaults, how palette entries follow the desktop's colours and
// derive shades from them, and how a raw cell attribute becomes the
// descriptor the renderer draws with. Free of Qt: the frame hands in the
// desktop colours it reads from its style.
#include "host/screen/screen.h"

#include <algorithm>

namespace {

// Turns palette entries and raw cell attributes into the colours and descriptors a cell is drawn
// with. An entry's systemColour says where its colour comes from: 0 or more names a desktop
// colour, -1 keeps the entry's own channels, -2 is blended from the accent. After the defaults are
// loaded, SCREEN_ResolvePaletteColours fills in the desktop's colours and the shades based on
// them; SCREEN_DeriveDrawingShades builds on its results and so has to follow it.
// SCREEN_SelectAttribute looks up and adjusts a cell's descriptor, from which the graphic
// functions choose mode and record layout.
constexpr ScreenPaletteEntry Rgb(uint16_t r, uint16_t g, uint16_t b)
{
    return {.systemColour = -1, .colour = uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16, .red = r, .green = g, .blue = b};
}

// Entries 0 to 103; systemColour -2 marks an accent shade blended from entry 35.
constexpr ScreenPaletteEntry kDefaultPalette[SCREEN_PALETTE_USED] = {
    {.systemColour = 8}, {.systemColour = 5}, {.systemColour = 15}, Rgb(128, 128, 128), // 0
    Rgb(55, 136, 136), Rgb(160, 0, 0), Rgb(160, 0, 0), Rgb(255, 255, 160), // 4
    Rgb(0, 0, 128), Rgb(0, 0, 128), Rgb(128, 128, 192), Rgb(0, 0, 128), // 8
    Rgb(0, 0, 128), Rgb(128, 128, 0), {.systemColour = 8}, Rgb(255, 255, 255), // 12
    {.systemColour = 16}, Rgb(160, 160, 96), {.systemColour = 16}, {.systemColour = 14}, // 16
    {.systemColour = 14}, {.systemColour = 14}, {.systemColour = 14}, {.systemColour = 14}, // 20
    Rgb(128, 0, 0), {.systemColour = 14}, {.systemColour = 14}, Rgb(192, 192, 192), // 24
    {.systemColour = 14}, {.systemColour = 13}, {.systemColour = 13}, {.systemColour = 14}, // 28
    {.systemColour = -2}, {.systemColour = -2}, {.systemColour = -2}, Rgb(255, 128, 16), // 32
    Rgb(255, 0, 160), Rgb(64, 64, 255), Rgb(0, 128, 0), Rgb(128, 0, 96), // 36
    {.systemColour = 16}, Rgb(155, 193, 193), {.systemColour = 8}, Rgb(255, 230, 205), // 40
    Rgb(255, 199, 143), {.systemColour = 8}, {.systemColour = 8}, {.systemColour = 8}, // 44
    {.systemColour = 8}, Rgb(128, 96, 0), {.systemColour = 8}, {.systemColour = 8}, // 48
    {.systemColour = 8}, {.systemColour = 8}, Rgb(255, 255, 192), Rgb(255, 244, 244), // 52
    Rgb(244, 255, 244), Rgb(244, 244, 255), Rgb(255, 255, 225), Rgb(244, 250, 255), // 56
    Rgb(255, 244, 230), Rgb(248, 255, 240), Rgb(230, 255, 255), Rgb(192, 128, 0), // 60
    Rgb(0, 0, 0), Rgb(128, 0, 0), Rgb(0, 128, 0), Rgb(128, 128, 0), // 64
    Rgb(0, 0, 128), Rgb(128, 0, 128), Rgb(0, 128, 128), Rgb(192, 192, 192), // 68
    Rgb(128, 128, 128), Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(255, 255, 0), // 72
    Rgb(0, 0, 255), Rgb(255, 0, 255), Rgb(0, 255, 255), Rgb(255, 255, 255), // 76
    Rgb(192, 128, 0), Rgb(128, 192, 0), Rgb(192, 128, 128), Rgb(128, 192, 128), // 80
    Rgb(192, 192, 128), Rgb(0, 128, 192), Rgb(192, 192, 192), Rgb(192, 128, 255), // 84
    Rgb(240, 130, 0), Rgb(192, 255, 0), Rgb(255, 192, 192), Rgb(192, 255, 192), // 88
    Rgb(255, 255, 128), Rgb(128, 192, 255), Rgb(192, 192, 255), Rgb(192, 255, 255), // 92
    {.systemColour = 8}, {.systemColour = 8}, {.systemColour = 8}, {.systemColour = 8}, // 96
    {.systemColour = 18}, {.systemColour = 15}, {.systemColour = 20}, {.systemColour = 16}, // 100
};

// Even entries the normal look, odd entries the selected look.
constexpr uint32_t kDefaultAttributes[SCREEN_ATTRIBUTE_ENTRIES] = {
    0x01800000, 0x1E9F0010, 0x078E0A00, 0x1E9F0A10, 0x01830900, 0x1E9C0910, 0x07830A00, 0x1E9C0A10, // 0
    0x02080D00, 0x1D170D10, 0x02090E00, 0x1D160E10, 0x02000024, 0x1D1F0034, 0x01830D00, 0x1E1F0D10, // 8
    0x01040000, 0x1E1F0010, 0x07040A00, 0x1E1F0A10, 0x010D0D00, 0x1E1F0D10, 0x070D0E00, 0x1E1F0E10, // 16
    0x01290900, 0x1E1F0910, 0x07290C00, 0x1E1F0C10, 0x01080D00, 0x1E170D10, 0x07090E00, 0x1E160E10, // 24
    0x01240D00, 0x1E1F0D10, 0x07240E00, 0x1E1F0E10, 0x01250D00, 0x1E1F0D10, 0x07250E00, 0x1E1F0E10, // 32
    0x01260D00, 0x1E1F0D10, 0x07260E00, 0x1E1F0E10, 0x01270D00, 0x1E1F0D10, 0x07270E00, 0x1E1F0E10, // 40
    0x1B248D03, 0x1E1F0D13, 0x1B248E03, 0x1E1F0E13, 0x1B258D03, 0x1E1F0D13, 0x1B258E03, 0x1E1F0E13, // 48
    0x1B268D03, 0x1E1F0D13, 0x1B268E03, 0x1E1F0E13, 0x1B278D03, 0x1E1F0D13, 0x1B278E03, 0x1E1F0E13, // 56
    0x01000000, 0x1E1F0010, 0x070E0A00, 0x1E1F0A10, 0x01050000, 0x1E1A0010, 0x07060A00, 0x1E190A10, // 64
    0x010B0100, 0x1E1F0110, 0x070C0F00, 0x1E1F0F10, 0x01050100, 0x1E1A0110, 0x07060F00, 0x1E190F10, // 72
    0x01000200, 0x1E1F0210, 0x01000A00, 0x1E1F0A10, 0x01030200, 0x1E1C0210, 0x01000024, 0x1E1F0034, // 80
    0x20008000, 0x1E1F0010, 0x21008000, 0x1E1F0010, 0x22008000, 0x1E1F0010, 0x23008000, 0x1E1F0010, // 88
    0x02000028, 0x02000038, 0x01080000, 0x1E1F0010, 0x01090A00, 0x1E1F0A10, 0x01040000, 0x1E1F0010, // 96
    0x02000021, 0x02000031, 0x02030021, 0x03000031, 0x01B00000, 0x1E9F0010, 0x02000028, 0x11000010, // 104
    0x010B0100, 0x1E140110, 0x070C0F00, 0x1E130F10, 0x010A0100, 0x1E150110, 0x01290000, 0x1E1F0010, // 112
    0x01850000, 0x1E9F0010, 0x01830005, 0x1E9C0015, 0x1B800003, 0x1D9F0013, 0x01830900, 0x1E9C0910, // 120
    0x02800000, 0x028C0000, 0x02800A00, 0x020C0500, 0x02850000, 0x188F0010, 0x02860A00, 0x188F0010, // 128
    0x028B0100, 0x288F0000, 0x028C0F00, 0x02900000, 0x02850100, 0x318F0010, 0x02860F00, 0x318F0010, // 136
    0x01800000, 0x1E9F0010, 0x018E0A00, 0x1E9F0A10, 0x01850000, 0x1E9A0010, 0x01860A00, 0x1E990A10, // 144
    0x018B0100, 0x1E9F0110, 0x018C0F00, 0x1E9F0F10, 0x01850100, 0x1E9A0110, 0x01860F00, 0x1E990F10, // 152
    0x01BF0000, 0x1E9A0010, 0x01BF0A00, 0x1E990A10, 0x01800000, 0x1E9F0002, 0x01830900, 0x1E9C0910, // 160
    0x01830A00, 0x1E9F0A10, 0x01030205, 0x1E1C0215, 0x01000205, 0x1E1F0215, 0x01000A05, 0x1E1F0A15, // 168
    0x0200002C, 0x1D1F003C, 0x1200802C, 0x1D1F003C, 0x1B838900, 0x1E9C0910, 0x1B838A00, 0x1E9C0A10, // 176
    0x02000021, 0x02000031, 0x02030021, 0x03000031, 0x02000021, 0x02000031, 0x02030021, 0x03000031, // 184
    0x02801000, 0x1D9F1010, 0x0280000F, 0x0283090F, 0x02800000, 0x1D9F0010, 0x02800A00, 0x1D9F0A10, // 192
    0x02800005, 0x1D9F0015, 0x02800025, 0x1D9F0035, 0x02900005, 0x1D9F0015, 0x02900900, 0x1D9F0910, // 200
    0x02800005, 0x1D9F0014, 0x12808005, 0x1D9F0015, 0x12808003, 0x1D9F0013, 0x12808A03, 0x1D9F0A13, // 208
    0x12888D03, 0x1D970D13, 0x12898E03, 0x1D960E13, 0x12008024, 0x1D1F0034, 0x12828900, 0x1D9F0910, // 216
    0x1B808003, 0x1E9F0013, 0x1B808A03, 0x1E9F0A13, 0x1B8D8D03, 0x1E9F0D13, 0x1B8D8E03, 0x1E9F0E13, // 224
    0x1B808903, 0x1E9F0913, 0x1B808C03, 0x1E9F0C13, 0x1B888D03, 0x1E970D13, 0x1B898E03, 0x1E960E13, // 232
    0x01080080, 0x010800A0, 0x01080081, 0x070800AC, 0x07080084, 0x010800A8, 0x01080080, 0x010800A0, // 240
    0x01080040, 0x1E170050, 0x01080048, 0x07080064, 0x01080060, 0x1E170070, 0x01080068, 0x0708006C, // 248
    0x121B0028, 0x121B0028, 0x00010010, 0x1E9F0010, 0x01800000, 0x1E9F0010, 0x01800000, 0x1E9F0010, // 256
    0x01800000, 0x1E9F0010, 0x01800000, 0x1E9F0010, 0x01800000, 0x1E9F0010, 0x01800000, 0x1E9F0010, // 264
    0x40C70000, 0x41C70000, 0x42C70000, 0x43C70000, 0x44C70000, 0x45C70000, 0x46C70000, 0x47C80000, // 272
    0x48C70000, 0x49C70000, 0x4AC80000, 0x4BC80000, 0x4CC70000, 0x4DC70000, 0x4EC80000, 0x4FC80000, // 280
    0x64C70000, 0x1E9F0010, 0x65C80000, 0x1E9F0010, 0x66C80000, 0x1E9F0010, 0x67CF0000, 0x1E9F0010, // 288
    0x2C800000, 0x1E9F0010, 0x2B800000, 0x1E9F0010, 0x01800000, 0x1E9F0010, 0x01800000, 0x1E9F0010, // 296
    0x01C00000, 0x1E9F0010, 0x01C10000, 0x1E9F0010, 0x01C20000, 0x1E9F0010, 0x01C30000, 0x1E9F0010, // 304
    0x01C40000, 0x1E9F0010, 0x01C50000, 0x1E9F0010, 0x01C60000, 0x1E9F0010, 0x01C70000, 0x1E9F0010, // 312
    0x01C80000, 0x1E9F0010, 0x01C90000, 0x1E9F0010, 0x01CA0000, 0x1E9F0010, 0x01CB0000, 0x1E9F0010, // 320
    0x01CC0000, 0x1E9F0010, 0x01CD0000, 0x1E9F0010, 0x01CE0000, 0x1E9F0010, 0x01CF0000, 0x1E9F0010, // 328
    0x32808000, 0x1E9F0010, 0x328E8A00, 0x1E9F0A10, 0x32838900, 0x1E9C0910, 0x32838A00, 0x1E9C0A10, // 336
    0x33088D00, 0x1D170D10, 0x33098E00, 0x1D160E10, 0x33008024, 0x1D1F0034, 0x33838D00, 0x1D1F0D10, // 344
    0x32048000, 0x1E1F0010, 0x32048A00, 0x1E1F0A10, 0x320D8D00, 0x1E1F0D10, 0x320D8E00, 0x1E1F0E10, // 352
    0x32298900, 0x1E1F0910, 0x32298C00, 0x1E1F0C10, 0x32088D00, 0x1E170D10, 0x32098E00, 0x1E160E10, // 360
    0x32248D00, 0x1E1F0D10, 0x32248E00, 0x1E1F0E10, 0x32258D00, 0x1E1F0D10, 0x32258E00, 0x1E1F0E10, // 368
    0x32268D00, 0x1E1F0D10, 0x32268E00, 0x1E1F0E10, 0x32278D00, 0x1E1F0D10, 0x32278E00, 0x1E1F0E10, // 376
    0x3300802C, 0x1D1F003C, 0x3300802C, 0x1D1F003C, 0x33808000, 0x1D9F0010, 0x33808A00, 0x1D9F0A10, // 384
    0x33808005, 0x1D9F0015, 0x33808025, 0x1D9F0035, 0x33908005, 0x1D9F0015, 0x33908900, 0x1D9F0910, // 392
    0x50C70000, 0x51C80000, 0x52C70000, 0x53C80000, 0x54C80000, 0x55C70000, 0x56C80000, 0x57C70000, // 400
    0x58C70000, 0x59C80000, 0x5AC80000, 0x5BC80000, 0x5CC80000, 0x5DC80000, 0x5EC80000, 0x5FC80000, // 408
    0x36000005, 0x1E1F0015, 0x360E0A05, 0x1E1F0A15, 0x36050005, 0x1E1A0015, 0x36060A05, 0x1E190A15, // 416
    0x360B0105, 0x1E1F0115, 0x360C0F05, 0x1E1F0F15, 0x36050105, 0x1E1A0115, 0x36060F05, 0x1E190F15, // 424
    0x36030905, 0x1E9F0915, 0x36000025, 0x1E1F0035, 0x01800000, 0x1E9F0010, 0x01800000, 0x1E9F0010, // 432
    0x01800000, 0x1E9F0010, 0x01800000, 0x1E9F0010, 0x01800000, 0x1E9F0010, 0x01800000, 0x1E9F0010, // 440
    0x01800000, 0x41C70000, 0x42C70000, 0x43C70000, 0x44C70000, 0x45C70000, 0x46C70000, 0x47C80000, // 448
    0x48C70000, 0x49C80000, 0x4AC80000, 0x4BC80000, 0x4CC80000, 0x4DC80000, 0x4EC80000, 0x00810000, // 456
    0x37800000, 0x1E9F0010, 0x38800000, 0x1E9F0010, 0x39800000, 0x1E9F0010, 0x3A800000, 0x1E9F0010, // 464
    0x3B800000, 0x1E9F0010, 0x3C800000, 0x1E9F0010, 0x3D800000, 0x1E9F0010, 0x3E800000, 0x1E9F0010, // 472
    0x01800000, 0x1E9F0010, 0x01800000, 0x1E9F0010, 0x01800000, 0x1E9F0010, 0x01800000, 0x1E9F0010, // 480
    0x01800000, 0x1E9F0010, 0x01800000, 0x1E9F0010, 0x01800000, 0x1E9F0010, 0x01800000, 0x1E9F0010, // 488
    0x01800000, 0x1E9F0010, 0x01800000, 0x1E9F0010, 0x01800000, 0x1E9F0010, 0x01800000, 0x1E9F0010, // 496
    0x01800000, 0x1E9F0010, 0x01800000, 0x1E9F0010, 0x01800000, 0x1E9F0010, 0x01800000, 0x1E9F0010, // 504
};

// A classic light desktop scheme, used until the frame reads its style.
constexpr uint32_t kClassicSystemColours[][2] = {
    {SCREEN_SYS_WINDOW, 0xFFFFFF},       {SCREEN_SYS_WINDOW_TEXT, 0x000000},
    {SCREEN_SYS_HIGHLIGHT, 0x6A240A},    {SCREEN_SYS_HIGHLIGHT_TEXT, 0xFFFFFF},
    {SCREEN_SYS_BUTTON_FACE, 0xC8D0D4},  {SCREEN_SYS_BUTTON_SHADOW, 0x808080},
    {SCREEN_SYS_BUTTON_TEXT, 0x000000},  {SCREEN_SYS_BUTTON_HIGHLIGHT, 0xFFFFFF},
};

constexpr ScreenSystemColours ClassicColours()
{
    // Slots that the table above does not list stay 0, which is black.
    ScreenSystemColours c{};
    for (const auto &row : kClassicSystemColours)
        c[row[0]] = row[1];
    return c;
}
// Set at compile time, so a static initialiser elsewhere that loads the default palette already
// finds these colours.
constinit ScreenSystemColours systemColours = ClassicColours();

uint32_t Channel(uint32_t colour, int shift)
{
    return (colour >> shift) & 0xFF;
}

uint32_t Pack(uint32_t r, uint32_t g, uint32_t b)
{
    // The masks keep an oversized channel from spilling into its neighbour, but such a value wraps
    // instead of stopping at 255. Red sits in the low byte, as Channel with shift 0 expects.
    return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16;
}

// Keeps the separate channels and the packed colour in step. SCREEN_BlendAccentShades reads the
// channels of the accent, while Colour reads the packed value.
void SetRgb(ScreenPaletteEntry &e, uint32_t colour)
{
    e.red = uint16_t(Channel(colour, 0));
    e.green = uint16_t(Channel(colour, 8));
    e.blue = uint16_t(Channel(colour, 16));
    e.colour = colour;
}

// Sets a derived entry unless the configuration fixed it.
void Derive(int index, uint32_t colour)
{
    ScreenPaletteEntry &e = SCREEN_Settings.palette[size_t(index)];
    if (e.systemColour != -1)
        SetRgb(e, colour);
}

uint32_t Colour(int index)
{
    return SCREEN_Settings.palette[size_t(index)].colour;
}

} // namespace

std::array<uint32_t, 256> SCREEN_IconColours{};

// Moves each channel from `from` towards `to`: percent 0 gives `from` and 100 gives `to`. Going
// from 200 to 0 at 15 percent gives 200 - 30 = 170.
uint32_t SCREEN_BlendColour(uint32_t from, uint32_t to, int percent)
{
    auto step = [&](int shift) {
        // The channels are signed here because the difference is negative when `to` is the darker
        // one. The division drops the fraction, so a result leans towards `from`.
        int f = int(Channel(from, shift)), t = int(Channel(to, shift));
        return uint32_t(f + (t - f) * percent / 100);
    };
    return Pack(step(0), step(8), step(16));
}

// The denominator must not be 0, and the fraction should not exceed 1 for bright colours: 200
// scaled by 3/2 is 300, of which Pack keeps 44.
uint32_t SCREEN_ScaleColour(uint32_t colour, int numerator, int denominator)
{
    auto step = [&](int shift) { return Channel(colour, shift) * uint32_t(numerator) / uint32_t(denominator); };
    return Pack(step(0), step(8), step(16));
}

// Loads the defaults and gives desktop entries their colour from the last known scheme. The accent
// shades, marked -2, get no colour here; SCREEN_BlendAccentShades computes them later.
void SCREEN_DefaultPalette(std::array<ScreenPaletteEntry, 128> &palette)
{
    // The default table is shorter than the palette, so the entries behind it are put back to a
    // fresh state first.
    palette.fill(ScreenPaletteEntry{});
    std::copy(std::begin(kDefaultPalette), std::end(kDefaultPalette), palette.begin());
    for (auto &e : palette)
        if (e.systemColour >= 0)
            SetRgb(e, systemColours[size_t(e.systemColour)]);
}

void SCREEN_DefaultAttributes(std::array<uint32_t, 512> &attributes)
{
    std::copy(std::begin(kDefaultAttributes), std::end(kDefaultAttributes), attributes.begin());
}

void SCREEN_ResetPalette()
{
    SCREEN_DefaultPalette(SCREEN_Settings.palette);
}

void SCREEN_ResetAttributes()
{
    SCREEN_DefaultAttributes(SCREEN_Settings.attributes);
}

const ScreenSystemColours &SCREEN_SystemColours()
{
    return systemColours;
}

// Mixes the accent, entry 35, into the base colour for entries 32 to 34, which take 3, 5 and 7
// sixteenths of it. With accent red 255 on a black base, entry 32 gets 3 * 255 / 16 = 47 and entry
// 34 gets 111.
void SCREEN_BlendAccentShades(uint32_t base)
{
    const ScreenPaletteEntry &accent = SCREEN_Settings.palette[35];
    static constexpr uint32_t kWeights[] = {3, 5, 7};
    for (int i = 0; i < 3; ++i) {
        ScreenPaletteEntry &e = SCREEN_Settings.palette[size_t(32 + i)];
        // A shade whose marker is no longer -2 was given a colour of its own and keeps it.
        if (e.systemColour != -2)
            continue;
        // The weights add up to 16, so the shift by 4 divides by their sum and a channel cannot
        // pass 255.
        uint32_t a = kWeights[i], b = 16 - a;
        e.red = uint16_t((a * accent.red + b * Channel(base, 0)) >> 4);
        e.green = uint16_t((a * accent.green + b * Channel(base, 8)) >> 4);
        e.blue = uint16_t((a * accent.blue + b * Channel(base, 16)) >> 4);
    }
    // Packs the accent itself as well, and also shades skipped above, so that all four packed
    // colours agree with their channels.
    for (int i = 32; i <= 35; ++i) {
        ScreenPaletteEntry &e = SCREEN_Settings.palette[size_t(i)];
        e.colour = Pack(e.red, e.green, e.blue);
    }
}

// Brings the palette in line with a new set of desktop colours. The steps depend on their order:
// direct entries first, then the shades computed from them, and last the icon colours, which copy
// finished entries.
void SCREEN_ResolvePaletteColours(const ScreenSystemColours &system)
{
    // Remembered so that a later SCREEN_DefaultPalette starts from this desktop and not from the
    // classic scheme.
    systemColours = system;
    auto &palette = SCREEN_Settings.palette;
    for (int i = 0; i < SCREEN_PALETTE_USED; ++i) {
        ScreenPaletteEntry &e = palette[size_t(i)];
        // Entries marked -2 match neither branch and are left to SCREEN_BlendAccentShades.
        if (e.systemColour == -1)
            e.colour = Pack(e.red, e.green, e.blue);
        else if (e.systemColour >= 0)
            SetRgb(e, system[size_t(e.systemColour)]);
    }
    uint32_t face = system[SCREEN_SYS_BUTTON_FACE];
    uint32_t text = system[SCREEN_SYS_WINDOW_TEXT];
    uint32_t window = system[SCREEN_SYS_WINDOW];
    SCREEN_BlendAccentShades(text);
    // In the default palette the entries derived from here on name a desktop colour, which the
    // loop above has just stored; Derive replaces it with the shade. Run the other way round, the
    // loop would wipe the shades out.
    Derive(42, SCREEN_BlendColour(face, text, 15));
    Derive(45, SCREEN_BlendColour(face, text, 60));
    Derive(46, text);
    // On a white window, with entry 8 at its default of 0, 0, 128, a share of 8 percent gives 235,
    // 235, 245.
    Derive(47, SCREEN_BlendColour(window, Colour(8), 8));
    Derive(53, SCREEN_BlendColour(window, Colour(8), 20));
    Derive(48, SCREEN_BlendColour(window, Colour(3), 39));
    // Shifts a colour a fifth of the way towards 255, 128, 128. Grey 192 becomes red 192 + 12 =
    // 204 and green and blue 192 - 12 = 180.
    auto warm = [](uint32_t c) {
        uint32_t r = Channel(c, 0), g = Channel(c, 8), b = Channel(c, 16);
        // Red can only rise, so unsigned arithmetic will do; green and blue may have to fall
        // towards 128 and need signed values.
        return Pack(r + (255 - r) * 20 / 100, uint32_t(int(g) + (128 - int(g)) * 20 / 100),
                    uint32_t(int(b) + (128 - int(b)) * 20 / 100));
    };
    Derive(50, warm(Colour(27)));
    Derive(51, warm(system[SCREEN_SYS_BUTTON_SHADOW]));
    // Copies, not references: the icon colours stay as they are until this function runs again,
    // even if the palette changes.
    for (int i = 0; i < 32; ++i)
        SCREEN_IconColours[size_t(i)] = Colour(64 + i);
    // Slot 32 repeats entry 64, slots 33 to 36 take entries 100 to 103, and the rest up to 255 are
    // white.
    SCREEN_IconColours[32] = Colour(64);
    for (int i = 0; i < 4; ++i)
        SCREEN_IconColours[size_t(33 + i)] = Colour(100 + i);
    std::fill(SCREEN_IconColours.begin() + 37, SCREEN_IconColours.end(), 0xFFFFFFu);
}

// Sets entries 96 to 98 to steps of a quarter between entries 2 and 45. Entry 45 is itself derived
// in SCREEN_ResolvePaletteColours, so calling this first would blend towards an outdated colour.
void SCREEN_DeriveDrawingShades()
{
    uint32_t face = Colour(2);
    static constexpr int kSteps[] = {25, 50, 75};
    for (int i = 0; i < 3; ++i)
        Derive(96 + i, SCREEN_BlendColour(face, Colour(45), kSteps[i]));
    // Replaces the accent shades that SCREEN_ResolvePaletteColours mixed with the window text
    // colour: from here on entry 1 is their base.
    SCREEN_BlendAccentShades(Colour(1));
}

// The mask wraps an index into the 128 entries, so 130 reads entry 2. The file's own Colour helper
// has no such mask.
uint32_t SCREEN_PaletteColour(int index)
{
    return SCREEN_Settings.palette[size_t(index & 127)].colour;
}

// Builds the descriptor of a cell: the low 9 bits of the raw value pick a table entry, and the
// higher ones modify a copy of it. The table itself is not changed.
uint32_t SCREEN_SelectAttribute(uint32_t raw)
{
    uint32_t d = SCREEN_Settings.attributes[raw & 0x1FF];
    // Selected cells and those with a band shade of their own take no band edges from the raw
    // value.
    if (!(d & (SCREEN_ATTR_SELECTED | SCREEN_ATTR_BAND_SHADE))) {
        if (raw & SCREEN_RAW_BAND_BOTTOM)
            d |= SCREEN_ATTR_BAND_BOTTOM;
        if (raw & SCREEN_RAW_BAND_TOP)
            d |= SCREEN_ATTR_BAND_TOP;
    }
    if (raw & SCREEN_RAW_UNDERLINE)
        d |= SCREEN_ATTR_EDGE | SCREEN_ATTR_LINE;
    uint32_t tint = (raw >> 16) & 15;
    // A tint applies when the 7 bits from bit 24 up hold 1; other values there win over it. Tint 1
    // writes 55 and tint 15 writes 69, so 0x01800000 with tint 1 becomes 0x37800000. Bit 31 is
    // preserved.
    if (tint != 0 && ((d >> 24) & 0x7F) == 1)
        d = (d & ~0x7F000000u) | (54 + tint) << 24;
    return d;
}

// Reduces the descriptor's flag bits to one mode number: 1 to 6 for layers, 22 to 25 for elements,
// and 0 if neither flag is set.
int SCREEN_GraphicMode(uint32_t d)
{
    bool b2 = d & SCREEN_ATTR_LINE, b3 = d & SCREEN_ATTR_BUTTON, b5 = d & SCREEN_ATTR_SPECIAL;
    // Layers are tested first, so a descriptor with both flags gets a layer mode.
    if (d & SCREEN_ATTR_LAYERS) {
        if (!b5)
            return b3 ? 6 : 2;
        // Within the special layer modes the line bit separates 1 and 5 from 3 and 4, and the
        // button bit then picks one of the pair.
        if (b2)
            return b3 ? 5 : 1;
        return b3 ? 4 : 3;
    }
    if (d & SCREEN_ATTR_ELEMENTS) {
        if (!b5)
            return 22;
        if (b2)
            return 25;
        return b3 ? 24 : 23;
    }
    return 0;
}

// Tells how a cell's graphic data is laid out and how many bytes a record takes. It starts from
// the raw attribute, so changes made by SCREEN_SelectAttribute, such as the line bit set by an
// underline, count here too.
screen::GraphicCoding SCREEN_GraphicCoding(uint32_t raw)
{
    uint32_t d = SCREEN_SelectAttribute(raw);
    int mode = SCREEN_GraphicMode(d);
    // Mode 1 has to be taken out first: it too has the line bit set, which in the block below
    // would mean eight planes.
    if (mode == 1)
        return {.form = screen::GraphicForm::Pixels, .planeMask = 0, .recordBytes = SCREEN_PIXEL_CELL_BYTES};
    if (mode >= 2 && mode <= 6) {
        // Descriptor bit 2: all eight header bits are channels, no extras.
        if (d & SCREEN_ATTR_LINE)
            return {.form = screen::GraphicForm::Planes, .planeMask = 0xFF, .recordBytes = 8 * 16};
        // Four planes of 16 bytes and 12 more bytes make 76, against 128 for the eight-plane
        // record.
        return {.form = screen::GraphicForm::Planes, .planeMask = 0x8F, .recordBytes = 4 * 16 + 12};
    }
    // Modes 22 to 25 end here, and so does mode 0: a plain cell also gets the vector layout, so
    // the form alone does not show that a cell holds a graphic.
    return {.form = screen::GraphicForm::Vector, .planeMask = 0, .recordBytes = 12};
}

// Places a square box within the width of two cells. An 8 by 16 cell gives size 9, left 2, right
// 10, top 3 and bottom 11; right and bottom are the last pixels inside the box.
ScreenBoxGeometry SCREEN_BoxGeometry(int cellWidth, int cellHeight)
{
    int h = std::clamp(cellHeight, 0, 33);
    // The sizes are all odd, which gives the box a middle pixel. They grow with the cell height
    // and stay at 15 from height 33 on.
    int s = h <= 5 ? 3 : h <= 9 ? 5 : h == 10 ? 7 : h <= 19 ? 9 : h <= 25 ? 11 : h <= 32 ? 13 : 15;
    ScreenBoxGeometry g;
    g.size = s;
    g.left = cellWidth - (s + 1) / 2 - 1;
    // A box that would start left of the cell, or would not leave 4 pixels free within the two
    // cells, moves to the left edge. With width 5 and size 9 the computed left is -1, so it
    // becomes 0.
    if (g.left < 0 || g.left + s + 4 > 2 * cellWidth)
        g.left = 0;
    g.right = g.left + s - 1;
    // The height is rounded up to an even number before centring, so cells of 15 and 16 pixels get
    // the same top. The unclamped height is used, which keeps the box centred in tall cells.
    g.top = (((cellHeight + 1) & ~1) - s) / 2;
    g.bottom = g.top + s - 1;
    return g;
}
