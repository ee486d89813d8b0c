// Print types: the built-in tables, the printers of the PostScript prolog,
// the lists the selection works on, the selection state and its texts.
#include "print/prt_types.h"

#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/str.h"

#include <cstring>

// Turns fixed-size print-type records into the lists that printouts are chosen from, and keeps the
// current choice in PRT_State. PRT_Init sets plain defaults; PRT_EnsureInitialised then adds the
// prolog's printers to g_fileTypes and makes the first selections. Lists are built anew on request
// from the constant tables, g_fileTypes and the host's drivers. PRT_FindRow looks a row up in such
// a list, and PRT_SelectType makes it current by copying its page size and graphic parameters into
// the state. The remaining functions word the status text and edit print file names.
PrintState PRT_State;

// May be pointed at another source of drivers; PRT_BuildTypeList takes null as a host without
// printers.
std::vector<PrinterDriver> (*PRT_QueryPrinterDrivers)() = PRT_QueryHostPrinters;

namespace {

// A built-in row: columns and lines as given, parameters 1, 1, 0, 0, 1, 1.
constexpr PrintFileType Row(uint8_t code, uint8_t flags, const char *name, const char *alias,
                            const char *description, uint8_t extensionId = 0, uint8_t columns = 0,
                            uint8_t lines = 0)
{
    // Starts all zero, so short texts are zero-padded. A name or alias of 8 characters fills its
    // field without a terminator, while the description stops at 27 and keeps one.
    PrintFileType t{};
    t.code = code;
    t.flags = flags;
    t.columns = columns;
    t.lines = lines;
    const uint8_t params[6] = {1, 1, 0, 0, 1, 1};
    for (int i = 0; i < 6; ++i)
        t.params[i] = params[i];
    for (int i = 0; i < 8 && name[i] != '\0'; ++i)
        t.name[i] = name[i];
    for (int i = 0; i < 8 && alias[i] != '\0'; ++i)
        t.alias[i] = alias[i];
    for (int i = 0; i < 27 && description[i] != '\0'; ++i)
        t.description[i] = description[i];
    t.extension[1] = extensionId;
    return t;
}

// File-type ids of the export rows' default extensions.
constexpr uint8_t kTxtType = 34;
constexpr uint8_t kCsvType = 38;
constexpr uint8_t kHtmlType = 39;
// The default print file's type (".lst").
constexpr int kListType = 7;

// The order is fixed: the PRT_EXPORT_ROW_ constants, PRT_FIRST_PLAIN_FILE_ROW and PRT_FILE_ROW_CSV
// are indexes into this table. A row inserted in the middle shifts them.
constexpr PrintFileType kBuiltinFileRows[PRT_BUILTIN_FILE_ROWS] = {
    Row(PRT_CODE_ASCIIE, PRT_TF_EXPORT, "ASCIIE", "", "", kTxtType),
    Row(PRT_CODE_CSV, PRT_TF_EXPORT, "CSV", "", "", kCsvType),
    Row(PRT_CODE_XHTML, PRT_TF_EXPORT, "XHTML", "XML", "", kHtmlType),
    Row(PRT_CODE_ASCIIE, 0, "ASCIIE", "", "ASCII Enhanced"),
    Row(PRT_CODE_ASCII, 0, "ASCII", "", "ASCII"),
    Row(PRT_CODE_ASCIIP, 0, "ASCIIP", "", "ASCII PAGED", 0, 80, 66),
    Row(PRT_CODE_CSV, 0, "CSV", "", "Comma Separated Value"),
    Row(PRT_CODE_XHTML, 0, "XHTML", "XML", "Extensible Markup Language"),
    Row(PRT_CODE_WS, 0, "WS", "", "Wordstar", 0, 80, 66),
    Row(PRT_CODE_WSX, 0, "WSX", "", "Wordstar Special", 0, 80, 66),
};

constexpr PrintFileType kClipboardRows[] = {
    Row(PRT_CODE_ASCIIE, 0, "ASCIIE", "", "ASCII enhanced"),
    Row(PRT_CODE_CSV, 0, "CSV", "", "Comma Separated Value"),
    Row(PRT_CODE_XHTML, 0, "XHTML", "XML", "Extensible Markup Language"),
};

constexpr PrintFileType kAreaRows[] = {
    Row(PRT_CODE_ASCIIE, 0, "ASCIIE", "", "ASCII enhanced"),
};

// Field limits of a prolog printer line.
constexpr int kPrologNameMax = 6;
// Longer than a record holds: a description of 28 to 31 characters is accepted, but only its first
// 27 are kept.
constexpr int kPrologDescriptionMax = 31;
constexpr int kPrologPrinterMax = 31;
// Parameter bytes 4..11 of a prolog printer.
constexpr uint8_t kPrologParams[8] = {8, 16, 8, 1, 8, 16, 255, 0};

// The built-in rows stand first and prolog printers follow from index PRT_BUILTIN_FILE_ROWS on;
// PRT_BuildPrinterList relies on that split.
std::vector<PrintFileType> g_fileTypes(std::begin(kBuiltinFileRows), std::end(kBuiltinFileRows));

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal field followed by one blank; false when it is empty, not a
// number, too large for a byte or not followed by the blank.
bool ReadNumberField(const char *text, size_t n, size_t *at, int *value)
{
    size_t i = *at;
    int v = 0;
    while (i < n && IsDigit(text[i])) {
        v = v * 10 + (text[i] - '0');
        // Checked after each digit, so a long run of digits is refused before the int can
        // overflow: "300 " fails at its third digit.
        if (v > 255)
            return false;
        ++i;
    }
    // The position and the value are written only past this test, so a refused field leaves both
    // as they were.
    if (i == *at || i >= n || text[i] != ' ')
        return false;
    *value = v;
    *at = i + 1;
    return true;
}

// Record fields need not be terminated, so the scan stops at the field's size as well as at a zero
// byte.
std::string Field(const char *bytes, size_t size)
{
    size_t n = 0;
    while (n < size && bytes[n] != '\0')
        ++n;
    return std::string(bytes, n);
}

void CopyField(char *dst, size_t dstSize, const char *src, size_t srcSize)
{
    std::string text = Field(src, srcSize);
    STR_CopyBounded(dst, text.c_str(), dstSize);
}

PrintTypeRow RowFromRecord(const PrintFileType &t, uint32_t output, bool fileRow)
{
    PrintTypeRow row;
    row.output = output;
    // A file row's code word loses the export flag, but its copied head keeps the flags byte as it
    // was. An ordinary prolog row with code 0x83 and flag 0x02 gives the code word 0x0283.
    uint8_t flags = t.flags;
    if (fileRow)
        flags &= uint8_t(~PRT_TF_EXPORT);
    row.codeWord = uint32_t(t.code) | uint32_t(flags) << 8;
    // The first 16 record bytes cover code, flags, page size and parameters. PRT_ApplyTypeParams
    // later reads them by offset: 2 columns, 3 lines, 4 to 9 the graphic bytes.
    std::memcpy(row.head, &t, sizeof row.head);
    CopyField(row.name, sizeof row.name, t.name, sizeof t.name);
    CopyField(row.alias, sizeof row.alias, t.alias, sizeof t.alias);
    CopyField(row.description, sizeof row.description, t.description, sizeof t.description);
    // An export row stores a file-type id in its extension bytes, not text, so the extension has
    // to be looked up. Other rows have their bytes copied as text.
    if (fileRow && (t.flags & PRT_TF_EXPORT) != 0)
        STR_CopyBounded(row.extension, FILE_TypeExtension(t.extension[1]), sizeof row.extension);
    else
        CopyField(row.extension, sizeof row.extension, reinterpret_cast<const char *>(t.extension),
                  sizeof t.extension);
    return row;
}

std::vector<PrintTypeRow> RowsOf(const PrintFileType *rows, size_t n, bool fileRows)
{
    std::vector<PrintTypeRow> list;
    // Rows keep their table order, so an index into the list is also an index into the table; rows
    // past PRT_LIST_MAX are dropped.
    for (size_t i = 0; i < n && list.size() < size_t(PRT_LIST_MAX); ++i)
        list.push_back(RowFromRecord(rows[i], PRT_OUT_CORE_FORMATS, fileRows));
    return list;
}

// The position of the file-name part of a path.
size_t FilePartStart(const std::string &name)
{
    const char *base = FILE_BaseName(name.c_str());
    // The subtraction needs FILE_BaseName to return a pointer into the string it was given.
    return size_t(base - name.c_str());
}

} // namespace

