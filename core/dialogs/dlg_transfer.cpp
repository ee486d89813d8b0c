// Element lists described to the display host: the '1' part (one record
// per element: code, rectangle, label), the element-state stream collected
// at each draw, and the '2' part that sends what changed since the stream
// the host last saw.
//
// '1' part (op 49):  slot, records..., 0      (255 + end op 14 = continued in
//                                              the next packet: '1', slot, ...)
//   record:  code, right, bottom, left, top, body
//   numbers: below protocol 82 one byte (low 8 bits); from 82 on one byte
//            below 255, else 255 and a little-endian u16
//   body:    a zero-terminated text (label, caption, title or option list,
//            empty for fields), or for '$' a u32 style word OR 0x80808080
//            and a 0 byte
//
// State stream (per window, two buffers of equal size: current, last sent):
//   +0 code  +1 u16 running index  +3 state
//   text records:  +4 u16 capacity  +6 text field of capacity + 1 bytes
//   bar records:   +4 end  +5 start
//   '$' records:   +4 u16 length    +6 text field of length + 1 bytes
//   ... a 0 byte ends the stream
//
// '2' part (op 50):  slot, changes..., 0       (255 + op 14 as above;
//                                              core/windows/display_dialog.cpp)
//   change:  code, u16 running index, state, then the text and its 0 for
//            text records, end and start for bars
//
// Everything written is bounded: the label of a record is composed first
// and its real size reserved in the packet; the collector checks the room
// before each record and stops with a warning when the buffer is full.
//
// Updates: the whole collection walks the list and writes every record; it
// also makes the window's plan (DlgStatePlan), which lets later updates
// collect only the elements whose records can change, in place, and the
// diff compare only the records that changed. Both ways write the same
// stream and send the same changes; the plan gives way to the whole
// collection whenever the stream would take another shape.
#include "core/dialogs/dlg.h"

#include "core/dialogs/dlg_host.h"
#include "core/dialogs/dlg_internal.h"
#include "core/dialogs/menu.h"
#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/err.h"
#include "core/interp/main.h"
#include "core/interp/str.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace dlg_host;

