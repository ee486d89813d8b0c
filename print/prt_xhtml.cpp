// The XHTML export: the document head (or the continuation of a document
// written before), one titled table per printed window, its rows with the
// window's columns as cells and colours and message classes as spans, and
// the document's tail.
#include "print/prt.h"
#include "print/prt_types.h"

#include "core/interp/com.h"
#include "core/interp/file.h"
#include "core/values/date.h"
#include "core/windows/cells.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "help/version.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns printed windows into an XHTML document and hands it to PRT_WriteLine piece by piece.
// PRT_HtmlHead comes first, then for each window PRT_HtmlWindowHead, PRT_WriteHtml for the rows
// and PRT_HtmlTableEnd, and PRT_HtmlTail last. PRT_State carries the format, the target and the
// document mode between these calls, and its xhtmlHeadWritten flag ties the tail to a head. The
// window itself is taken from WIN_Current. An appended file is reopened by finding and cutting its
// closing tags, so the lines the tail writes must stay recognisable to PRT_FindXhtmlTail.
constexpr const char *kProductTitle = "KAVRIX7 Sightdesk";
constexpr const char *kXhtmlNamespace = "http://www.w3.org/1999/xhtml";
// The longest row a table takes, in characters, and the room its closing
// tags need (a row cut short stays well formed).
constexpr size_t kRowMax = 8191;
constexpr size_t kCloseRoom = 32;
// How much of an appended file's end is searched for its closing tags.
constexpr int64_t kTailSearch = 65536;
// Line height of the table rows in em.
constexpr double kLineHeight = 1.03;
// The main window's title as the host gives it.
constexpr size_t kTitleMax = 255;

// Property bits the writer reads.
enum : uint16_t {
    PROP_HEADER_ROW = 0x001,
    PROP_BLANK = 0x008,
    PROP_PRINTABLE = 0x010,
    PROP_GRAPHIC = 0x080,
    PROP_FIELD_GLYPH = 0x100,
    // Covers the four conversion bits above plus 0x020 and 0x040. MappedCharacter has no case for
    // those two, so a cell with only them keeps its character.
    PROP_CONVERTING = 0x1F8,
    PROP_SPAN = 0x400,
    PROP_NO_ENTITY = 0x800,
};
// The field glyph that marks a column separator, and the separator glyph.
constexpr uint16_t kSeparatorEntry = 0x410;
constexpr uint8_t kSeparatorChar = 16;

// SpanTag indexes this table by attribute, so the order is fixed.
constexpr const char *kColourNames[16] = {"black", "maroon", "green", "olive", "navy",    "purple",
                                          "teal",  "silver", "gray",  "red",   "lime",    "yellow",
                                          "blue",  "fuchsia", "aqua", "white"};

// The error, warning and strong classes are those SpanTag writes; its attrN classes and the dialog
// class of the table have no rule here. The line height of 1.03em has to agree with kLineHeight,
// from which the table height is computed.
constexpr const char *kStyleRules =
    "body,h2{font-family:monospace;font-size:14px}body,div,table,h2{margin:0;padding:0}body{margin:4px 0 0 4px}"
    "table{border:2px solid #444;border-collapse:collapse;background-color:white;white-space:pre;width:100%}"
    "td,th{border:0 solid black;border-left-width:1px;line-height:1.03em;padding:0 0.5ch 0 0.5ch}"
    "tr.header th{border-bottom-width:1px}th{background-color:silver;text-align:left;font-weight:normal}"
    "th:first-child{text-align:right}div{display:table;background-color:Navy;border-radius:6px 6px 0 0}"
    "h2{color:white;font-weight:bold;padding:3px 1ch 2px 1ch;line-height:1em}h2+table{border-top-width:1px;}"
    ".error{color:#a00000}.warning{color:#c08000}.strong{font-weight:bold}";
// The selectors match on the text of the inline styles that PRT_HtmlWindowHead writes, so the
// words top, width and height must stay in those styles for the rules to apply.
constexpr const char *kPositionedRules =
    "div[style*=top]{position:absolute}table[style*=width] td:last-child{width:100%}"
    "table[style*=height] tr:last-child{height:100%;vertical-align:top}body{background-color:#777}";

// Gate of the head, window and tail writers. Only the low byte of the code word selects the
// format; its upper bits are ignored.
bool IsXhtmlOutput()
{
    const PrintState &s = PRT_State;
    return (s.output & PRT_OUT_CORE_FORMATS) != 0 && uint8_t(s.codeWord) == PRT_CODE_XHTML && !s.buffer.empty();
}

