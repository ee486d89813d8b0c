// The screen fonts: the free faces shipped in the system directory are added
// to the application, the faces the configuration names are mapped onto
// them, and every cell font is measured so that its glyphs fill whole cells
// of the size preset. Also the proportional fonts of dialogs and buttons and
// the capability probe (desktop colours into the palette, cursors, flags).
#include "host/hostfw.h"
#include "host/screen/qt/qt_internal.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPalette>
#include <QPushButton>
#include <QStyle>

#include <cmath>

namespace screenqt {

// Turns the configured faces and size preset into the fonts the screen draws with, and keeps them
// in one shared record. CreateFonts first settles which face each slot has, then the cell sizes,
// then measures real fonts into those cells and publishes the sizes in SCREEN_Metrics. The lookup
// and label-fitting functions further down only read that record, so CreateFonts has to run before
// them. ProbeCapabilities is separate: it carries the desktop's colours into the screen palette
// and sets the feature flags. A font file or cell font that cannot be had ends the program.
Fonts fonts;
Capabilities capabilities;

namespace {

constexpr const char *kMonoFamily = "DejaVu Sans Mono";
constexpr const char *kSansFamily = "DejaVu Sans";
constexpr const char *kFontFiles[] = {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSans.ttf"};

// The faces the configuration and the slot table name, and the free family
// that stands for each.
struct FaceAlias {
    const char *name;
    const char *family;
};
constexpr FaceAlias kFaceAliases[] = {
    {"kv7sys", kMonoFamily},        {"kv7sysb", kMonoFamily},     {"kv7cod", kMonoFamily},
    {"kv7codb", kMonoFamily},       {"kv7hll", kMonoFamily},      {"kv7hllb", kMonoFamily},
    {"kv7ssys", kMonoFamily},       {"Lucida Console", kMonoFamily}, {"MS GOTHIC", kMonoFamily},
    {"MS MINCHO", kMonoFamily},     {"MS Sans Serif", kSansFamily}, {"MS Serif", kSansFamily},
    {"Small Fonts", kSansFamily},   {"Tahoma", kSansFamily},      {"Times", kSansFamily},
    {"MS UI Gothic", kSansFamily},  {"MS PMincho", kSansFamily},  {"Meiryo", kSansFamily},
};

// The slot table: default face, kind (0/1 plain, 2 code), bold, alternate set.
struct SlotDefault {
    const char *face;
    uint8_t kind, bold, alternate;
};
constexpr SlotDefault kSlotDefaults[FONT_SLOTS] = {
    {"kv7sys", 1, 0, 0},  {"kv7cod", 2, 0, 0},  {"kv7sys", 0, 0, 1},  {nullptr, 0, 0, 0},
    {nullptr, 0, 0, 0},   {nullptr, 0, 0, 0},   {nullptr, 0, 0, 0},   {nullptr, 0, 0, 0},
    {nullptr, 0, 0, 0},   {"kv7sys", 1, 0, 0},  {"kv7sysb", 1, 1, 0}, {nullptr, 0, 0, 0},
    {nullptr, 0, 0, 0},   {"kv7hll", 1, 0, 1},  {"kv7hllb", 1, 1, 1}, {"kv7codb", 2, 1, 0},
    {nullptr, 0, 0, 0},   {nullptr, 0, 0, 0},   {nullptr, 0, 0, 0},   {nullptr, 0, 0, 0},
    {"kv7ssys", 1, 0, 0},
};

// Preset sizes (height x width) by size selector, TrueType mode and
// Japanese character set; 0 0 keeps the size before.
struct SizeRow {
    int selector;     // -1 stands for -1 and -3
    int trueType;     // 0 or 1
    bool japanese;
    CellSize normal, small, inset, large, message;  // message 0 0: kept; -1 -1: as normal; -2 -2: as large
};
// Each combination of selector, mode and character set stands here once. CreateFonts does not stop
// at the first match, so a second row with the same three keys would overwrite the first.
constexpr SizeRow kSizeRows[] = {
    {-1, 1, false, {14, 8}, {10, 6}, {12, 7}, {16, 10}, {14, 8}},
    {-1, 1, true, {16, 8}, {12, 6}, {14, 7}, {20, 10}, {16, 8}},
    {-1, 0, true, {16, 8}, {12, 6}, {14, 7}, {20, 10}, {16, 8}},
    {-1, 0, false, {16, 8}, {0, 0}, {13, 7}, {0, 0}, {16, 8}},
    {-2, 1, false, {12, 7}, {10, 6}, {10, 6}, {14, 8}, {14, 8}},
    {-2, 1, true, {14, 7}, {12, 6}, {12, 6}, {16, 8}, {16, 8}},
    {-2, 0, true, {14, 7}, {12, 6}, {12, 6}, {16, 8}, {16, 8}},
    {-2, 0, false, {13, 7}, {0, 0}, {13, 7}, {0, 0}, {-2, -2}},
    {-4, 1, false, {16, 10}, {10, 6}, {14, 8}, {20, 12}, {-1, -1}},
    {-4, 1, true, {20, 10}, {12, 6}, {16, 8}, {24, 12}, {-1, -1}},
    {-4, 0, true, {20, 10}, {12, 6}, {16, 8}, {24, 12}, {-1, -1}},
    {-4, 0, false, {16, 8}, {0, 0}, {16, 8}, {0, 0}, {-1, -1}},
};

// Only a pair of two zeros is skipped; if either number is set, both are copied.
void Keep(CellSize &into, CellSize value)
{
    if (value.height != 0 || value.width != 0)
        into = value;
}

// The first directory that has the file wins, the configured one before the others. The name is
// appended directly, so a directory must end in a slash. When no place has it, the path in the
// first place is returned, which gives AddPrivateFont a name for its error text.
QString SearchFontFile(const char *name)
{
    const std::string &system = HOST_Dirs.system;
    QStringList places;
    if (!system.empty())
        places << QString::fromStdString(system);
    places << QString(KV7_BUILD_SYSTEM_DIR);
    // The system's own copy of the free faces (the font package).
    places << QStringLiteral("/usr/share/fonts/truetype/dejavu/");
    for (const QString &dir : places) {
        QString path = dir + QString::fromLatin1(name);
        if (QFileInfo::exists(path))
            return path;
    }
    return (places.isEmpty() ? QString() : places.front()) + QString::fromLatin1(name);
}

// Does not return, which is why MustMeasure can end with this call and no value.
[[noreturn]] void FontFatal(const std::string &text)
{
    HOST_ExitDrivers(0);
    HOST_FatalErrorBox(text.c_str());
    HOST_Exit(0);
}

// Largest pixel size of the family whose line fits the cell height and whose
// advance fits the cell width (width 0: any); the cell is then exactly
// height x width, letter spacing makes up the width and the glyphs are centred
// vertically. Returns false when the face is not monospaced or nothing fits.
bool MeasureCellFont(const QString &family, bool bold, CellSize want, CellFont &out)
{
    // Tries sizes from the cell height downwards, so the first that fits is the largest. A wanted
    // height below 3 never enters the loop and gives false.
    for (int px = std::max(want.height, 1); px >= 3; --px) {
        QFont f(family);
        f.setPixelSize(px);
        f.setBold(bold);
        f.setStyleHint(QFont::TypeWriter);
        f.setHintingPreference(QFont::PreferFullHinting);
        // Kerning would move single pairs of letters off the cell grid.
        f.setKerning(false);
        QFontMetricsF m(f);
        double line = std::ceil(m.ascent() + m.descent());
        double advance = m.horizontalAdvance(QLatin1Char('0'));
        if (line > want.height || (want.width > 0 && advance > want.width))
            continue;
        // A proportional face is refused at the first size that fits, as a smaller size would not
        // make it monospaced. Narrow i, wide W and 0 must have exactly the same advance.
        if (!QFontInfo(f).fixedPitch() || m.horizontalAdvance(QLatin1Char('i')) != advance ||
            m.horizontalAdvance(QLatin1Char('W')) != advance)
            return false;
        out.size.height = want.height;
        out.size.width = want.width > 0 ? want.width : int(std::lround(advance));
        // The spacing closes the gap between glyph and cell: an advance of 7.8 in a cell 8 wide
        // gets 0.2 after each character. It is set after measuring, so out.advance stays the bare
        // glyph advance.
        f.setLetterSpacing(QFont::AbsoluteSpacing, out.size.width - advance);
        out.font = f;
        // The spare height is halved in whole pixels: a line of 13 in a cell of 16 leaves 3, so
        // the baseline moves down by 1 and the other 2 stay below.
        out.ascent = int(std::lround(m.ascent())) + int(want.height - line) / 2;
        out.advance = advance;
        return true;
    }
    return false;
}

// The comparison is exact, including case. A name that is not in the table is passed on as a
// family name of its own.
QString FamilyFor(const std::string &face)
{
    for (const FaceAlias &a : kFaceAliases)
        if (face == a.name)
            return QString::fromLatin1(a.family);
    return QString::fromStdString(face);
}

// Measures or ends the program, so callers need not check the result. The error text shows the
// family Qt really picked, which can differ from the face that was asked for.
CellFont MustMeasure(const std::string &face, bool bold, CellSize want)
{
    CellFont font;
    if (MeasureCellFont(FamilyFor(face), bold, want, font))
        return font;
    QFontInfo got{QFont(FamilyFor(face))};
    QFontMetrics m{QFont(FamilyFor(face))};
    char text[512];
    std::snprintf(text, sizeof text,
                  "'%s' font is not suitable or no monospaced font\nFont '%s' available at size %dx%d\n"
                  "Check FONT= or FONTSIZE= settings or install KV7 fonts.",
                  face.c_str(), got.family().toStdString().c_str(), m.horizontalAdvance(QLatin1Char('0')),
                  m.height());
    FontFatal(text);
}

QFont Proportional(const char *face, int height, bool bold, bool italic)
{
    QFont f(FamilyFor(face));
    f.setPixelSize(std::max(height, 1));
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

} // namespace

void AddPrivateFont()
{
    // CreateFonts may run again, but the files are added only once. The flag is set after the
    // loop, when every file has been loaded.
    if (fonts.added)
        return;
    for (const char *name : kFontFiles) {
        QString path = SearchFontFile(name);
        if (QFontDatabase::addApplicationFont(path) < 0)
            FontFatal("Font file " + path.toStdString() + " not found.");
    }
    fonts.added = true;
}

void CreateFonts()
{
    const ScreenSettings &s = SCREEN_Settings;
    ++fonts.generation;
    // A configured name that maps to the shipped monospaced family does not count as a user face,
    // so the shipped files are still added for it.
    fonts.userFace = !s.face.empty() && FamilyFor(s.face) != kMonoFamily;
    if (!fonts.userFace || s.face.empty())
        AddPrivateFont();
    // Slot faces: FONT= replaces the main group and the alternate-set slotTable,
    // TEXTFONT= the alternate-set slotTable.
    for (int i = 0; i < FONT_SLOTS; ++i) {
        FontSlot &slot = fonts.slotTable[size_t(i)];
        const SlotDefault &d = kSlotDefaults[i];
        slot.face = d.face ? d.face : "";
        slot.kind = d.kind;
        slot.bold = d.bold;
        slot.alternate = d.alternate;
        // Together with the alternate-set slots these are all the slots that have a default face;
        // the rest stay empty unless a setting fills them.
        bool mainGroup = i == 0 || i == 1 || i == 9 || i == 10 || i == 15 || i == 20;
        if (!s.face.empty() && (mainGroup || slot.alternate))
            slot.face = s.face;
        // Comes after FONT= so that TEXTFONT= wins for the alternate set when both are given.
        if (!s.textFace.empty() && slot.alternate)
            slot.face = s.textFace;
    }
    // Sizes.
    int trueType = s.clearType == 1 ? 1 : 0;
    bool japanese = s.charset == 128;
    CellSizes &z = fonts.sizes;
    int selector = s.fontSizePreset == -3 ? -1 : s.fontSizePreset;
    // A selector of zero or more is the cell height itself. Width 0 lets the measured font decide
    // the width.
    if (selector >= 0) {
        z.normal = {selector, 0};
        // Scales by the ratio of the table's first rows, 12 to 14 or 14 to 16, rounded by adding
        // half the divisor. A height of 16 gives (12 * 16 + 6) / 14 = 14, and (14 * 16 + 7) / 16 =
        // 14 for Japanese.
        z.inset = {trueType ? (japanese ? (14 * selector + 7) / 16 : (12 * selector + 6) / 14) : selector, 0};
        z.small.width = 0;
        z.large.width = 0;
    } else {
        for (const SizeRow &row : kSizeRows) {
            if (row.selector != selector || row.trueType != trueType || row.japanese != japanese)
                continue;
            z.normal = row.normal;
            Keep(z.small, row.small);
            z.inset = row.inset;
            Keep(z.large, row.large);
            if (row.message.height == -1)
                z.message = row.normal;
            else if (row.message.height == -2)
                z.message = z.large;
            else
                Keep(z.message, row.message);
        }
    }
    // Slot fonts: a slot with the face and flags of an earlier one shares its
    // font; slotTable without a face take slot 0's.
    for (int i = 0; i < FONT_CREATED_SLOTS; ++i) {
        FontSlot &slot = fonts.slotTable[size_t(i)];
        slot.shares = -1;
        for (int j = 0; j < i && !slot.face.empty(); ++j) {
            const FontSlot &o = fonts.slotTable[size_t(j)];
            // The kind is not compared. With FONT= set, slots 0 and 1 have the same face and
            // flags, so slot 1 shares slot 0's font although its kind is code.
            if (o.face == slot.face && o.bold == slot.bold && o.alternate == slot.alternate) {
                slot.shares = j;
                break;
            }
        }
        if (slot.face.empty())
            slot.shares = 0;
        // The slot shared from always has a lower number, so its font is already there to copy.
        // Slot 0 has a default face and is always measured itself.
        if (slot.shares >= 0) {
            slot.font = fonts.slotTable[size_t(slot.shares)].font;
            continue;
        }
        slot.font = MustMeasure(slot.face, slot.bold, z.normal);
        // With a width of 0 this fixes the width slot 0 came out with, and the later slots must
        // then fit that same cell.
        if (i == 0)
            z.normal = slot.font.size;
    }
    const std::string &face0 = fonts.slotTable[0].face;
    fonts.main = fonts.slotTable[0].font;
    z.normal = fonts.main.size;
    // Writes the measured size back, so the bold face measured next has to fit the cell of the
    // plain one.
    auto measured = [&](CellSize &size, const std::string &face, bool bold) {
        CellFont f = MustMeasure(face, bold, size);
        size = f.size;
        return f;
    };
    fonts.small = measured(z.small, face0, false);
    fonts.smallBold = MustMeasure(face0, true, z.small);
    fonts.inset = measured(z.inset, face0, false);
    fonts.large = measured(z.large, face0, false);
    fonts.largeBold = MustMeasure(face0, true, z.large);
    // Slot 2 belongs to the alternate set, so TEXTFONT= also changes the message line.
    fonts.message = measured(z.message, fonts.slotTable[2].face, false);
    fonts.mainBold = MustMeasure(face0, true, z.normal);
    // Control-code names: about three fifths of the cell height.
    const CellSize presets[3] = {z.normal, z.small, z.large};
    for (int p = 0; p < 3; ++p)
        for (int b = 0; b < 2; ++b) {
            QFont f(FamilyFor(fonts.slotTable[1].face));
            // A cell height of 16 gives (48 + 5) / 5 - 2 = 8 pixels, a height of 10 gives 5; it
            // never goes below 3. The first index follows the preset numbers of PresetFont.
            f.setPixelSize(std::max(3, (3 * presets[p].height + 5) / 5 - 2));
            f.setBold(b == 1);
            fonts.codeName[p][b] = f;
        }
    // Proportional fonts: a free sans face in the dialog sizes.
    bool small = (s.fontSizePreset >= 0 && s.fontSizePreset < 14) || s.fontSizePreset == -2;
    int dialogHeight = small ? 13 : 16;
    fonts.dialog = Proportional("Tahoma", dialogHeight, false, false);
    QFontMetrics dm(fonts.dialog);
    for (int i = 0; i < 3; ++i) {
        // Each step is one pixel smaller: 14, 13 and 12 for a dialog height of 16, or 11, 10 and 9
        // for 13.
        fonts.narrow[i] = Proportional("Tahoma", dialogHeight - 2 - i, false, false);
        fonts.italic[i + 1] = Proportional("Times", dialogHeight - 2 - i, false, true);
    }
    fonts.italic[0] = Proportional("Times", dialogHeight, false, true);
    fonts.dialogBold = Proportional("Tahoma", small ? 12 : 14, true, false);
    fonts.serif = Proportional("Times", dialogHeight, false, false);
    fonts.title = Proportional("Tahoma", 20, true, false);
    fonts.statusBarHeight = small ? 19 : 23;
    // What the capability reply tells the core.
    SCREEN_Metrics.medium = {uint32_t(z.normal.width), uint32_t(z.normal.height)};
    SCREEN_Metrics.small = {uint32_t(z.small.width), uint32_t(z.small.height)};
    SCREEN_Metrics.large = {uint32_t(z.large.width), uint32_t(z.large.height)};
}

// The reference points into the shared record, so a later CreateFonts changes what it shows.
// Unknown presets get the normal size.
const CellFont &PresetFont(int preset, bool bold)
{
    switch (preset) {
    case 1:
        return bold ? fonts.smallBold : fonts.small;
    case 2:
        return bold ? fonts.largeBold : fonts.large;
    default:
        return bold ? fonts.mainBold : fonts.main;
    }
}

// The slot's own face counts only at preset 0. At the other presets just its bold flag is used,
// and the face is slot 0's. A slot number out of range is treated as slot 0.
const CellFont &SlotFont(int slot, int preset)
{
    if (slot < 0 || slot >= FONT_CREATED_SLOTS)
        slot = 0;
    const FontSlot &s = fonts.slotTable[size_t(slot)];
    if (preset == 0)
        return s.font;
    return PresetFont(preset, s.bold);
}

void ProbeCapabilities()
{
    const QPalette pal = QApplication::palette();
    // Red goes into the lowest byte: red 255, green 128, blue 0 becomes 0x0080FF.
    auto bgr = [](const QColor &c) { return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16; };
    // Starts from the present colours, so entries not set below keep their values.
    ScreenSystemColours system = SCREEN_SystemColours();
    system[SCREEN_SYS_WINDOW] = bgr(pal.color(QPalette::Base));
    system[SCREEN_SYS_WINDOW_TEXT] = bgr(pal.color(QPalette::Text));
    system[SCREEN_SYS_HIGHLIGHT] = bgr(pal.color(QPalette::Highlight));
    system[SCREEN_SYS_HIGHLIGHT_TEXT] = bgr(pal.color(QPalette::HighlightedText));
    system[SCREEN_SYS_BUTTON_FACE] = bgr(pal.color(QPalette::Button));
    system[SCREEN_SYS_BUTTON_SHADOW] = bgr(pal.color(QPalette::Dark));
    system[SCREEN_SYS_BUTTON_TEXT] = bgr(pal.color(QPalette::ButtonText));
    system[SCREEN_SYS_BUTTON_HIGHLIGHT] = bgr(pal.color(QPalette::Light));
    SCREEN_ResolvePaletteColours(system);
    SCREEN_DeriveDrawingShades();
    // Every feature the toolkit offers on every platform is there; gradients
    // can be switched off by the configuration.
    capabilities.visualStyles = true;
    capabilities.layeredWindows = true;
    capabilities.windowPrint = true;
    capabilities.gradients = !SCREEN_Settings.noGradient;
    capabilities.customColours.fill(SCREEN_PaletteColour(2));
}

} // namespace screenqt

// ---- Interface fonts and fitting ----

namespace screenqt {

namespace {

constexpr int kFitLeast = 4;   // shorter labels are never shrunk

int TextWidth(const QString &text, int which)
{
    return QFontMetrics(InterfaceFont(which)).horizontalAdvance(text);
}

} // namespace

// Index 0 is the full dialog font and 1 to 3 get steadily smaller; any other index gets the
// smallest.
const QFont &InterfaceFont(int which)
{
    switch (which) {
    case 0:
        return fonts.dialog;
    case 1:
        return fonts.narrow[0];
    case 2:
        return fonts.narrow[1];
    default:
        return fonts.narrow[2];
    }
}

// Only moves from the given index towards smaller fonts. It stops at the last one even if the text
// is still too wide, so the result does not promise a fit.
int SCREEN_FitFont(const QString &text, int width, int which)
{
    if (text.size() < kFitLeast || width <= 0)
        return which;
    while (which < UI_FONTS - 1 && TextWidth(text, which) > width)
        ++which;
    return which;
}

// Tries fonts 0 and 1 and otherwise settles for 2 without measuring it; the smallest font is never
// chosen here.
int SCREEN_FitFontForWindow(const QString &text, int width)
{
    if (text.size() < kFitLeast || width <= 0)
        return 0;
    for (int which = 0; which < 2; ++which)
        if (TextWidth(text, which) <= width)
            return which;
    return 2;
}

QSize SCREEN_TextExtent(const QString &text)
{
    QFontMetrics m(InterfaceFont(0));
    return QSize(m.horizontalAdvance(text), m.height());
}

// Pads top and bottom only for a field between one and two base heights: height 24 over a base of
// 19 gives 2 pixels each. The left margin is kept, the right one becomes 0.
void SCREEN_CentreEditText(QLineEdit *edit, int height, int baseHeight)
{
    if (height <= baseHeight || height >= 2 * baseHeight)
        return;
    int inset = (height - baseHeight) / 2;
    edit->setTextMargins(edit->textMargins().left(), inset, 0, inset);
}

uint32_t SCREEN_FitSoftkeyLabel(QPushButton *button, QString *label)
{
    static constexpr uint32_t kNarrowFlags[] = {0x100, 0x200, 0x400};
    // Starts from the application's font for buttons, not the button's present one, so earlier
    // shrinking does not add up from label to label.
    QFont font = QApplication::font(button);
    uint32_t flags = 0;
    const int room = frame.metrics.softkeyWidth - 2;
    // The blanks that centre a label are no ink.
    const QString text = label->trimmed();
    if (label->size() > 5 && QFontMetrics(font).horizontalAdvance(text) > room) {
        // A font set in pixels reports no point size; 9 stands in for it.
        qreal points = font.pointSizeF() > 0 ? font.pointSizeF() : 9;
        for (uint32_t flag : kNarrowFlags) {
            points -= 1;
            font.setPointSizeF(points);
            font.setStretch(QFont::Condensed);
            // Assigned, not combined, so only the last step tried is reported. From 9 points, 8
            // gives 0x100, 7 gives 0x200 and 6 gives 0x400. SetSoftkeys adds the flag to the key's
            // state, above the bits of the core's own byte.
            flags = flag;
            if (QFontMetrics(font).horizontalAdvance(text) <= room)
                break;
        }
        // Still too wide at the smallest step: the label itself is cut. SetSoftkeys doubles the
        // ampersands only afterwards, so the width measured here is that of the text as shown.
        if (QFontMetrics(font).horizontalAdvance(text) > room)
            *label = QFontMetrics(font).elidedText(text, Qt::ElideRight, room);
    }
    // Set even when nothing was shrunk, so a short label gets the full font back after a long one.
    button->setFont(font);
    return flags;
}

} // namespace screenqt