namespace {

// Room kept behind every record for the continuation mark and end op.
constexpr int kPartSlack = 8;
// Bytes of a record before its body: code and four numbers of three bytes.
constexpr int kRecordHead = 1 + 4 * 3;
constexpr size_t kBarRecord = 6;
// Buffer sizing per record kind (full capacity, as the host may fill it).
constexpr size_t kLabelStateSize = 4;
constexpr size_t kBarStateSize = 8;
constexpr size_t kListStateExtra = 78;
constexpr size_t kComboStateExtra = 272;
constexpr size_t kDynComboStateExtra = 12304;
constexpr size_t kBufferSpare = 21;
// Value capacities of the list and combo records.
constexpr uint16_t kListValueCapacity = 64;
constexpr uint16_t kComboValueCapacity = 256;
constexpr uint16_t kDynComboValueCapacity = 4096;
// The style word's bytes never read as a terminator.
constexpr uint32_t kStyleMarks = 0x80808080u;

constexpr char kTab = '\t', kVerticalTab = '\v', kDc4 = 0x14;

// How a record's right edge is converted in cell windows.
enum class RightEdge : uint8_t {
    Wide,     // right x 2 + 1: lines, boxes, tab boxes and pages
    Even,     // right x 2: check boxes and buttons drawn with their label
    Narrow,   // right x 2 - 1: everything else
};

enum class Body : uint8_t { None, Label, EmptyLabel, LineCaption, BoxCaption, Options, Title, Style };

// What the '1' part sends for one element kind. A code is replaced by
// oldCode below the protocol version oldBelow; minVersion gates the whole
// record (and its running index).
struct RecordRule {
    uint32_t kind;
    uint8_t code;           // 0: no record
    Body body;
    RightEdge right;
    uint8_t oldCode = 0;
    int oldBelow = 0;
    int minVersion = 0;
};

constexpr RecordRule kRecordRules[] = {
    {.kind = 0, .code = kCodeLine, .body = Body::LineCaption, .right = RightEdge::Wide},
    {.kind = 1, .code = 1, .body = Body::Label, .right = RightEdge::Narrow},
    {.kind = 2, .code = 2, .body = Body::Label, .right = RightEdge::Narrow},
    {.kind = 3, .code = 3, .body = Body::Label, .right = RightEdge::Narrow},
    {.kind = 4, .code = 4, .body = Body::BoxCaption, .right = RightEdge::Wide},
    {.kind = 5, .code = 6, .body = Body::None, .right = RightEdge::Narrow},
    {.kind = 6, .code = 0, .body = Body::None, .right = RightEdge::Narrow},
    {.kind = 7, .code = 2, .body = Body::Label, .right = RightEdge::Narrow},
    {.kind = 8, .code = 1, .body = Body::Label, .right = RightEdge::Narrow},
    {.kind = 9, .code = 3, .body = Body::Label, .right = RightEdge::Narrow},
    {.kind = 10, .code = 6, .body = Body::None, .right = RightEdge::Narrow},
    {.kind = 11, .code = 7, .body = Body::None, .right = RightEdge::Narrow},
    {.kind = 12, .code = 1, .body = Body::Label, .right = RightEdge::Even},
    {.kind = 13, .code = 2, .body = Body::Label, .right = RightEdge::Even},
    {.kind = 14, .code = 3, .body = Body::Label, .right = RightEdge::Even},
    {.kind = 15, .code = 1, .body = Body::Label, .right = RightEdge::Even},
    {.kind = 16, .code = 6, .body = Body::None, .right = RightEdge::Narrow},
    {.kind = 17, .code = 7, .body = Body::None, .right = RightEdge::Narrow},
    {.kind = 18, .code = kCodeBar, .body = Body::None, .right = RightEdge::Narrow},
    {.kind = 19, .code = 9, .body = Body::Options, .right = RightEdge::Narrow},
    {.kind = 20, .code = 9, .body = Body::Options, .right = RightEdge::Narrow},
    {.kind = 21, .code = 10, .body = Body::None, .right = RightEdge::Narrow},
    {.kind = 22, .code = 10, .body = Body::None, .right = RightEdge::Narrow},
    {.kind = 23, .code = 11, .body = Body::None, .right = RightEdge::Narrow},
    {.kind = 24, .code = 11, .body = Body::None, .right = RightEdge::Narrow},
    {.kind = 25, .code = 12, .body = Body::None, .right = RightEdge::Narrow},
    {.kind = 26, .code = 2, .body = Body::Label, .right = RightEdge::Even},
    {.kind = 27, .code = 13, .body = Body::Label, .right = RightEdge::Narrow},
    {.kind = 28, .code = 14, .body = Body::None, .right = RightEdge::Narrow},
    {.kind = 29, .code = 15, .body = Body::None, .right = RightEdge::Narrow, .oldCode = 6,
     .oldBelow = kVerMultiLineEdit},
    {.kind = 30, .code = 16, .body = Body::None, .right = RightEdge::Narrow, .oldCode = 14,
     .oldBelow = kVerMultiLineEdit},
    {.kind = 31, .code = 17, .body = Body::Options, .right = RightEdge::Narrow, .oldCode = 9,
     .oldBelow = kVerListBoxes},
    {.kind = 32, .code = 18, .body = Body::Options, .right = RightEdge::Narrow, .oldCode = 9,
     .oldBelow = kVerListBoxes},
    {.kind = 33, .code = 19, .body = Body::Options, .right = RightEdge::Narrow, .oldCode = 9,
     .oldBelow = kVerListBoxes},
    {.kind = 34, .code = 20, .body = Body::None, .right = RightEdge::Narrow},
    {.kind = 35, .code = 3, .body = Body::Label, .right = RightEdge::Narrow},
    {.kind = 36, .code = 21, .body = Body::None, .right = RightEdge::Narrow},
    {.kind = 37, .code = 22, .body = Body::Label, .right = RightEdge::Narrow},
    {.kind = 38, .code = 23, .body = Body::None, .right = RightEdge::Narrow, .oldCode = 21,
     .oldBelow = kVerDynCombo},
    {.kind = 39, .code = 24, .body = Body::None, .right = RightEdge::Narrow, .oldCode = 21,
     .oldBelow = kVerDynDefCombo},
    {.kind = 40, .code = 25, .body = Body::None, .right = RightEdge::Narrow},
    {.kind = 41, .code = 26, .body = Body::None, .right = RightEdge::Narrow},
    {.kind = 42, .code = 27, .body = Body::None, .right = RightEdge::Narrow, .oldCode = 20,
     .oldBelow = kVerHotCombos},
    {.kind = 43, .code = 28, .body = Body::None, .right = RightEdge::Narrow, .oldCode = 21,
     .oldBelow = kVerHotCombos},
    {.kind = 44, .code = 29, .body = Body::None, .right = RightEdge::Narrow, .oldCode = 21,
     .oldBelow = kVerHotCombos},
    {.kind = 45, .code = 30, .body = Body::None, .right = RightEdge::Narrow, .oldCode = 21,
     .oldBelow = kVerHotCombos},
    {.kind = 46, .code = 22, .body = Body::None, .right = RightEdge::Narrow},
    {.kind = 47, .code = 31, .body = Body::None, .right = RightEdge::Narrow},
    {.kind = 48, .code = kCodeTextButton, .body = Body::Label, .right = RightEdge::Even},
    {.kind = 49, .code = kCodeTree, .body = Body::EmptyLabel, .right = RightEdge::Even},
    {.kind = 50, .code = kCodeTabBox, .body = Body::Title, .right = RightEdge::Wide, .minVersion = kVerTabs},
    {.kind = 51, .code = kCodeTabPage, .body = Body::Title, .right = RightEdge::Wide, .minVersion = kVerTabs},
    {.kind = 52, .code = kCodeInfoText, .body = Body::Style, .right = RightEdge::Narrow,
     .minVersion = kVerInfoText},
};
constexpr size_t kRuleCount = sizeof kRecordRules / sizeof kRecordRules[0];

constexpr bool RulesInKindOrder()
{
    for (size_t i = 0; i < kRuleCount; ++i)
        if (kRecordRules[i].kind != i)
            return false;
    return true;
}
static_assert(RulesInKindOrder(), "one rule per kind, in kind order");

const RecordRule *RuleOf(uint32_t kind)
{
    return kind < kRuleCount ? &kRecordRules[kind] : nullptr;
}

int Version()
{
    return DSP_HostProtocolVersion;
}

bool IsCommandBound(uint32_t kind)
{
    return kind == DLG_K_CMD_CHECKBOX || kind == DLG_K_CMD_CHOICE || kind == DLG_K_CMD_BUTTON ||
           kind == DLG_K_CMD_FIELD || kind == DLG_K_CMD_CHECKBOX_DLG || kind == DLG_K_CMD_CHOICE_DLG;
}

// Entry flags that mark a command-bound element unavailable.
constexpr uint32_t kEntryUnavailable = 0x20C0;

bool Unavailable(const ElementRecord *e)
{
    const CmdEntry *entry = DLG_BoundEntry(e);
    return entry != nullptr && (entry->kindFlags & kEntryUnavailable) != 0;
}

// ---- Labels ------------------------------------------------------------------

// The first TRANSLATE entry whose first text equals the label gives its
// replacement.
std::string Translated(const std::string &label, MenuNode *translate)
{
    const char *to = MENU_TranslationOf(translate, label, false);
    return to != nullptr ? std::string(to) : label;
}

bool Low(char c)
{
    return uint8_t(c) < 33;
}

// Up to the first character below 33 that another one below 33 follows
// (the end counts as one): trailing blanks go, single inner blanks stay.
std::string UpToDoubleGap(const char *p)
{
    size_t n = 0;
    while (p[n] != '\0' && !(Low(p[n]) && Low(p[n + 1])))
        ++n;
    return std::string(p, n);
}

std::string ElementLabel(const ElementRecord *e, MenuNode *translate)
{
    const char *text = e->text;
    if (IsCommandBound(e->kind)) {
        const CmdEntry *entry = DLG_BoundEntry(e);
        text = entry != nullptr ? entry->display : nullptr;
    }
    if (text == nullptr)
        return std::string();
    std::string icon;
    const char *p = text;
    if (*p == '[') {
        const char *close = std::strchr(p, ']');
        if (close != nullptr) {
            if (Version() >= kVerIconLabels && SETUP_Icons)
                icon.assign(p, size_t(close + 1 - p));
            p = close + 1;
        }
    }
    while (*p == ' ')
        ++p;
    return icon + Translated(UpToDoubleGap(p), translate);
}

std::string PrintableOf(const char *p)
{
    std::string out;
    for (; *p != '\0'; ++p)
        if (!Low(*p) || *p == ' ')
            out += *p;
    return out;
}

std::string LineCaption(const char *text, MenuNode *translate)
{
    if (text == nullptr)
        return std::string();
    const char *p = text;
    if (*p == kTab) {
        ++p;
        if (*p == kDc4)
            ++p;
        return std::string(1, kTab) + Translated(PrintableOf(p), translate);
    }
    std::string lead;
    if (*p == kVerticalTab) {
        lead = kVerticalTab;
        ++p;
    }
    if (*p == kDc4)
        ++p;
    while (*p == ' ')
        ++p;
    size_t n = 0;
    while (p[n] != '\0' && !(p[n] == ' ' && Low(p[n + 1])) && (!Low(p[n]) || p[n] == ' '))
        ++n;
    return lead + Translated(std::string(p, n), translate);
}

std::string BoxCaption(const char *text, MenuNode *translate)
{
    if (text == nullptr)
        return std::string();
    if (*text == kTab)
        return Translated(text, translate);
    while (*text == ' ')
        ++text;
    return Translated(text, translate);
}

// ---- Packet parts ----------------------------------------------------------------

// Makes room for bytes more in the dialog part being written: when the
// packet would pass its limit, the part is cut with 255, the packet ended
// with op 14 and sent, and a new packet goes on with the same op and slot.
void ReservePart(uint8_t op, uint8_t slot, int bytes)
{
    if (DSP_PacketBytes() + bytes + kPartSlack <= DSP_PACKET_LIMIT)
        return;
    DSP_PutByte(kPartContinued);
    DSP_EndAndSend(DSP_OP_END);
    DSP_BeginPacket();
    DSP_PutByte(op);
    DSP_PutByte(slot);
}

void PutNumber(uint32_t v)
{
    if (Version() < kVerWideNumbers)
        DSP_PutByte(uint8_t(v));
    else if (v < 255)
        DSP_PutByte(uint8_t(v));
    else {
        DSP_PutByte(255);
        DSP_PutU16(uint16_t(v));
    }
}

void PutString(const std::string &s)
{
    for (char c : s)
        DSP_PutByte(uint8_t(c));
    DSP_PutByte(0);
}

// ---- The walk shared by the '1' part and the state stream --------------------------

// Elements the host is told nothing about at this protocol version: they
// get neither a record nor a running index, and a tab box takes its pages
// with it.
bool Hidden(const ElementRecord *e)
{
    const RecordRule *rule = RuleOf(e->kind);
    if (rule != nullptr && Version() < rule->minVersion)
        return true;
    return e->kind == DLG_K_DYNAMIC && Version() < kVerDynamicText;
}

// Skips the visits below a tab box the host does not know.
struct DepthFilter {
    int hiddenBelow = -1;
    bool Skip(const ElementRecord *e, int depth)
    {
        if (hiddenBelow >= 0) {
            if (depth > hiddenBelow)
                return true;
            hiddenBelow = -1;
        }
        if (e->kind == DLG_K_TABBOX && Hidden(e)) {
            hiddenBelow = depth;
            return true;
        }
        return false;
    }
};

struct EncodeContext {
    WinRecord *window;
    uint8_t slot;
    bool fine;
    MenuNode *translate;
    size_t stateTotal = 0;
    DepthFilter filter;
};

// Converts a walk rectangle to half columns and quarter lines.
DlgRect HostRect(const DlgRect &r, const RecordRule &rule, bool fine)
{
    if (fine)
        return r;
    DlgRect h;
    h.left = r.left * 2;
    h.top = r.top * 4;
    h.bottom = r.bottom * 4 + 3;
    switch (rule.right) {
    case RightEdge::Wide:
        h.right = r.right * 2 + 1;
        break;
    case RightEdge::Even:
        h.right = r.right * 2;
        break;
    case RightEdge::Narrow:
        h.right = r.right * 2 - 1;
        break;
    }
    return h;
}

size_t TextLength(const char *text)
{
    return text != nullptr ? std::strlen(text) : 0;
}

// The state records' size at full capacity, for sizing the buffers.
size_t StateSize(const ElementRecord *e)
{
    const size_t capacity = e->mask & 0xFFFF;
    switch (e->kind) {
    case 1: case 2: case 3: case 7: case 8: case 9: case 12: case 13: case 14: case 15: case 26: case 27:
    case 35: case 48: case 49: case 51:
    case DLG_K_BOX:
        return kLabelStateSize;
    case 18: case 47:
        return kBarStateSize;
    case 5: case 10: case 16: case 21: case 22: case 25: case 28: case 29: case 30: case 40: case 41:
    case 52:
        return capacity + kTextRecordExtra;
    case 11: case 17: case 23: case 24: case 46:
        return (capacity != 0 ? capacity : TextLength(e->text) + 1) + kTextRecordExtra;
    case 31: case 32:
        return capacity + kListStateExtra;
    case 33:
        return 2 * capacity + kListStateExtra;
    case 19: case 20: case 34: case 36: case 42: case 43:
        return capacity + kComboStateExtra;
    case 38: case 39: case 44: case 45:
        return capacity + kDynComboStateExtra;
    default:
        return 0;
    }
}

void EncodeOne(void *ctx, const ElementRecord *e, const DlgRect &r, int depth)
{
    auto &c = *static_cast<EncodeContext *>(ctx);
    if (c.filter.Skip(e, depth))
        return;
    const RecordRule *rule = RuleOf(e->kind);
    if (rule == nullptr || rule->code == 0 || Hidden(e))
        return;
    c.stateTotal += StateSize(e);
    const uint8_t code = Version() < rule->oldBelow ? rule->oldCode : rule->code;
    std::string body;
    switch (rule->body) {
    case Body::Label:
        body = ElementLabel(e, c.translate);
        break;
    case Body::LineCaption:
        body = LineCaption(e->text, c.translate);
        break;
    case Body::BoxCaption:
        body = BoxCaption(e->text, c.translate);
        break;
    case Body::Options:
    case Body::Title:
        body = e->text != nullptr ? e->text : "";
        break;
    case Body::None:
    case Body::EmptyLabel:
    case Body::Style:
        break;
    }
    ReservePart(kOpElements, c.slot, kRecordHead + int(body.size()) + 5);
    const DlgRect h = HostRect(r, *rule, c.fine);
    DSP_PutByte(code);
    PutNumber(uint32_t(h.right));
    PutNumber(uint32_t(h.bottom));
    PutNumber(uint32_t(h.left));
    PutNumber(uint32_t(h.top));
    if (rule->body == Body::Style) {
        DSP_PutU32(uint32_t(e->style) | kStyleMarks);
        DSP_PutByte(0);
        return;
    }
    PutString(body);
}

} // namespace