// The longest entity has six characters, so six bytes for each input character plus the terminator
// can never cut the text.
std::string Escaped(const std::string &text)
{
    std::vector<char> out(text.size() * 6 + 1);
    PRT_XmlEscape(out.data(), text.c_str(), out.size());
    return out.data();
}

// Text of blanks only gives an empty string. Past that check a non-blank exists, so the second
// search cannot fail.
std::string Trimmed(std::string text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    text.erase(0, first);
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    return text;
}

// Both parts are formatted from one time stamp, so the date and the time cannot fall on different
// sides of midnight.
std::string DateText()
{
    char day[DATE_FORMAT_SIZE], time[DATE_FORMAT_SIZE];
    const int64_t now = DATE_HostTimeStamp();
    DATE_FormatTime(day, "Y-m-d", now, 0);
    DATE_FormatTime(time, "H:i:s", now, 0);
    return std::string(day) + "T" + time + "Z";
}

std::string GeneratorText()
{
    return Escaped(std::string(kProductTitle) + " (" + VERSION_SoftwareVersionText() + ")");
}

// Reads the file's end and finds its closing tags (PRT_FindXhtmlTail).
bool FindDocumentTail(FileHandle stream, int64_t *offset, std::string *rest)
{
    const int64_t size = FILE_Size64(stream);
    if (size <= 0)
        return false;
    // Only the last 64 KiB are read. For a file of 100000 bytes the search starts at 34464, and a
    // tail found at 65000 in the buffer lies at 99464 in the file. A start above 0 also tells
    // PRT_FindXhtmlTail that the first line may be incomplete.
    const int64_t from = std::max<int64_t>(0, size - kTailSearch);
    std::string tail(size_t(size - from), '\0');
    if (FILE_Seek64(stream, from) != from || FILE_Read(stream, tail.data(), int64_t(tail.size())) != int64_t(tail.size()))
        return false;
    size_t at = 0;
    if (!PRT_FindXhtmlTail(tail, from > 0, &at, rest))
        return false;
    *offset = from + int64_t(at);
    return true;
}

void WriteCompleteHead()
{
    const PrintState &s = PRT_State;
    // The declared encoding has one byte per character, which fits the escaping: it passes bytes
    // above 127 through unchanged.
    PRT_WriteLine("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    PRT_WriteLine("<!DOCTYPE html>");
    if (!SETUP_XsltStyleSheet.empty())
        PRT_WriteLine("<?xml-stylesheet type=\"text/xsl\" href=\"" + Escaped(SETUP_XsltStyleSheet) + "\"?>");
    PRT_WriteLine(std::string("<html xmlns=\"") + kXhtmlNamespace + "\">");
    PRT_WriteLine("<head>");
    char title[kTitleMax + 1] = {};
    DSP_GetMainTitle(title, sizeof title);
    PRT_WriteLine("<title>" + Escaped(title) + "</title>");
    PRT_WriteLine("  <meta name=\"date\" content=\"" + DateText() + "\"/>");
    PRT_WriteLine("  <meta name=\"generator\" content=\"" + GeneratorText() + "\"/>");
    std::string style = std::string("  <style type=\"text/css\">") + kStyleRules;
    if (s.documentMode == PRT_DOC_POSITIONED)
        style += kPositionedRules;
    PRT_WriteLine(style);
    PRT_WriteLine("</style>");
    PRT_WriteLine("  <link rel=\"stylesheet\" href=\"kv7winprint.css\" type=\"text/css\"/>");
    PRT_WriteLine("</head>");
    PRT_WriteLine("<body>");
}

// The character a cell shows before the glyph replacement.
uint8_t MappedCharacter(uint32_t cell, uint16_t property)
{
    // Blank wins over graphic, and graphic over the rest. The field glyph is looked up from the
    // original byte, so it replaces a '.' set just before. PRT_HtmlRow uses the result only to
    // recognise three special glyphs; the other text comes from CELLS_ToAscii.
    const uint8_t ch = uint8_t(cell);
    if (ch == ' ' || (property & PROP_CONVERTING) == 0)
        return ch;
    if (property & PROP_BLANK)
        return ' ';
    if (property & PROP_GRAPHIC)
        return '#';
    uint8_t out = ch;
    if ((property & PROP_PRINTABLE) && (out < 32 || out > 126))
        out = '.';
    if (property & PROP_FIELD_GLYPH)
        out = uint8_t(CELLS_FieldGlyph(uint8_t(cell)));
    return out;
}

// A separator is either the raw glyph or a character whose field glyph is the separator entry. The
// entry is compared in full, not just its low byte.
bool IsSeparator(uint32_t cell, uint16_t property)
{
    const uint8_t ch = uint8_t(cell);
    return ch == kSeparatorChar || ((property & PROP_FIELD_GLYPH) && CELLS_FieldGlyph(ch) == kSeparatorEntry);
}

// Expects an even attribute, as PRT_HtmlRow clears bit 0; odd values would miss the error and
// warning cases. There, bit 1 adds the strong class, so 0x94 is plain and 0x96 strong.
std::string SpanTag(unsigned attribute)
{
    char tag[64];
    // The range holds 16 even attributes, one for each colour: 0x130 gives index 0 (black), 0x132
    // index 1 (maroon), 0x14E index 15 (white).
    if (attribute >= 0x130 && attribute <= 0x14E)
        std::snprintf(tag, sizeof tag, "<span style=\"color:%s\">", kColourNames[((attribute - 0x10) / 2) % 16]);
    else if (attribute == 0x94 || attribute == 0x96)
        std::snprintf(tag, sizeof tag, "<span class=\"error%s\">", (attribute & 2) ? " strong" : "");
    else if (attribute == 0xA0 || attribute == 0xA2)
        std::snprintf(tag, sizeof tag, "<span class=\"warning%s\">", (attribute & 2) ? " strong" : "");
    else
        std::snprintf(tag, sizeof tag, "<span class=\"attr%u\">", attribute);
    return tag;
}

const char *Entity(uint8_t ch)
{
    switch (ch) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '\'': return "&apos;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
    }
}