// Expects lines such as "% 3 80 66 P Times Serif text": number, columns, lines, a one-character
// spacing mark, name, description. This one gives code 0x83, an 80 by 66 page and the proportional
// flag.
bool PRT_ParsePrologPrinters(const char *text, size_t n, std::vector<PrintFileType> *rows)
{
    // Rows are gathered here first and appended only after the last line parsed, so an error in a
    // later line adds none of the earlier ones.
    std::vector<PrintFileType> parsed;
    size_t i = 0;
    while (i < n && text[i] != '%')
        ++i;
    // The list ends at the first '%' that is not followed by a blank, such as the "%%" of a
    // PostScript structure comment.
    while (i + 1 < n && text[i] == '%' && text[i + 1] == ' ') {
        size_t at = i + 2;
        int code = 0, columns = 0, lines = 0;
        if (!ReadNumberField(text, n, &at, &code) || !ReadNumberField(text, n, &at, &columns) ||
            !ReadNumberField(text, n, &at, &lines))
            return false;
        // The code byte holds 0x80 + the printer number: 1..31 fit.
        if (code < 1 || code > kPrologPrinterMax)
            return false;
        // The length test comes first, so that both the mark and the blank after it lie inside the
        // text.
        if (at + 1 >= n || text[at] == ' ' || text[at] == '\r' || text[at] == '\n' || text[at + 1] != ' ')
            return false;
        const bool proportional = text[at] == 'P';
        at += 2;
        size_t nameStart = at;
        while (at < n && text[at] != ' ' && text[at] != '\r' && text[at] != '\n')
            ++at;
        const size_t nameLength = at - nameStart;
        if (nameLength == 0 || nameLength > size_t(kPrologNameMax) || at >= n || text[at] != ' ')
            return false;
        ++at;
        size_t descriptionStart = at;
        while (at < n && text[at] != '\r' && text[at] != '\n')
            ++at;
        // The description must have its line end within the n bytes. A line cut off by the end of
        // the text therefore counts as malformed and is not taken half read.
        if (at >= n || at - descriptionStart > size_t(kPrologDescriptionMax))
            return false;

        PrintFileType t{};
        t.code = uint8_t(PRT_CODE_POSTSCRIPT + code);
        t.flags = proportional ? PRT_TF_PROPORTIONAL : 0;
        t.columns = uint8_t(columns);
        t.lines = uint8_t(lines);
        // The eight bytes run across two fields: six fill params and the last two the start of
        // reserved, which together are record bytes 4 to 11.
        std::memcpy(t.params, kPrologParams, 6);
        std::memcpy(t.reserved, kPrologParams + 6, 2);
        std::memcpy(t.name, text + nameStart, nameLength);
        std::memcpy(t.description, text + descriptionStart,
                    std::min(at - descriptionStart, sizeof t.description - 1));
        parsed.push_back(t);
        while (at < n && text[at] != '%')
            ++at;
        i = at;
    }
    rows->insert(rows->end(), parsed.begin(), parsed.end());
    return true;
}