bool DLG_FullStateUpdates = false;
DlgUpdateCounts DLG_UpdateCounts;

namespace {

// The window's plan when an update may follow it, or null.
DlgStatePlan *UsablePlan(WinRecord *w)
{
    DlgStatePlan *p = w->dlgPlan.get();
    if (DLG_FullStateUpdates || p == nullptr || !p->complete || p->list != w->elements ||
        p->mask != w->elementMask || p->version != DSP_HostProtocolVersion ||
        p->current != w->dlgStateCurrent.data() || p->currentSize != w->dlgStateCurrent.size())
        return nullptr;
    return p;
}

// Records that stay as they are while the definition stands: texts of the
// dialog language without a label, which nothing can address to change.
bool Settled(const ElementRecord *e)
{
    return e->value == DLG_TextValue && DLG_LabelOf(e) == nullptr;
}

// ---- The state stream -------------------------------------------------------------

struct CollectContext {
    WinRecord *window;
    uint8_t *at;
    uint8_t *limit;        // one byte before the end: room for the 0 byte
    int index = 0;
    bool overflow = false;
    int breakIndex = DLG_NO_BREAK_BUTTON;
    DepthFilter filter;
    // Rewriting records in place (an update along the plan): bytes are
    // written only where they differ, and changed says whether any did.
    bool compare = false;
    bool changed = false;
    // Whole collections of a window's own stream note the records to
    // collect again here (null: none).
    DlgStatePlan *plan = nullptr;
};

char g_valueText[WIN_TEXT_BUFFER];

// The value operation's get with the window current: its answer, the text
// in g_valueText (terminated) and the state it set.
int Get(WinRecord *w, const ElementRecord *e, int *state)
{
    *state = 0;
    g_valueText[0] = '\0';
    if (e->value == nullptr)
        return 0;
    int answer = 0;
    {
        WinCurrentScope scope(w != nullptr ? w : WIN_Current);
        answer = e->value(e, g_valueText, state, nullptr);
    }
    g_valueText[WIN_TEXT_BUFFER - 1] = '\0';
    return answer;
}

bool Room(CollectContext &c, size_t bytes)
{
    if (c.overflow || size_t(c.limit - c.at) < bytes) {
        c.overflow = true;
        return false;
    }
    return true;
}

// Writes a header or number of N bytes at the collector's place; when
// rewriting in place, notes whether it differed.
template <size_t N>
void PutFixed(CollectContext &c, const uint8_t (&bytes)[N])
{
    if (c.compare && std::memcmp(c.at, bytes, N) != 0)
        c.changed = true;
    std::memcpy(c.at, bytes, N);
    c.at += N;
}

void PutU16(CollectContext &c, size_t v)
{
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    PutFixed(c, b);
}

void Header(CollectContext &c, uint8_t code, uint8_t state)
{
    const uint8_t h[kStateHeader] = {code, uint8_t(c.index), uint8_t(c.index >> 8), state};
    PutFixed(c, h);
}

// The first n bytes of a text and a terminator. Rewriting in place, the
// text is compared first and written only when it differs: most texts are
// what they were at the last update.
void PutText(CollectContext &c, const char *text, size_t n)
{
    uint8_t *out = c.at;
    c.at += n + 1;
    if (c.compare) {
        if (std::memcmp(out, text, n) == 0 && out[n] == 0)
            return;
        c.changed = true;
    }
    std::memcpy(out, text, n);
    out[n] = 0;
}

// Stores a text cut to capacity characters and its terminator into a
// field of capacity + 1 bytes; whether it differed (when comparing).
// Rewriting in place, the field holds a terminated text of at most
// capacity characters, so one bounded compare tells whether the cut text
// is the same.
bool StoreFieldText(uint8_t *field, const char *text, size_t capacity, bool compare)
{
    char *out = reinterpret_cast<char *>(field);
    if (compare && std::strncmp(out, text, capacity) == 0)
        return false;
    const size_t n = STR_LengthBounded(text, capacity);
    std::memcpy(out, text, n);
    out[n] = 0;
    return true;
}

void PutFieldText(CollectContext &c, const char *text, size_t capacity)
{
    if (StoreFieldText(c.at, text, capacity, c.compare) && c.compare)
        c.changed = true;
    c.at += capacity + 1;
}

void StateRecord(CollectContext &c, uint8_t code, int state)
{
    if (!Room(c, kStateHeader))
        return;
    Header(c, code, uint8_t(state));
}

void TextRecord(CollectContext &c, uint8_t code, int state, uint16_t capacity, const char *text)
{
    if (!Room(c, size_t(capacity) + kTextRecordExtra))
        return;
    const uint8_t head[kStateHeader + 2] = {code, uint8_t(c.index), uint8_t(c.index >> 8), uint8_t(state),
                                            uint8_t(capacity), uint8_t(capacity >> 8)};
    PutFixed(c, head);
    // Only the text and its terminator: the bytes behind are never read.
    PutFieldText(c, text != nullptr ? text : "", capacity);
}

uint16_t Capacity(uint32_t mask)
{
    return uint16_t(std::min<uint32_t>(mask, 0xFFFF));
}

int CheckState(const ElementRecord *e)
{
    uint8_t value = e->variable != nullptr ? *e->variable : 0;
    bool on = (e->mask & 0xFF & value) != 0;
    return ((e->mask & 0x100) != 0 ? !on : on) ? 1 : 0;
}

int ChoiceState(const ElementRecord *e)
{
    return e->variable != nullptr && *e->variable == uint8_t(e->mask & 0xFF) ? 1 : 0;
}

void OptionsThenValue(CollectContext &c, uint8_t code, const ElementRecord *e, uint16_t valueCapacity)
{
    int state = 0;
    Get(c.window, e, &state);
    TextRecord(c, code, kOptionsState, Capacity(e->mask), e->text);
    TextRecord(c, code, state & 3, valueCapacity, g_valueText);
}

// Writes the element's records at the collector's place.
void CollectRecords(CollectContext &c, const ElementRecord *e)
{
    int state = 0;
    switch (e->kind) {
    case 1: case 15:
        StateRecord(c, 1, e->value != nullptr ? Get(c.window, e, &state) & 3
                                              : CheckState(e) | (Unavailable(e) ? 2 : 0));
        break;
    case 8: case 12:
        StateRecord(c, 1, e->value != nullptr ? Get(c.window, e, &state) & 3 : CheckState(e));
        break;
    case 2: case 26:
        StateRecord(c, 2, ChoiceState(e) | (Unavailable(e) ? 2 : 0));
        break;
    case 7: case 13:
        StateRecord(c, 2, e->value != nullptr ? Get(c.window, e, &state) & 3 : ChoiceState(e));
        break;
    case 3:
        StateRecord(c, 3, Unavailable(e) ? 2 : 0);
        break;
    case 35:
        c.breakIndex = c.index;
        [[fallthrough]];
    case 9: case 14: case 27: case 48:
        StateRecord(c, 3, e->value != nullptr ? Get(c.window, e, &state) & 3 : 0);
        break;
    case 5:
        Get(c.window, e, &state);
        TextRecord(c, 6, Unavailable(e) ? 2 : state & 3, Capacity(e->mask), g_valueText);
        break;
    case 10: case 16: case 21: case 22: case 28: case 29: case 30: case 40: case 41:
    case 25:
        Get(c.window, e, &state);
        TextRecord(c, e->kind == 25 ? 12 : 6, state & 3, Capacity(e->mask), g_valueText);
        break;
    case 11: case 17: case 23: case 24: case 46: {
        const char *text = e->text;
        if (e->value != nullptr) {
            Get(c.window, e, &state);
            text = g_valueText;
        }
        const uint16_t capacity = e->mask != 0 ? Capacity(e->mask) : Capacity(uint32_t(TextLength(text) + 1));
        TextRecord(c, e->kind == DLG_K_DYNAMIC ? 22 : 7, 0, capacity, text);
        break;
    }
    case 18: case 47: {
        // A bar's get answers its start and sets its end, with the state
        // (3 when disabled) in bits 8 and 9.
        int start = 0;
        if (e->value != nullptr)
            start = Get(c.window, e, &state);
        if (!Room(c, kBarRecord))
            break;
        Header(c, kCodeBar, uint8_t((state >> 8) & 3));
        const uint8_t ends[2] = {uint8_t(state), uint8_t(start)};
        PutFixed(c, ends);
        break;
    }
    case 19:
        Get(c.window, e, &state);
        TextRecord(c, 9, state & 3, kComboValueCapacity, g_valueText);
        break;
    case 20:
        OptionsThenValue(c, 9, e, kComboValueCapacity);
        break;
    case 31: case 32: case 33: {
        uint8_t code = uint8_t(17 + (e->kind - 31));
        if (Version() < kVerListBoxes)
            code = 9;
        OptionsThenValue(c, code, e, e->kind == 33 ? Capacity(e->mask) : kListValueCapacity);
        break;
    }
    case 34: case 36: case 42: case 43:
        OptionsThenValue(c, 20, e, kComboValueCapacity);
        break;
    case 38: case 39: case 44: case 45:
        OptionsThenValue(c, 20, e, kDynComboValueCapacity);
        break;
    case 49: {
        int s = 0;
        if (e->value != nullptr)
            s = Get(c.window, e, &state) & 3;
        else if (e->variable != nullptr)
            s = *e->variable;
        else
            s = int(e->mask & 0xFF);
        StateRecord(c, kCodeTree, s);
        break;
    }
    case DLG_K_TABPAGE:
        StateRecord(c, kCodeTabPage, DLG_GetElementState(c.window, e));
        break;
    case DLG_K_INFOTEXT: {
        int s = e->value != nullptr ? Get(c.window, e, &state) & 3 : 0;
        const char *text = e->value != nullptr ? g_valueText : (e->text != nullptr ? e->text : "");
        const size_t n = STR_LengthBounded(text, Capacity(e->mask));
        if (!Room(c, n + kTextRecordExtra))
            break;
        Header(c, kCodeInfoText, uint8_t(s));
        PutU16(c, n);
        PutText(c, text, n);
        break;
    }
    default:
        break;   // counted, no record
    }
}

DlgStatePlan::Shape ShapeOf(const ElementRecord *e)
{
    using Shape = DlgStatePlan::Shape;
    switch (e->kind) {
    case 8: case 12:
        return e->value == nullptr ? Shape::Check : Shape::General;
    case 7: case 13:
        return e->value == nullptr ? Shape::Choice : Shape::General;
    case 11: case 17: case 23: case 24: case 46:
        return e->value == nullptr && e->mask != 0 ? Shape::Text : Shape::General;
    case 10: case 16: case 21: case 22: case 28: case 29: case 30: case 40: case 41: case 25:
        return Shape::ValueText;
    case 20: case 31: case 32: case 33: case 34: case 36: case 42: case 43: case 38: case 39: case 44: case 45:
        return Shape::Options;
    default:
        return Shape::General;
    }
}

// A state byte rewritten; whether it changed.
bool Restate(uint8_t *record, int state)
{
    if (record[3] == uint8_t(state))
        return false;
    record[3] = uint8_t(state);
    return true;
}

// The capacity a text record was written with.
uint16_t CapacityOf(const uint8_t *record)
{
    return uint16_t(record[4] | record[5] << 8);
}

// Collects an entry of a common shape again straight into its records,
// writing what CollectRecords would write there. False when the record
// would no longer fit its place (a changed capacity).
bool RecollectShaped(WinRecord *w, const DlgStatePlan::Entry &entry, uint8_t *record, bool &changed)
{
    using Shape = DlgStatePlan::Shape;
    const ElementRecord *e = entry.element;
    int state = 0;
    // The shapes without operation were chosen for records without one.
    if ((entry.shape == Shape::Check || entry.shape == Shape::Choice || entry.shape == Shape::Text) &&
        e->value != nullptr)
        return false;
    switch (entry.shape) {
    case Shape::Check:
        changed = Restate(record, CheckState(e));
        return true;
    case Shape::Choice:
        changed = Restate(record, ChoiceState(e));
        return true;
    case Shape::Text:
        if (CapacityOf(record) != Capacity(e->mask))
            return false;
        changed = StoreFieldText(record + kStateHeader + 2, e->text != nullptr ? e->text : "", CapacityOf(record),
                                 true);
        return true;
    case Shape::ValueText:
        if (CapacityOf(record) != Capacity(e->mask))
            return false;
        Get(w, e, &state);
        changed = Restate(record, state & 3);
        changed |= StoreFieldText(record + kStateHeader + 2, g_valueText, CapacityOf(record), true);
        return true;
    case Shape::Options: {
        if (CapacityOf(record) != Capacity(e->mask))
            return false;
        Get(w, e, &state);
        changed = StoreFieldText(record + kStateHeader + 2, e->text != nullptr ? e->text : "", CapacityOf(record),
                                 true);
        uint8_t *value = record + CapacityOf(record) + kTextRecordExtra;
        changed |= Restate(value, state & 3);
        changed |= StoreFieldText(value + kStateHeader + 2, g_valueText, CapacityOf(value), true);
        return true;
    }
    case Shape::General:
        break;
    }
    return false;
}

void CollectOne(void *ctx, const ElementRecord *e, const DlgRect &, int depth)
{
    auto &c = *static_cast<CollectContext *>(ctx);
    if (c.filter.Skip(e, depth) || e->kind == DLG_K_MARKER || Hidden(e))
        return;
    uint8_t *start = c.at;
    CollectRecords(c, e);
    if (c.plan != nullptr && c.at != start && !Settled(e))
        c.plan->Note(e, start, c.at, c.index, ShapeOf(e));
    if (!c.overflow)
        ++c.index;
}

// ---- Updates along the plan ------------------------------------------------------

// An update along the plan: each entry's element collected again into its
// own place. False when the stream would come out differently shaped (the
// caller then collects the whole stream).
bool CollectAlongPlan(WinRecord *w, DlgStatePlan &plan)
{
    uint8_t *buffer = w->dlgStateCurrent.data();
    CollectContext c{.window = w, .at = buffer, .limit = buffer, .index = 0, .overflow = false,
                     .breakIndex = DLG_NO_BREAK_BUTTON, .filter = {}, .compare = true};
    const uint32_t count = uint32_t(plan.entries.size());
    for (uint32_t i = 0; i < count; ++i) {
        const DlgStatePlan::Entry &entry = plan.entries[i];
        uint8_t *start = buffer + entry.offset;
        if (entry.shape != DlgStatePlan::Shape::General) {
            bool changed = false;
            if (!RecollectShaped(w, entry, start, changed))
                return false;
            if (changed)
                plan.MarkDirty(i);
            continue;
        }
        uint8_t *end = start + entry.size;
        c.at = start;
        c.limit = end;
        c.index = entry.index;
        c.changed = false;
        CollectRecords(c, entry.element);
        if (c.overflow || c.at != end)
            return false;
        if (entry.tabPage && (start[3] & 1) != entry.open)
            return false;
        if (c.changed)
            plan.MarkDirty(i);
    }
    w->breakButtonIndex = plan.breakIndex;
    return true;
}

} // namespace