bool IsDialogWindow(const WinRecord *w)
{
    return w != nullptr && (w->createFlags & 0x7C) == WIN_CF_ELEMENTS && w->elements != nullptr;
}

} // namespace

// Walks the lines backwards from the end, skipping blank ones, and wants </html> first and </body>
// before it, on one line or on two. On success offset is the start of the line holding </body> and
// rest is the trimmed text in front of that tag, which the caller must write again after cutting.
// For "<p/></body></html>" rest is "<p/>". The outputs are untouched on failure.
bool PRT_FindXhtmlTail(const std::string &tail, bool cut, size_t *offset, std::string *rest)
{
    bool html = false, body = false;
    size_t end = tail.size();
    while (end > 0) {
        size_t start = tail.rfind('\n', end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        // A line cut by the start of the search is no line to trust.
        if (start == 0 && cut)
            return false;
        std::string line = Trimmed(tail.substr(start, end - start));
        if (!html) {
            const size_t at = line.rfind("</html>");
            // The tag has seven characters and must end the line; text behind it makes the search
            // fail below.
            if (at != std::string::npos && at + 7 == line.size()) {
                line = Trimmed(line.substr(0, at));
                html = true;
            }
        }
        // Tested in the same pass with what is left of the line, so both tags may share a line.
        if (html && !body) {
            const size_t at = line.rfind("</body>");
            if (at != std::string::npos && at + 7 == line.size()) {
                line = Trimmed(line.substr(0, at));
                body = true;
            }
        }
        if (html && body) {
            *offset = start;
            *rest = line;
            return true;
        }
        // Anything but the closing tags behind the content: not ours.
        if (!line.empty())
            return false;
        // Leaves before start - 1 would wrap around.
        if (start == 0)
            break;
        end = start - 1;
    }
    return false;
}

// Always terminates the output unless capacity is 0, and never splits an entity. With capacity 6,
// "a&b" gives "a": the five characters of &amp; would leave no room for the terminator.
void PRT_XmlEscape(char *out, const char *text, size_t capacity)
{
    if (capacity == 0)
        return;
    size_t n = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        const char *entity = Entity(uint8_t(*p));
        const size_t len = entity != nullptr ? std::strlen(entity) : 1;
        if (n + len >= capacity)
            break;
        if (entity != nullptr)
            std::memcpy(out + n, entity, len);
        else
            out[n] = *p;
        n += len;
    }
    out[n] = '\0';
}

