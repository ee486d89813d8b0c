// The PAR-Diagnose dump: the whole result record of the expression parser,
// one status line each, while bit 0 of the diagnostic option word is set.
//
// The labels are the record's own field names and are printed as they
// stand. Positions (the end cursor, an error's position) are printed as
// offsets into the expression text, never as memory addresses, and nothing
// is read beyond the text.
#include "core/values/par.h"

#include "core/interp/conv.h"
#include "core/interp/err.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// Turns the global PAR_Result into text lines. PAR_DiagnoseLines collects them in a vector and
// PAR_Diagnose hands them to MSG_Status one by one. Mode 1 lists the types still possible from
// f_types; other modes print the one type found and, if it has a name, its value through
// ValueLines. The helpers keep no state: they return a string or append to the caller's vector.
// The text passed in must be the one the pass ran on, because the stored positions are turned into
// offsets by subtracting its start.
uint32_t PAR_DiagOptionWord = 0;

namespace {

// No leading zeros, so 0 gives "0"; callers that need a fixed width use Hex8 or Hex16.
std::string Hex(uint64_t v)
{
    char b[24];
    std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(v));
    return b;
}
std::string Hex8(uint32_t v)
{
    // Eight digits and the terminator fit, as a 32-bit value cannot need more.
    char b[12];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}
std::string Hex16(uint64_t v) { return Hex8(uint32_t(v >> 32)) + Hex8(uint32_t(v)); }
// The low half must keep its zeros once a high half is printed: 0x100000002 gives "1" and
// "00000002". Smaller values go through Hex alone.
std::string Hex64(uint64_t v) { return v >> 32 ? Hex(v >> 32) + Hex8(uint32_t(v)) : Hex(v); }
// The trailing period marks the number as decimal, so 16 prints as "16." and cannot be taken for
// hex.
std::string Dec(uint64_t v) { return std::to_string(v) + "."; }
std::string Bool(uint32_t v) { return v ? "TRUE" : "FALSE"; }

std::string TimeText(int64_t ticks)
{
    char b[128];
    // The return value serves as the text length and places the terminator, so it must stay below
    // 128.
    b[CONV_TimeTextLong(b, ticks)] = '\0';
    return b;
}

// Offset of a position in the text; positions outside it count as 0.
uint64_t Offset(const char *text, const char *pos)
{
    if (text == nullptr || pos == nullptr || pos < text)
        return 0;
    return uint64_t(pos - text);
}

// Splits the access word at bits 48, 40, 32 and 16. For example 0x0001000200030004 prints 0x0001,
// 0x00, 0x02, 0x0003 and 0x0004 under the headings. The underscores in the format keep the columns
// aligned with the heading line, so change both strings together.
void AccessLines(std::vector<std::string> &out, const std::string &label, uint64_t access)
{
    out.push_back(label + "LDT/Bank/TaskNo   unused   ZoneId   AccessBits   SpaceId/Segment");
    char b[160];
    std::snprintf(b, sizeof b, "0x%04X____________0x%02X_____0x%02X_____0x%04X_______0x%04X",
                  unsigned(access >> 48), unsigned((access >> 40) & 0xFF), unsigned((access >> 32) & 0xFF),
                  unsigned((access >> 16) & 0xFFFF), unsigned(access & 0xFFFF));
    out.push_back(label + b);
}

// A list of "from--to" pairs joined by "||", broken after a line passes
// limit characters.
void PairLines(std::vector<std::string> &out, std::string line, const std::vector<std::string> &pairs, size_t limit)
{
    // The label arrives in line and counts towards the limit; an empty list still gives one output
    // line.
    if (pairs.empty()) {
        out.push_back(line + "Leerrange");
        return;
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (i > 0)
            line += "||";
        line += pairs[i];
        // The length is tested after a pair is added, so a line can pass the limit by up to one
        // pair. The second condition keeps a break from following the last pair, which would leave
        // an empty line. A continued line starts with "||", because i is then above 0.
        if (line.size() > limit && i + 1 < pairs.size()) {
            out.push_back(line);
            line.clear();
        }
    }
    out.push_back(line);
}