std::vector<PrintFileType> PRT_FileTypesFromProlog(const char *head, size_t n, const char **warning)
{
    // Starts with the built-in rows, so the caller has a usable table even when a warning is set.
    std::vector<PrintFileType> rows(std::begin(kBuiltinFileRows), std::end(kBuiltinFileRows));
    *warning = nullptr;
    const size_t markerLength = std::strlen(PRT_PROLOG_MARKER);
    const size_t limit = std::min(n, PRT_PROLOG_HEAD);
    // Adding the marker length on the left avoids an unsigned underflow when the head is shorter
    // than the marker; the loop then does not run and the warning is set.
    for (size_t i = 0; i + markerLength <= limit; ++i) {
        if (std::memcmp(head + i, PRT_PROLOG_MARKER, markerLength) != 0)
            continue;
        size_t after = i + markerLength;
        if (!PRT_ParsePrologPrinters(head + after, limit - after, &rows))
            *warning = "#prt_errpshead";
        // Only the first marker counts; a malformed list behind it does not make the search go on.
        return rows;
    }
    *warning = "#prt_errpshead";
    return rows;
}

const std::vector<PrintFileType> &PRT_FileTypes()
{
    return g_fileTypes;
}

void PRT_LoadPrintTypes()
{
    // Reset before anything can fail, so each early return below leaves the built-in rows and no
    // printers from an earlier load.
    g_fileTypes.assign(std::begin(kBuiltinFileRows), std::end(kBuiltinFileRows));
    char path[FILE_PATH_MAX];
    FileHandle stream = FILE_Open(PRT_PROLOG_FILE, FILE_READ);
    // The plain name is tried first; the system file of that name is the fallback.
    if (stream == -1 && FILE_ResolveSystemFile(path, PRT_PROLOG_FILE) == 0)
        stream = FILE_Open(path, FILE_READ);
    if (stream == -1) {
        MSG_ShowWarning(FILE_LastErrorKey());
        return;
    }
    std::vector<char> head(PRT_PROLOG_HEAD);
    int64_t got = FILE_Read(stream, head.data(), int64_t(head.size()));
    FILE_Close(stream);
    const char *warning = nullptr;
    // A failed read counts as an empty head: no marker is found, and the missing-marker warning is
    // shown.
    std::vector<PrintFileType> rows = PRT_FileTypesFromProlog(head.data(), got > 0 ? size_t(got) : 0, &warning);
    if (warning != nullptr) {
        MSG_ShowWarning(warning);
        return;
    }
    g_fileTypes = std::move(rows);
}

