// Channel names: NAME.SET gives channels user names (and lines their
// polarity), NAME.RESET takes them back, NAME.POLARITY decides whether a
// trailing '+' or '-' of a name is its polarity or part of it; STOre's
// NAME item, the channel lookup of the pattern compiler and the timing
// window's column headers.
//
// A user name lives in the long-name slot of the channel's compiled entry
// (9 characters at most), so every item table finds the channel by it. A
// name longer than its slot is refused, never cut.
#include "instruments/analyzer/tim.h"
#include "instruments/analyzer/tim_internal.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/store.h"

namespace {

std::string Upper(std::string s)
{
    // The cast to unsigned char keeps toupper defined for bytes above 0x7F, which are negative
    // where char is signed.
    for (char &c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string DefaultName(const TimChannelRef &ch)
{
    return ch.entry->shortName ? ch.entry->shortName : "";
}

// An empty result means the channel has no user name; SetUserName stores that state as a null long
// name.
std::string UserName(const TimChannelRef &ch)
{
    return ch.entry->longName ? ch.entry->longName : "";
}

// The display: the name centred in 9 blanks, left-biased.
void SetDisplay(const TimChannelRef &ch, const std::string &name)
{
    std::string d(9, ' ');
    // CLK gets (9 - 3) / 2 = 3 blanks on each side; DATA gets 2 in front and 3 behind. A name of
    // nine characters or more starts at column 0 and shows its first nine.
    size_t lead = name.size() < 9 ? (9 - name.size()) / 2 : 0;
    d.replace(lead, std::min<size_t>(name.size(), 9), name.substr(0, 9));
    std::snprintf(ch.display, 12, "%s", d.c_str());
}

void SetUserName(const TimChannelRef &ch, const std::string &name)
{
    // An empty name and the channel's own default name both mean "no user name", so resetting and
    // naming a channel back end in the same state.
    if (name.empty() || name == DefaultName(ch)) {
        ch.userSlot[0] = '\0';
        ch.entry->longName = nullptr;
        SetDisplay(ch, DefaultName(ch));
    } else {
        // The entry holds only a pointer, so the text is copied into the channel's own slot.
        // NameSet has checked the length before; snprintf would silently cut a longer name.
        std::snprintf(ch.userSlot, TIM_USER_NAME_MAX + 1, "%s", name.c_str());
        ch.entry->longName = ch.userSlot;
        SetDisplay(ch, name);
    }
}

// Returns the index of the channel, or -1. The comparison is exact, so callers pass upper case.
// The default names of all channels are tried before the first user name, so a user name cannot
// hide a default one.
int Find(const std::vector<TimChannelRef> &channels, const std::string &upper)
{
    for (size_t i = 0; i < channels.size(); ++i)
        if (DefaultName(channels[i]) == upper)
            return int(i);
    // The emptiness test keeps an empty search string from matching a channel without a user name.
    for (size_t i = 0; i < channels.size(); ++i)
        if (!UserName(channels[i]).empty() && UserName(channels[i]) == upper)
            return int(i);
    return -1;
}

char Peek()
{
    return CBF_Line()[CBF_Cursor()];
}

bool AtEnd()
{
    char c = Peek();
    return c == '\0' || c == '\n';
}

// One blank-delimited token.
std::string Token()
{
    const char *line = CBF_Line();
    int at = CBF_Cursor();
    std::string t;
    // Stops on the delimiter without consuming it. At the end of the line the token is empty and
    // the cursor stays, which NameSet uses to notice a missing name.
    while (line[at] != '\0' && line[at] != ' ' && line[at] != '\n' && line[at] != '\t')
        t += line[at++];
    CBF_SetCursor(at);
    return t;
}

// Moves the cursor first so that the error is reported at the offending column. Callers rely on it
// not returning: NameSet uses the channel as an index right after the check for a negative one.
[[noreturn]] void RaiseAt(int column, const char *key)
{
    CBF_SetCursor(column);
    CBF_RaiseError(key);
}

constexpr int kMaxPairs = 8;

// One parsed channel and name. The channel is an index into the list NameSet fetched; the columns
// are kept because the second pass raises its errors after the cursor has moved on.
struct Pair {
    int channel;
    std::string name;
    char keyword; // 0, '+' or '-'
    int channelColumn, nameColumn;
};

// Works in three passes: parse the whole line, check all pairs, then apply them. The parse also
// runs when the command is not being executed, so it must change nothing but the cursor.
void NameSet(uint64_t)
{
    std::vector<TimChannelRef> channels = TIM_Channels();
    std::vector<Pair> pairs;
    for (;;) {
        CBF_SkipBlanks();
        if (AtEnd())
            break;
        int at = CBF_Cursor();
        // Tested after the end of the line, so eight pairs pass and only the start of a ninth
        // raises.
        if (int(pairs.size()) == kMaxPairs)
            RaiseAt(at, "##cbf_nomorearg");
        int channel = Find(channels, Upper(Token()));
        if (channel < 0)
            RaiseAt(at, "##TA_unknownname");
        CBF_SkipBlanks();
        int nameAt = CBF_Cursor();
        std::string name = Token();
        // Refusing a leading sign also ensures that a name is not empty once its trailing sign is
        // taken off below.
        if (name.empty() || name[0] == '+' || name[0] == '-')
            RaiseAt(nameAt, "##TA_name_expected");
        // A trailing sign that will be read as polarity does not count towards the length:
        // ABCDEFGHI- counts as nine characters.
        size_t length = name.size();
        if (!TIM_Ctl.namePolarity && (name.back() == '+' || name.back() == '-'))
            --length;
        if (length > TIM_USER_NAME_MAX)
            RaiseAt(nameAt, "##TA_string_wrong");
        char keyword = 0;
        CBF_SkipBlanks();
        const char *rest = CBF_Line() + CBF_Cursor();
        // A sign is the polarity keyword only when it stands alone and the channel is a line.
        // Otherwise it stays unread, and the next round takes it as a channel name.
        if (channels[size_t(channel)].line && (rest[0] == '+' || rest[0] == '-') &&
            (rest[1] == '\0' || rest[1] == ' ' || rest[1] == '\n')) {
            keyword = rest[0];
            CBF_SetCursor(CBF_Cursor() + 1);
        }
        pairs.push_back({channel, name, keyword, at, nameAt});
    }
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Checked in order against the names as the earlier pairs leave them;
    // nothing changes unless every pair is sound.
    std::vector<std::string> users(channels.size());
    // Working copy of the user names. If P1 is called CLK, "P1 DAT P2 CLK" passes because P1 has
    // given the name up by then; "P2 CLK P1 DAT" raises the duplicate error.
    for (size_t i = 0; i < channels.size(); ++i)
        users[i] = UserName(channels[i]);
    std::vector<char> polarity(pairs.size(), 0);
    for (size_t k = 0; k < pairs.size(); ++k) {
        Pair &p = pairs[k];
        polarity[k] = p.keyword;
        if (!TIM_Ctl.namePolarity && (p.name.back() == '+' || p.name.back() == '-')) {
            // Polarity may be given once, in the name or as the keyword; both together are refused
            // even when they agree.
            if (p.keyword)
                RaiseAt(p.nameColumn, "##TA_2_polarity");
            polarity[k] = p.name.back();
            p.name.pop_back();
        }
        // Stored in upper case because Find compares with upper-case tokens.
        p.name = Upper(p.name);
        // The search starts at the second character, so a leading slash is accepted and a later
        // one refused.
        if (p.name.find('/', 1) != std::string::npos)
            RaiseAt(p.nameColumn, "##TA_string_wrong");
        const std::string own = DefaultName(channels[size_t(p.channel)]);
        for (size_t i = 0; i < channels.size(); ++i) {
            // A channel may always take its own default name or keep the name it has, so neither
            // is compared with the other channels.
            if (int(i) == p.channel || p.name == own || p.name == users[size_t(p.channel)])
                continue;
            if (DefaultName(channels[i]) == p.name) {
                MSG_SetParameter(0, p.name.c_str());
                RaiseAt(p.nameColumn, "##TA_name_false");
            }
            if (users[i] == p.name) {
                MSG_SetParameter(0, p.name.c_str());
                RaiseAt(p.nameColumn, "##TA_name_twice");
            }
        }
        // Mirrors SetUserName, where the default name clears the user name, so later pairs are
        // checked against what will really be stored.
        users[size_t(p.channel)] = p.name == own ? "" : p.name;
    }
    for (size_t k = 0; k < pairs.size(); ++k) {
        const TimChannelRef &ch = channels[size_t(pairs[k].channel)];
        SetUserName(ch, pairs[k].name);
        // Polarity is the line's mask for active high and 0 for active low. A line named without a
        // sign becomes active high, even if it was active low before.
        if (ch.line)
            ch.def->polarity = polarity[k] == '-' ? 0 : ch.def->mask;
    }
    CBF_NoteTablesChanged();
    TIM_Ctl.changed |= TIM_CHANGED_NAMES;
}

void NameReset(uint64_t)
{
    CBF_SkipBlanks();
    std::string channel;
    int at = CBF_Cursor();
    if (!AtEnd()) {
        channel = Upper(Token());
        if (Find(TIM_Channels(), channel) < 0)
            RaiseAt(at, "##TA_unknownname");
    }
    CBF_EndOfCommand();
    // No argument must become a null pointer, which resets all channels; an empty string would be
    // compared as a name and pick the channels without a user name.
    if (CBF_IsExecuting())
        TIM_NameReset(channel.empty() ? nullptr : channel.c_str());
}

// The switch changes how later NAME.SET commands read a trailing sign; names and polarities
// already set stay as they are.
void NamePolarity(uint64_t)
{
    CBF_OnOffCommand(&TIM_Ctl.namePolarity);
    if (CBF_IsExecuting())
        TIM_Ctl.changed |= TIM_CHANGED_NAMES;
}

void NameList(uint64_t)
{
    CBF_RaiseNotImp();
}

constexpr uint32_t kSub = CMD_SUBCOMMAND;

// The empty last entry ends the table, since TIM_NameTable hands out the pointer without a count.
CmdEntry g_name[] = {
    {.kindFlags = CMD_OK, .shortName = "_ok_", .display = "  [ok]   ", .helpKey = "@(=)_cbf_entryok"},
    {.kindFlags = kSub, .shortName = "L", .longName = "LIST", .display = "  List   ", .handler = NameList, .helpKey = "@(=)t:name.l"},
    {.kindFlags = kSub, .shortName = "S", .longName = "SET", .display = "   Set   ", .handler = NameSet, .helpKey = "@(=)t:name.s"},
    {.kindFlags = kSub, .shortName = "P", .longName = "POLARITY", .display = "Polarity ", .handler = NamePolarity, .helpKey = "@(=)t:name.p"},
    {.kindFlags = kSub, .shortName = "RES", .longName = "RESET", .display = "  RESet  ", .handler = NameReset, .helpKey = "@(=)t:name.res"},
    {},
};

} // namespace

CmdEntry *TIM_NameTable()
{
    return g_name;
}

// Null resets all channels. A given name must be in upper case, as it is compared exactly with
// both the default and the user name.
void TIM_NameReset(const char *channel)
{
    std::vector<TimChannelRef> channels = TIM_Channels();
    for (const TimChannelRef &ch : channels) {
        if (channel != nullptr && DefaultName(ch) != channel && UserName(ch) != channel)
            continue;
        SetUserName(ch, "");
        ch.def->polarity = uint8_t(ch.def->defaultPolarity);
    }
    CBF_NoteTablesChanged();
    TIM_Ctl.changed |= TIM_CHANGED_NAMES;
}

// The result is empty both for a channel without a user name and for an unknown default name.
std::string TIM_ChannelUserName(const char *defaultName)
{
    for (const TimChannelRef &ch : TIM_Channels())
        if (DefaultName(ch) == defaultName)
            return UserName(ch);
    return "";
}

// False also covers unknown names and channels that are not lines.
bool TIM_ChannelActiveLow(const char *defaultName)
{
    for (const TimChannelRef &ch : TIM_Channels())
        if (DefaultName(ch) == defaultName)
            return ch.line && ch.def->polarity == 0;
    return false;
}

uint32_t TIM_ChannelNumber(const char *name)
{
    std::vector<TimChannelRef> channels = TIM_Channels();
    int i = Find(channels, Upper(name ? name : ""));
    if (i < 0)
        return 0xFFFFFFFF;
    const TimListItem &d = *channels[size_t(i)].def;
    // The channel bytes start at index 12. A line with byte index 13 and mask 0x04 gives 0x0401,
    // the byte number below and the mask above; a whole byte gives just 1.
    uint32_t byte = uint32_t(d.byteIndex) - 12;
    return channels[size_t(i)].line ? byte | uint32_t(d.mask) << 8 : byte;
}

void TIM_StoreNames()
{
    // The reset comes first so that running the stored commands also removes names set in the
    // meantime.
    STORE_WriteLine("NAME.RESET");
    for (const TimChannelRef &ch : TIM_Channels()) {
        std::string user = UserName(ch);
        if (user.empty())
            continue;
        bool low = ch.line && ch.def->polarity == 0;
        // One command per channel stays clear of NameSet's limit of eight pairs. Active high needs
        // no sign, since it is what a line gets when none is given.
        STORE_Printf("NAME.SET %s %s%s", DefaultName(ch).c_str(), user.c_str(), low ? " -" : "");
    }
    STORE_WriteEmptyLine();
}