// Types from 128 on show a non-zero high half separately: 0x100000010 gives "00000001__00000010".
// Below 128 the same value would give "100000010".
std::string AddressOffset(const ParAddress &a)
{
    if (a.type < 128)
        return Hex(a.address);
    return a.address >> 32 ? Hex8(uint32_t(a.address >> 32)) + "__" + Hex8(uint32_t(a.address)) : Hex(a.address);
}

void StringLines(std::vector<std::string> &out, const char *s)
{
    // strnlen bounds the read at PAR_STRING_MAX when the value has no terminator.
    std::string rest(s, strnlen(s, PAR_STRING_MAX));
    std::string line = "Result.value.s    : \"";
    // Long strings go out in pieces of 233 characters, while a rest of up to 254 stays on one
    // line. A string of 255 gives 233 and 22. The 18 blanks and "+ " put the opening quote of each
    // continuation under the first one.
    while (rest.size() > 254) {
        out.push_back(line + rest.substr(0, 233) + "\"");
        rest.erase(0, 233);
        line = std::string(18, ' ') + "+ \"";
    }
    out.push_back(line + rest + "\"");
}

// Expects r.type to hold a single type bit, as the interpreting pass leaves it, and not a set of
// several. The text is used for the error position alone.
void ValueLines(std::vector<std::string> &out, const ParResult &r, const char *text)
{
    const ParValue &v = r.value;
    // Seen as unsigned, a negative integer prints as its two's complement: -1 gives
    // FFFFFFFFFFFFFFFF in hex and 18446744073709551615 in decimal.
    const uint64_t i = uint64_t(v.i);
    switch (r.type) {
    case PAR_BOOLEAN:
        out.push_back("Result.value.i    : " + Bool(uint32_t(i)));
        break;
    case PAR_BINARY: {
        std::string bits;
        // Runs from the highest bit down, so the text always has 64 digits.
        for (int b = 63; b >= 0; --b)
            bits += (i >> b) & 1 ? '1' : '0';
        out.push_back("Result.value.i    : 0x" + Hex64(i) + " : 0y" + bits);
        break;
    }
    case PAR_HEX:
        out.push_back("Result.value.i    : 0x" + Hex64(i));
        break;
    case PAR_INTEGER:
        out.push_back("Result.value.i    : 0x" + Hex64(i) + " : " + Dec(i));
        break;
    case PAR_FLOAT:
        out.push_back("Result.value.f.m : 0x" + Hex16(v.f.mantissa));
        // The cast limits the output to four digits; an exponent of -1 prints as FFFF.
        out.push_back("Result.value.f.e : " + Hex(uint16_t(v.f.exponent)));
        out.push_back("Result.value.f.s : " + Hex(v.f.sign));
        out.push_back("Result.value.f.p : " + Hex(uint8_t(v.f.precision)));
        break;
    case PAR_ASCII: {
        char b[64];
        std::snprintf(b, sizeof b, "Result.value.i    : 0x%02X : '%c'", unsigned(i & 0xFF), char(i & 0xFF));
        out.push_back(b);
        break;
    }
    case PAR_STRING:
        StringLines(out, v.s);
        break;
    case PAR_RANGE: {
        // The count comes from the record and is limited to the array before it indexes. A
        // negative count becomes 0 and prints as "Leerrange"; with an odd count the loop below
        // drops the last bound, which has no partner.
        const int n = v.r.elnumber < 0 ? 0 : std::min(v.r.elnumber, PAR_RANGE_BOUNDS);
        out.push_back("Result.value.r.elnumber : " + Dec(uint64_t(n)));
        std::vector<std::string> pairs;
        for (int k = 0; k + 1 < n; k += 2)
            pairs.push_back("0x" + Hex64(v.r.elemente[k]) + "--0x" + Hex64(v.r.elemente[k + 1]));
        PairLines(out, "Result.value.r.elemente : ", pairs, 235);
        break;
    }
    case PAR_ADDRESS: {
        const ParAddress &a = v.adr;
        // Type numbers from 128 on select the STD64 labels and the full address; below that, the
        // address line shows the low 32 bits.
        const bool wide = a.type >= 128;
        const std::string label = wide ? "Result.value.adr.value.STD64.access  : " : "Result.value.adr.value.STD.access  : ";
        out.push_back(std::string(wide ? "Result.value.adr.type                : 0x" : "Result.value.adr.type              : 0x") +
                      Hex8(a.type));
        AccessLines(out, label, a.access);
        out.push_back(label + "0x" + Hex8(uint32_t(a.access >> 32)) + "__" + Hex8(uint32_t(a.access)));
        if (wide)
            out.push_back("Result.value.adr.value.STD64.address : 0x" + AddressOffset(a));
        else
            out.push_back("Result.value.adr.value.STD.address : 0x" + Hex8(uint32_t(a.address)));
        break;
    }
    case PAR_ADDRESSRANGE: {
        const ParAddressRange &ar = v.adrr;
        // Limited like the range count above, so that the pair loop stays inside elemente.
        const int n = ar.elnumber < 0 ? 0 : std::min(ar.elnumber, PAR_ADDRESSES);
        // Type and access are printed once, from the first element, and stand for the whole list;
        // the pairs carry just the offsets.
        const ParAddress &first = ar.elemente[0];
        out.push_back("Result.value.adrr.elnumber : " + Dec(uint64_t(n)));
        out.push_back("Result.value.adrr...type   : 0x" + Hex8(first.type));
        AccessLines(out, "Result.value.adrr...access : ", first.access);
        out.push_back("Result.value.adrr...access : 0x" + Hex8(uint32_t(first.access >> 32)) + "__" +
                      Hex8(uint32_t(first.access)));
        std::vector<std::string> pairs;
        for (int k = 0; k + 1 < n; k += 2)
            pairs.push_back("0x" + AddressOffset(ar.elemente[k]) + "--0x" + AddressOffset(ar.elemente[k + 1]));
        // A wide pair can take 42 characters, two times "0x" with 18 more and "--" between, so its
        // lines are broken earlier.
        PairLines(out, "Result.value.adrr.elemente : ", pairs, first.type >= 128 ? 219 : 235);
        break;
    }
    case PAR_TIME:
        out.push_back("Result.value.t.time : 0x" + Hex16(uint64_t(v.t.time)));
        out.push_back("Result.value.t.time : " + TimeText(v.t.time));
        break;
    case PAR_TIMERANGE:
        out.push_back("Result.value.tr   : 0x" + Hex16(uint64_t(v.tr.from)) + "--0x" + Hex16(uint64_t(v.tr.to)));
        out.push_back("Result.value.tr   : " + TimeText(v.tr.from) + "--" + TimeText(v.tr.to));
        break;
    case PAR_BITMASK:
        out.push_back("Result.value.bitmask.value_bits : 0x" + Hex16(v.bitmask.value_bits));
        out.push_back("Result.value.bitmask.mask_bits  : 0x" + Hex16(v.bitmask.mask_bits));
        break;
    case PAR_EMPTY:
        out.push_back("Result.value.adr.type               : " + Dec(v.adr.type));
        out.push_back(std::string(v.adr.type >= 128 ? "Result.value.adr.value.STD64.access : "
                                                    : "Result.value.adr.value.STD.access   : ") +
                      Hex(uint32_t(v.adr.access)));
        break;
    case PAR_ERROR: {
        // The stored pointer becomes an offset into the text, printed in hex and again in decimal
        // after "relativ".
        const uint64_t at = Offset(text, v.error.p_position);
        out.push_back("Result.value.error.no          : " + Dec(v.error.no));
        out.push_back("Result.value.error.p_position  : 0x" + Hex(at >> 32) + Hex8(uint32_t(at)) + " : relativ " +
                      Dec(at));
        // The key is read up to the size of its field, so a field filled without a terminator does
        // not run on.
        out.push_back("Result.value.error.search_item : \"" +
                      std::string(v.error.search_item, strnlen(v.error.search_item, sizeof v.error.search_item)) +
                      "\"");
        break;
    }
    default:
        break;
    }
}