std::vector<PrintTypeRow> PRT_BuildPrinterList(const std::vector<PrinterDriver> &drivers,
                                               const std::vector<PrintFileType> &fileTypes)
{
    std::vector<PrintTypeRow> list;
    int ordinal = 0;
    for (const PrinterDriver &driver : drivers) {
        // Counts drivers, not rows, and includes drivers that add no row, so the digit in an alias
        // is the driver's place in the query result.
        ++ordinal;
        std::vector<PrintTypeRow> rows;
        if (!driver.entries.empty()) {
            for (const PrintFileType &t : driver.entries)
                rows.push_back(RowFromRecord(
                    t, driver.slot | ((t.flags & PRT_TF_HOST_DIALOG) != 0 ? uint32_t(PRT_OUT_HOST_DIALOG) : 0u), false));
        } else {
            // A driver without entries of its own gets the prolog's printers, which the core
            // formats. For slot 3 the output word is 0x103. Without prolog printers it adds
            // nothing.
            for (size_t i = PRT_BUILTIN_FILE_ROWS; i < fileTypes.size(); ++i)
                rows.push_back(RowFromRecord(fileTypes[i], driver.slot | PRT_OUT_CORE_FORMATS, false));
        }
        for (PrintTypeRow &row : rows) {
            if (list.size() >= size_t(PRT_LIST_MAX))
                return list;
            // A name already in the list gets an alias, so the later row can be addressed too:
            // LASERJET from the second driver becomes "LASERJ-2". Six characters, the dash and one
            // digit fill the 8-character alias exactly.
            for (const PrintTypeRow &earlier : list) {
                if (std::strcmp(earlier.name, row.name) == 0) {
                    std::string alias = std::string(row.name).substr(0, 6) + "-" + char('0' + ordinal % 10);
                    STR_CopyBounded(row.alias, alias.c_str(), sizeof row.alias);
                    break;
                }
            }
            list.push_back(row);
        }
    }
    return list;
}