// ---- Interfaces ---------------------------------------------------------------------

DlgStatePlan *DLG_UsablePlan(WinRecord *w)
{
    return UsablePlan(w);
}

void DLG_ReservePart(uint8_t op, uint8_t slot, int bytes)
{
    ReservePart(op, slot, bytes);
}

const CmdEntry *DLG_BoundEntry(const ElementRecord *e)
{
    if (e->commandTable == nullptr || e->commandText == nullptr)
        return nullptr;
    const CmdEntry *entry = CBF_LookupCommandEntry(e->commandTable, e->commandText, 0);
    return entry != nullptr && CBF_Kind(entry) != 0 ? entry : nullptr;
}

void DLG_EncodeElements(WinRecord *w, const ElementRecord *list, uint32_t mask, MenuNode *translate,
                        size_t *stateTotal)
{
    EncodeContext c{.window = w, .slot = uint8_t(w->slot), .fine = (w->createFlags & DLG_WF_FINE_UNITS) != 0,
                    .translate = translate, .stateTotal = 0, .filter = {}};
    DlgWalk walk;
    walk.fine = c.fine;
    DLG_WalkElements(walk, w, 0, 0, list, mask, EncodeOne, &c);
    if (stateTotal != nullptr)
        *stateTotal += c.stateTotal;
}