// Returns null for a type without a name; PAR_DiagnoseLines then prints the "not implemented" text
// and skips the value. PAR_TypeName gives an empty string for unknown bits, not null, so name[0]
// can be read.
const char *TypeLineName(const ParResult &r)
{
    switch (r.type) {
    case PAR_ADDRESS:
        return r.value.adr.type >= 128 ? "Address (STD64 ausgewertet)" : "Address (immer STD ausgewertet)";
    case PAR_ADDRESSRANGE:
        return r.value.adrr.elemente[0].type >= 128 ? "Address (STD64 ausgewertet)"
                                                    : "Addressrange (immer STD ausgewertet)";
    case PAR_ERROR:
        return "Error";
    default: {
        const char *name = PAR_TypeName(r.type);
        return name[0] != '\0' ? name : nullptr;
    }
    }
}

} // namespace

std::vector<std::string> PAR_DiagnoseLines(int mode, const char *text, uint32_t flags)
{
    const ParResult &r = PAR_Result;
    std::vector<std::string> out;
    out.push_back(mode == 1 ? "----- PAR-Diagnose : Syntaxcheck-Version -----"
                            : "----- PAR-Diagnose : Interpreter-Version -----");
    const char *start = text != nullptr ? text : "";
    // Shows at most 255 characters; a longer text is cut without a mark.
    out.push_back("\"" + std::string(start, strnlen(start, 255)) + "\"");
    const uint64_t cursor = Offset(text, r.p_ib);
    // The extra blank makes up for the opening quote of the line above: cursor 3 gives four
    // blanks, so the caret stands under the fourth character. From 256 on the position lies beyond
    // the printed text and ">" is shown instead.
    out.push_back(cursor >= 256 ? std::string(256, ' ') + ">" : std::string(size_t(cursor) + 1, ' ') + "^");
    if (mode == 1) {
        out.push_back("moegliche Resulttypen :  f_types : 0x" + Hex(r.f_types));
        // Fixes the order of the printed names; a type bit missing here would show up in the hex
        // f_types value but not by name.
        static const uint32_t kOrder[] = {PAR_BOOLEAN, PAR_BINARY, PAR_HEX,          PAR_INTEGER, PAR_ASCII,
                                          PAR_STRING,  PAR_RANGE,  PAR_ADDRESS,      PAR_ADDRESSRANGE, PAR_TIME,
                                          PAR_TIMERANGE, PAR_FLOAT, PAR_BITMASK,     PAR_EMPTY,   PAR_ERROR};
        for (uint32_t bit : kOrder)
            if (r.f_types & bit)
                out.push_back(PAR_TypeName(bit));
    } else {
        const char *name = TypeLineName(r);
        out.push_back("Result.type       : 0x" + Hex(r.type) + " : " +
                      (name != nullptr ? name : "PAR_DIAG: not implemented Result.type !!!"));
        if (name != nullptr)
            ValueLines(out, r, text);
    }
    const ParScanInfo &s = r.scaninfo;
    out.push_back("Result.length     : 0x" + Hex(r.length));
    out.push_back("Result.s_variable : " + Bool(r.s_variable));
    out.push_back("Result.s_adr      : " + Bool(r.s_adr));
    out.push_back("Result.s_tos      : " + Bool(r.s_tos));
    out.push_back("Result.p_ib       : 0x" + Hex8(uint32_t(cursor >> 32)) + Hex8(uint32_t(cursor)));
    // The switches come from the caller's argument and not from the record, so pass the flags the
    // pass was run with.
    out.push_back("s_switches        : 0x" + Hex(flags));
    out.push_back("Result.scaninfo.last_symbol         : " + Dec(s.last_symbol));
    out.push_back("Result.scaninfo.skipped_LF          : " + Dec(s.skipped_LF));
    out.push_back("Result.scaninfo.skipped_LF_in_String: " + Dec(s.skipped_LF_in_String));
    out.push_back("Result.scaninfo.s_segment_scanned   : " + Bool(s.s_segment_scanned));
    out.push_back("Result.scaninfo.s_bankno_scanned    : " + Bool(s.s_bankno_scanned));
    // Printed as a number, unlike its neighbours, so that values other than 0 and 1 stay visible.
    out.push_back("Result.scaninfo.s_filename_scanned  : " + Hex(s.s_filename_scanned));
    out.push_back("Result.scaninfo.s_machineid_scanned : " + Bool(s.s_machineid_scanned));
    out.push_back("Result.scaninfo.s_accessmode_scanned: " + Bool(s.s_accessmode_scanned));
    out.push_back("Result.scaninfo.machineid           : 0x" + Hex16(s.machineid));
    return out;
}

void PAR_Diagnose(int mode, const char *text, uint32_t flags)
{
    // All lines are built before the first is sent, so the dump shows one state of PAR_Result even
    // if the output changes it.
    for (const std::string &line : PAR_DiagnoseLines(mode, text, flags))
        MSG_Status(line.c_str());
}