std::vector<PrintTypeRow> PRT_BuildTypeList(PrintKind kind)
{
    switch (kind) {
    case PRT_KIND_PRINTER:
        // The drivers are asked again on each call, so two printer lists can differ and an old
        // index need not fit a new list.
        return PRT_BuildPrinterList(PRT_QueryPrinterDrivers != nullptr ? PRT_QueryPrinterDrivers()
                                                                       : std::vector<PrinterDriver>{},
                                    g_fileTypes);
    case PRT_KIND_FILE:
        return RowsOf(g_fileTypes.data(), g_fileTypes.size(), true);
    case PRT_KIND_CLIPBOARD:
        return RowsOf(kClipboardRows, std::size(kClipboardRows), false);
    case PRT_KIND_AREA:
        return RowsOf(kAreaRows, std::size(kAreaRows), false);
    }
    return {};
}

PrintKind PRT_KindOfTarget(int target)
{
    switch (target) {
    case PRT_TARGET_PRINTER:
        return PRT_KIND_PRINTER;
    case PRT_TARGET_FILE:
    case PRT_TARGET_OPEN_FILE:
        return PRT_KIND_FILE;
    case PRT_TARGET_CLIPBOARD:
    case PRT_TARGET_CLIPBOARD_XHTML:
        return PRT_KIND_CLIPBOARD;
    default:
        return PRT_KIND_AREA;
    }
}

void PRT_Init()
{
    PrintState &s = PRT_State;
    // The open file is closed before the state is replaced, because the assignment below sets the
    // stream to -1 and its handle would be lost.
    if (s.stream != -1)
        FILE_Close(s.stream);
    // This also clears the initialised flag, so the next PRT_EnsureInitialised loads the types and
    // selects again.
    s = PrintState{};
    s.fileName = std::string("kv7-001") + FILE_TypeExtension(kListType);
    g_fileTypes.assign(std::begin(kBuiltinFileRows), std::end(kBuiltinFileRows));
}

void PRT_ApplyTypeParams(const PrintTypeRow &row)
{
    PrintState &s = PRT_State;
    s.output = row.output;
    s.codeWord = row.codeWord;
    // Zero stands for "no limit set": 0 columns give a packed page of 4090 and 0 lines turn paging
    // off with 50 lines. ASCIIP with 80 and 66 is taken as it is.
    s.packed = row.head[2] == 0;
    s.paging = row.head[3] != 0;
    s.columns = s.packed ? PRT_PACKED_COLUMNS : row.head[2];
    s.lines = s.paging ? row.head[3] : PRT_UNPAGED_LINES;
    std::memcpy(s.graphic, row.head + 4, sizeof s.graphic);
}

void PRT_SelectType(const PrintTypeRow &row, PrintKind kind)
{
    // Neither the target nor fileRowIndex is touched here; a caller that changes them sets them
    // itself, as PRT_InitSelections does.
    PRT_State.selected[kind] = row;
    PRT_ApplyTypeParams(row);
    ++PRT_State.changed;
}

void PRT_InitSelections()
{
    PrintState &s = PRT_State;
    std::vector<PrintTypeRow> list = PRT_BuildTypeList(PRT_KIND_CLIPBOARD);
    // Stored directly rather than through PRT_SelectType, so the clipboard and area rows do not
    // become the current page parameters.
    s.selected[PRT_KIND_CLIPBOARD] = list[0];
    list = PRT_BuildTypeList(PRT_KIND_AREA);
    s.selected[PRT_KIND_AREA] = list[0];
    list = PRT_BuildTypeList(PRT_KIND_FILE);
    s.fileRowIndex = PRT_FIRST_PLAIN_FILE_ROW;
    s.target = PRT_TARGET_FILE;
    // The file row is selected before the printer list is looked at: with no printer, the file
    // target and its parameters stay in force.
    PRT_SelectType(list[size_t(PRT_FIRST_PLAIN_FILE_ROW)], PRT_KIND_FILE);
    list = PRT_BuildTypeList(PRT_KIND_PRINTER);
    if (!list.empty()) {
        s.target = PRT_TARGET_PRINTER;
        PRT_SelectType(list[0], PRT_KIND_PRINTER);
    }
}