void PRT_HtmlHead()
{
    PrintState &s = PRT_State;
    if (!IsXhtmlOutput())
        return;
    // PRT_HtmlTail writes nothing in mode NONE, so a document that gets a head must leave that
    // mode.
    if (s.documentMode == PRT_DOC_NONE)
        s.documentMode = PRT_DOC_NORMAL;
    // Set for a continued document too, since its old closing tags are cut and the tail has to
    // write new ones.
    s.xhtmlHeadWritten = true;
    const bool toFile = s.target == PRT_TARGET_FILE || s.target == PRT_TARGET_OPEN_FILE;
    int64_t offset = 0;
    std::string rest;
    if (toFile && s.append && s.stream != -1 && FindDocumentTail(FileHandle(s.stream), &offset, &rest)) {
        // The document goes on where its tail stood; the old tail is cut.
        FileHandle stream = FileHandle(s.stream);
        FILE_Seek64(stream, offset);
        FILE_EndHere(stream);
        if (!rest.empty())
            PRT_WriteLine(rest);
        PRT_WriteLine("<!-- append by \"" + GeneratorText() + "\" on " + DateText() + " -->");
        return;
    }
    // The tail search may have moved the file position, so writing is set to the end of the file
    // before the complete head goes out.
    if (toFile && s.stream != -1)
        FILE_Seek64(FileHandle(s.stream), FILE_Size64(FileHandle(s.stream)));
    WriteCompleteHead();
}

void PRT_HtmlWindowHead()
{
    const PrintState &s = PRT_State;
    if (!IsXhtmlOutput())
        return;
    const WinRecord *w = WIN_Current;
    // Without a window a bare pair is opened, so that PRT_HtmlTableEnd still closes exactly what
    // is open.
    if (w == nullptr) {
        PRT_WriteLine("<div><table>");
        return;
    }
    const bool positioned = s.documentMode == PRT_DOC_POSITIONED;
    // The command word without the prompt of its mode ("ESI::").
    std::string command = w->headerCommand;
    // Arguments go first, so a "::" within them is not taken for the prompt. "ESI::DATA.LIST
    // 0x100" becomes "ESI::DATA.LIST", then "DATA.LIST", and at last the class kv7.data.list.
    command = command.substr(0, command.find(' '));
    const size_t prompt = command.rfind("::");
    if (prompt != std::string::npos)
        command.erase(0, prompt + 2);
    for (char &c : command)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    std::string div = "<div class=\"kv7 kv7." + Escaped(command) + "\"";
    if (positioned) {
        // A negative pixel position means the cell position counts. Both end up in character
        // units: pixel 100 at a cell width of 8 gives 12.5ch, and column 10 gives 10ch. The lower
        // bound of 1 keeps the division from failing on a zero cell size.
        const int cw = std::max(1, DSP_CellWidth[0]), ch = std::max(1, DSP_CellHeight[0]);
        const int px = w->pixelX >= 0 ? w->pixelX : w->view.posX * cw;
        const int py = w->pixelY >= 0 ? w->pixelY : w->view.posY * ch;
        char place[96];
        std::snprintf(place, sizeof place, " style=\"left:%gch;top:%gem\"", double(px) / cw, double(py) / ch);
        div += place;
    }
    PRT_WriteLine(div + ">");
    // A window showing fewer rows than its fixed ones gets no title, except in positioned mode.
    const bool allHeaderRows = w->view.shownRows >= w->fixedRows;
    if (allHeaderRows || positioned) {
        std::string title = w->caption[0] != '\0' ? w->caption : w->headerCommand;
        PRT_WriteLine(" <h2>" + Escaped(Trimmed(title)) + "</h2>");
    }
    std::string table = " <table";
    if (IsDialogWindow(w))
        table += " class=\"dialog\"";
    if (positioned) {
        char size[96];
        // Twenty visible rows give a height of 20.60em.
        std::snprintf(size, sizeof size, " style=\"width:%ich;height:%.2fem\"", w->view.visCols,
                      w->view.visRows * kLineHeight);
        table += size;
    }
    PRT_WriteLine(table + ">");
}

void PRT_HtmlTableEnd()
{
    if (!IsXhtmlOutput())
        return;
    PRT_WriteLine(" </table>");
    PRT_WriteLine("</div>");
}

// Clearing the flag makes a second call write nothing until another head has been written.
void PRT_HtmlTail()
{
    PrintState &s = PRT_State;
    if (!IsXhtmlOutput() || s.documentMode == PRT_DOC_NONE || !s.xhtmlHeadWritten)
        return;
    PRT_WriteLine("</body>");
    PRT_WriteLine("</html>");
    s.xhtmlHeadWritten = false;
}