void DLG_EncodeDialog(WinRecord *w)
{
    MenuNode *translate = nullptr;
    MENU_FindWindowButtons(w, &translate);
    DSP_PutByte(kOpElements);
    DSP_PutByte(uint8_t(w->slot));
    size_t total = 0;
    DLG_EncodeElements(w, w->elements, w->elementMask, translate, &total);
    DSP_PutByte(kPartEnd);

    const size_t needed = total + 1;
    if (w->dlgStateCurrent.size() < needed || w->dlgStateSent.size() < needed) {
        w->dlgStateCurrent.clear();
        w->dlgStateSent.clear();
        w->dlgStateCurrent.shrink_to_fit();
        w->dlgStateSent.shrink_to_fit();
        w->dlgStateCurrent.resize(total + kBufferSpare);
        w->dlgStateSent.resize(total + kBufferSpare);
    }
    std::fill(w->dlgStateCurrent.begin(), w->dlgStateCurrent.end(), uint8_t(0));
    std::fill(w->dlgStateSent.begin(), w->dlgStateSent.end(), uint8_t(0xFF));
    w->dlgPlan.reset();
    std::fill(w->shadow.begin(), w->shadow.end(), 0xFFFFFFFFu);
    std::fill(w->rowWordsSent.begin(), w->rowWordsSent.end(), 0xFFFFFFFFu);
}