void PRT_EnsureInitialised()
{
    if (PRT_State.initialised)
        return;
    // Set before the work starts, so a nested call returns at once. A failed prolog load is not
    // tried again until PRT_Init clears the flag.
    PRT_State.initialised = true;
    PRT_LoadPrintTypes();
    PRT_InitSelections();
}

int PRT_FindRow(const std::vector<PrintTypeRow> &list, const char *upperName, int first)
{
    // Alias and name are compared row by row, so an earlier row's name wins over a later row's
    // alias. The start row separates export rows from plain ones: in the file list "CSV" is row 1
    // from 0, but row 6 from 3.
    for (size_t i = size_t(first); i < list.size(); ++i) {
        // Without the test for an empty alias, an empty argument would match the first row that
        // has none.
        if (list[i].alias[0] != '\0' && std::strcmp(list[i].alias, upperName) == 0)
            return int(i);
        if (std::strcmp(list[i].name, upperName) == 0)
            return int(i);
    }
    return -1;
}

std::string PRT_StatusText(bool printed)
{
    const PrintState &s = PRT_State;
    std::string text = printed ? "printout sent to: " : "selected: ";
    switch (s.target) {
    case PRT_TARGET_FILE:
        // Gives, for example, "selected: file kv7-001.lst (Append) (ASCIIE)". An open file shows
        // streamName instead, since fileName may differ from it.
        text += "file " + s.fileName;
        if (s.append)
            text += " (Append)";
        text += std::string(" (") + s.selected[PRT_KIND_FILE].name + ")";
        break;
    case PRT_TARGET_OPEN_FILE:
        text += "open-file " + s.streamName + " (" + s.selected[PRT_KIND_FILE].name + ")";
        break;
    case PRT_TARGET_CLIPBOARD:
    case PRT_TARGET_CLIPBOARD_XHTML:
        text += std::string("clipboard (") + s.selected[PRT_KIND_CLIPBOARD].name + ")";
        break;
    case PRT_TARGET_AREA:
        text += std::string("area (") + s.selected[PRT_KIND_AREA].name + ")";
        break;
    default:
        text += std::string("printer (") + s.selected[PRT_KIND_PRINTER].name + ")";
        break;
    }
    return text;
}

void PRT_ShowSettings(bool printed)
{
    // An open settings window shows the new state at its next draw.
    ++PRT_State.changed;
    const std::string text = PRT_StatusText(printed);
    if (printed)
        MSG_Notice(text.c_str());
    else
        MSG_Info(text.c_str());
}

void PRT_AdvanceFileName(std::string *name)
{
    // Digits in folder names are left alone. The search runs back from the end of the name, so a
    // digit in the extension is found first.
    const size_t part = FilePartStart(*name);
    size_t i = name->size();
    // The last digit, not counting the first character of the file part.
    while (i > part + 1 && !IsDigit((*name)[i - 1]))
        --i;
    if (i <= part + 1)
        return;
    size_t at = i - 1;
    // Carries leftwards through the digit run: kv7-099.lst becomes kv7-100.lst. The name never
    // grows, so kv7-999.lst wraps to kv7-000.lst. A carry may reach the first character of the
    // file part, although the search does not start there.
    for (;;) {
        char &c = (*name)[at];
        if (c != '9') {
            ++c;
            return;
        }
        c = '0';
        if (at == part || !IsDigit((*name)[at - 1]))
            return;
        --at;
    }
}

void PRT_NextFileName()
{
    PRT_AdvanceFileName(&PRT_State.fileName);
    ++PRT_State.changed;
}

void PRT_ChangeExtension(std::string *name, const char *extension)
{
    const size_t part = FilePartStart(*name);
    size_t dot = name->rfind('.');
    // A dot before the file part belongs to a folder, so "out.d/list" with ".csv" becomes
    // "out.d/list.csv". The npos test is needed because npos would also pass the comparison with
    // part. The extension brings its own dot.
    std::string result = dot != std::string::npos && dot >= part ? name->substr(0, dot) : *name;
    result += extension;
    if (result.size() <= PRT_FILE_NAME_MAX)
        *name = result;
}