// Builds one table row, or returns an empty string when nothing in it is visible. Separators split
// it into cells, except in a dialog, where the row stays one cell. With headerColumn set, a row of
// "12", a separator and "ab" becomes a <th> with 12 and a <td> with ab.
std::string PRT_HtmlRow(const uint32_t *cells, int n, bool nineBit, bool dialog, bool headerColumn)
{
    std::string out;
    if (n <= 0)
        return out;
    // Takes bits 8 to 15, adds bit 16 as the ninth bit if nineBit is set, and clears bit 0. Cell
    // 0x13341 gives 0x132 with nine bits and 0x32 without.
    auto attributeOf = [&](uint32_t cell) {
        return (((cell >> 8) & 0xFF) | (nineBit ? ((cell >> 16) & 1) << 8 : 0)) & ~1u;
    };
    const bool headerRow = (CELLS_Property(attributeOf(cells[0])) & PROP_HEADER_ROW) != 0;
    // A dialog row is never split, so a header column would turn the whole row into a header cell.
    headerColumn = headerColumn && !dialog;
    // The plain text of the row, marking rule included.
    std::vector<char> plain(size_t(n) + 1);
    CELLS_ToAscii(plain.data(), cells, n, nineBit);

    out = headerRow ? "  <tr class=\"header\">" : "  <tr>";
    bool headerCell = headerRow || headerColumn;
    out += headerCell ? "<th>" : "<td>";
    size_t mark = out.size(); // closing tags follow the last non-blank
    bool atCellStart = true;
    bool visible = false;
    int span = -1;
    // Cutting back to mark drops trailing blanks. Since mark is moved behind each opened span tag,
    // the cut cannot remove a tag that is then closed.
    auto closeCell = [&]() {
        out.resize(mark);
        if (span >= 0)
            out += "</span>";
        span = -1;
        out += headerCell ? "</th>" : "</td>";
    };
    for (int i = 0; i < n; ++i) {
        const uint32_t cell = cells[i];
        const uint8_t ch = uint8_t(cell);
        const unsigned attribute = attributeOf(cell);
        const uint16_t property = CELLS_Property(attribute);
        // The table style keeps white space, so leading blanks would show; they are dropped in
        // each cell.
        if (atCellStart && ch == ' ')
            continue;
        if (!dialog && IsSeparator(cell, property)) {
            closeCell();
            // Only the first cell can be a header through headerColumn; later ones follow the
            // header row alone.
            headerCell = headerRow;
            out += headerCell ? "<th>" : "<td>";
            mark = out.size();
            atCellStart = true;
            continue;
        }
        // Blanks never open a span, and an open one lasts until a different span attribute or the
        // end of the cell.
        if ((property & PROP_SPAN) && ch != ' ' && int(attribute) != span) {
            if (span >= 0)
                out += "</span>";
            out += SpanTag(attribute);
            span = int(attribute);
            mark = out.size();
        }
        const uint8_t mapped = MappedCharacter(cell, property);
        const uint8_t shown = uint8_t(plain[size_t(i)]);
        // These three glyphs become numeric references because their code points do not exist in
        // ISO-8859-1.
        if ((property & PROP_NO_ENTITY) == 0 && (mapped == 27 || mapped == 29 || mapped == 31)) {
            out += mapped == 27 ? "&#8793;" : mapped == 29 ? "&#8229;" : "&#8730;";
        } else if (const char *entity = Entity(shown)) {
            out += entity;
        } else {
            out += char(shown);
        }
        if (shown != ' ') {
            mark = out.size();
            atCellStart = false;
            visible = true;
        }
        // The longest ending, </span></td></tr>, takes 17 characters and fits the reserved room.
        if (out.size() + kCloseRoom >= kRowMax)
            break;
    }
    closeCell();
    out += "</tr>";
    if (!visible)
        return {};
    return out;
}

// Does not test the output format itself, so the caller must have chosen XHTML. Both region limits
// are inclusive, and rows that come back empty write no line.
void PRT_WriteHtml(const PrintRegion &r)
{
    const WinRecord *w = WIN_Current;
    const bool dialog = IsDialogWindow(w);
    const bool headerColumn = w != nullptr && w->fixedCols > 0 && w->view.shownCols > 0;
    for (int y = r.firstRow; y <= r.lastRow; ++y) {
        const PrintRowCells row = PRT_RegionRow(r, y);
        const int n = PRT_CutRowEnd(row.cells, row.n);
        std::string text = PRT_HtmlRow(row.cells, n, r.nineBit, dialog, headerColumn);
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        if (!text.empty())
            PRT_WriteLine(text);
    }
}