uint8_t *DLG_CollectElementState(WinRecord *w, const ElementRecord *list, uint32_t mask, uint8_t *buffer,
                                 uint8_t *limit)
{
    if (buffer == nullptr || limit <= buffer)
        return buffer;
    // A whole collection into a window's own stream makes its plan anew.
    DlgStatePlan *plan = nullptr;
    if (w != nullptr && !w->dlgStateCurrent.empty() && buffer == w->dlgStateCurrent.data()) {
        if (w->dlgPlan == nullptr)
            w->dlgPlan = std::make_shared<DlgStatePlan>();
        plan = w->dlgPlan.get();
        plan->entries.clear();
        plan->ClearDirty();
        plan->sent = nullptr;
        plan->complete = false;
        plan->list = list;
        plan->mask = mask;
        plan->version = Version();
        plan->current = buffer;
        plan->currentSize = w->dlgStateCurrent.size();
        if (list != w->elements || mask != w->elementMask || limit != buffer + plan->currentSize)
            plan = nullptr;
    }
    CollectContext c{.window = w, .at = buffer, .limit = limit - 1, .index = 0, .overflow = false,
                     .breakIndex = DLG_NO_BREAK_BUTTON, .filter = {}, .plan = plan};
    DlgWalk walk;
    walk.fine = w != nullptr && (w->createFlags & DLG_WF_FINE_UNITS) != 0;
    DLG_WalkElements(walk, w, 0, 0, list, mask, CollectOne, &c);
    *c.at = 0;
    if (c.overflow)
        MSG_ShowWarning("#win_dlgovf");
    if (w != nullptr)
        w->breakButtonIndex = uint16_t(c.breakIndex);
    if (plan != nullptr) {
        plan->breakIndex = uint16_t(c.breakIndex);
        plan->complete = !c.overflow;
    }
    return c.at;
}

void DLG_InvalidateElementState(WinRecord *w, int elementId)
{
    if (w->dlgPlan != nullptr)
        w->dlgPlan->sent = nullptr;   // the next diff compares everything
    uint8_t *p = w->dlgStateSent.data();
    size_t n = w->dlgStateSent.size();
    while (n > 0 && *p != 0) {
        const size_t size = RecordSize(p, n);
        if (size == 0)
            return;
        if (U16At(p + 1) == elementId)
            p[3] = kOptionsState;
        p += size;
        n -= size;
    }
}


int DLG_UpdateWindow(WinRecord *w)
{
    if (w->elements == nullptr)
        return 1;
    if (w->elementsChanged) {
        w->elementsChanged = false;
        WIN_SetHostElements(w, w->elements, w->elementMask);
    }
    if (w->elementsToSend) {
        if (MAIN_ScreenUpdateMode == WIN_UPDATE_AFTER_INPUT)
            return WIN_DRAW_INCOMPLETE;
        w->elementsToSend = false;
        DSP_SendDialog(w);
    }
    if (!w->dlgStateCurrent.empty()) {
        DlgStatePlan *plan = UsablePlan(w);
        if (plan != nullptr && CollectAlongPlan(w, *plan)) {
            ++DLG_UpdateCounts.plannedCollects;
            return 1;
        }
        ++DLG_UpdateCounts.wholeCollects;
        uint8_t *buffer = w->dlgStateCurrent.data();
        DLG_CollectElementState(w, w->elements, w->elementMask, buffer, buffer + w->dlgStateCurrent.size());
    }
    return 1;
}
