// The pattern program compiler of both copies: the statements, their
// checks, the delay chunks, repeats and the entry layouts. A program text
// is read line by line as the parser's line; the statements of a line
// (separated by ",") make one step, DELAY and the repeats act at once. The
// compiler writes into the program it is given, never into a copy's memory:
// the caller takes the result only when the whole text compiled.
#include "instruments/pattern/pat.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/values/par.h"
#include "core/windows/win.h"
#include "instruments/analyzer/tim.h"
#include "instruments/stimulus/stg.h"

namespace {

// ---- The copies' channel readers, entry writers and chunks --------------------

constexpr size_t kWordField = 16; // a channel word and its terminator

char Peek()
{
    return CBF_Line()[CBF_Cursor()];
}

// A ';' is not an end here; CompileLine tests for it itself, where a statement would begin.
bool AtStatementEnd(char c)
{
    return c == '\0' || c == '\n' || c == ',';
}

// The channel word at the cursor up to one of the ends; false when the text
// ends first (end, line feed or ','), with the cursor left there.
bool ReadWord(char *word, bool lineFeedEnds, bool *tooLong, char *terminator)
{
    const char *line = CBF_Line();
    int at = CBF_Cursor();
    size_t n = 0;
    *tooLong = false;
    while (true) {
        char c = line[at];
        // The separators are tested before the statement ends, so with lineFeedEnds set a line
        // feed completes the word instead of making the read fail.
        if (c == ':' || STR_IsBlank(c) || (lineFeedEnds && c == '\n'))
            break;
        // The cursor has not moved on this path, since CBF_SetCursor is reached only after a
        // separator; the caller can read the same text again as a value.
        if (AtStatementEnd(c))
            return false;
        // Keeps at most 15 characters. The rest are still scanned, so the cursor ends behind the
        // whole word, and tooLong stops the cut word from matching a shorter name.
        if (n + 1 < kWordField)
            word[n++] = STR_UpperChar(c);
        else
            *tooLong = true;
        ++at;
    }
    word[n] = '\0';
    *terminator = line[at];
    CBF_SetCursor(at);
    return true;
}

// Skips the separator after a channel word: blanks and one ':'.
void SkipSeparator()
{
    CBF_SkipBlanks();
    if (Peek() == ':')
        CBF_SetCursor(CBF_Cursor() + 1);
    CBF_SkipBlanks();
}

// The word of a channel reference after blanks; false at the statement's
// end, where there is none.
struct ChannelWord {
    int start = 0;       // where the word begins
    bool found = false;  // a word ended by its separator before the statement's end
    bool tooLong = false;
    char word[kWordField] = {};
};

// Two results are kept apart: a false return means nothing was left to read, while true with found
// unset means a word ran into the statement's end without a separator. The analyzer reader raises
// an error for the second case, the stimulus reader takes it as a bare value.
bool ReadChannelWord(bool lineFeedEnds, ChannelWord *w)
{
    CBF_SkipBlanks();
    if (AtStatementEnd(Peek()))
        return false;
    w->start = CBF_Cursor();
    char terminator = 0;
    w->found = ReadWord(w->word, lineFeedEnds, &w->tooLong, &terminator);
    return true;
}

// Moves the cursor back to the word first, so the error points at the channel name and not behind
// it.
[[noreturn]] void NoSuchChannel(int start)
{
    CBF_SetCursor(start);
    CBF_RaiseError("##pat_nosuchch");
}

// Channel numbers looked up during one compile (names do not change
// meanwhile; the lookup walks every channel).
struct ChannelCache {
    char word[kWordField];
    uint32_t number;
};
// Emptied by Begin, so no number outlives the compile or check that looked it up. Failed lookups
// are remembered too, as 0xFFFFFFFF.
std::vector<ChannelCache> g_channelCache;

uint32_t ChannelNumber(const char *word)
{
    for (const ChannelCache &c : g_channelCache)
        if (std::strcmp(c.word, word) == 0)
            return c.number;
    const uint32_t number = TIM_ChannelNumber(word);
    // Past 64 names the lookup still works, it is just repeated each time.
    if (g_channelCache.size() < 64) {
        ChannelCache c{};
        std::snprintf(c.word, sizeof c.word, "%s", word);
        c.number = number;
        g_channelCache.push_back(c);
    }
    return number;
}

// The channel number carries a byte index in bits 0 to 7 and a bit mask in bits 8 to 15; only
// indices 2 and 3 are accepted, which land at bits 0 and 8 of the pattern word. Number 0x1003
// gives byte 15 and a start shift of 8; mask 0x10 moves down four places, so shift is 12, width 1
// and pod 8.
bool ReadAnalyzerChannel(int *shift, uint64_t *width, uint8_t *pod, bool *whole)
{
    *whole = false;
    ChannelWord w;
    if (!ReadChannelWord(false, &w))
        return false;
    if (!w.found)
        CBF_RaiseError("##pat_chsyerr");
    uint32_t number = w.tooLong ? 0xFFFFFFFF : ChannelNumber(w.word);
    const uint32_t byte = (number & 0xFF) + 12;
    if (number == 0xFFFFFFFF || (byte != 14 && byte != 15))
        NoSuchChannel(w.start);
    uint64_t mask = (number >> 8) & 0xFF;
    int s = int(byte - 12) * 8 - 16;
    // A zero mask stands for the whole byte. It must skip the loop, which would never find a set
    // bit.
    if (mask != 0) {
        while ((mask & 1) == 0) {
            mask >>= 1;
            ++s;
        }
    }
    *shift = s;
    *width = mask != 0 ? mask : 0xFF;
    *pod = uint8_t(1u << (byte - 12));
    SkipSeparator();
    return true;
}

// Turns the pin index into a field of the 64-bit word by the group it falls in: one bit, 8, 16, 32
// or all 64. Index STG_PIN_PAIRS + 1, for example, gives shift 16 and width 0xFFFF. The group
// limits must rise in the order tested here.
bool ReadStimulusChannel(int *shift, uint64_t *width, uint8_t *pod, bool *whole)
{
    *whole = false;
    *pod = 0;
    ChannelWord w;
    if (!ReadChannelWord(true, &w))
        return false;
    if (!w.found) {
        // A value without a channel name and separator: the whole word.
        CBF_SetCursor(w.start);
        *shift = 0;
        *width = ~uint64_t(0);
        *whole = true;
        return true;
    }
    const int pin = w.tooLong ? -1 : STG_FindPin(w.word);
    if (pin < 0 || pin > STG_PIN_ALL)
        NoSuchChannel(w.start);
    if (pin < STG_PIN_PORTS) {
        *shift = pin;
        *width = 1;
    } else if (pin < STG_PIN_PAIRS) {
        *shift = 8 * (pin - STG_PIN_PORTS);
        *width = 0xFF;
    } else if (pin < STG_PIN_QUADS) {
        *shift = 16 * (pin - STG_PIN_PAIRS);
        *width = 0xFFFF;
    } else if (pin < STG_PIN_ALL) {
        *shift = 32 * (pin - STG_PIN_QUADS);
        *width = 0xFFFFFFFF;
    } else {
        *shift = 0;
        *width = ~uint64_t(0);
    }
    SkipSeparator();
    return true;
}

// Writes the low byte first whatever the host's byte order; bytes may be at most 8, or the shift
// would leave the 64-bit range.
void PutLe(uint8_t *p, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Only the low 16 bits of the word and of the code are stored. The code fits because EmitDelay
// asks for chunks of at least one step, which keeps PAT_AnalyzerChunk's result below 0x10000.
void WriteAnalyzerEntry(const PatEntry &e, uint8_t *out)
{
    std::memset(out, 0, PAT_ANALYZER_ENTRY);
    PutLe(out, e.time, 8);
    PutLe(out + 10, e.code, 2);
    out[13] = uint8_t(e.flags);
    PutLe(out + 14, e.word, 2);
}

// The fields do not adjoin; the memset is what gives the gaps between them a defined zero.
void WriteStimulusEntry(const PatEntry &e, uint8_t *out)
{
    std::memset(out, 0, PAT_STIMULUS_ENTRY);
    PutLe(out, e.word, 8);
    PutLe(out + 8, e.code, 4);
    PutLe(out + 16, e.flags & 0xFF, 4);
    PutLe(out + 24, e.time, 8);
}

} // namespace

// Returns the largest chunk that fits into n, and the caller asks again for the rest. Below 0x8000
// steps the code is the distance to 0x10000, so these codes stay above 0x8000 and cannot collide
// with those of the large chunks. A delay of 0x30005 steps becomes 0x20000 (code 0x7000), 0x10000
// (0x7800) and 5 (0xFFFB).
PatChunk PAT_AnalyzerChunk(int64_t n)
{
    if (n >= 0x100000)
        return {0x100000, 0x0000};
    if (n >= 0x80000)
        return {0x80000, 0x4000};
    if (n >= 0x40000)
        return {0x40000, 0x6000};
    if (n >= 0x20000)
        return {0x20000, 0x7000};
    if (n >= 0x10000)
        return {0x10000, 0x7800};
    if (n >= 0x8000)
        return {0x8000, 0x8000};
    return {n, uint32_t(0x10000 - n)};
}

// Same contract as PAT_AnalyzerChunk, with two scales: multiples of 0x10000 steps use codes 1 to
// 255, short chunks count up to 0x1000000. 200000 steps give k = 3, so 196608 steps with code 253,
// then 3392 steps with code 0xFFF2C0.
PatChunk PAT_StimulusChunk(int64_t n)
{
    if (n >= 0x1000000)
        return {0x1000000, 0};
    if (n >= 0x10001) {
        const int64_t k = n >> 16;
        return {k * 0x10000, uint32_t(256 - k)};
    }
    if (n <= 32768)
        return {n, uint32_t(0x1000000 - n)};
    // Reached for 32769 to 65536 steps: half the short range is taken now and the remainder, at
    // most 32768, fits the next chunk.
    return {32768, 0xFF8000};
}

// Indexed by the copy number, so the order of the two entries matters. A delayTicksPerStep of 0
// makes ReadDelay divide by the program's own time scale, and delayOffset is the number of steps
// EmitDelay takes off before it cuts chunks.
const PatCopy PAT_Copies[2] = {
    {.name = "analyzer", .capacity = PAT_ANALYZER_CAPACITY, .entrySize = PAT_ANALYZER_ENTRY, .stimulus = false,
     .resetTimescale = PAT_ANALYZER_TIMESCALE, .delayTicksPerStep = CONV_TICKS_PER_US, .delayMin = 0,
     .delayMax = 0xFFFFFFFF, .delayOffset = 0, .chunk = PAT_AnalyzerChunk, .readChannel = ReadAnalyzerChannel,
     .writeEntry = WriteAnalyzerEntry},
    {.name = "stimulus", .capacity = PAT_STIMULUS_CAPACITY, .entrySize = PAT_STIMULUS_ENTRY, .stimulus = true,
     .resetTimescale = PAT_STIMULUS_TIMESCALE, .delayTicksPerStep = 0, .delayMin = 0, .delayMax = 0x7FFFFFF,
     .delayOffset = 1, .chunk = PAT_StimulusChunk, .readChannel = ReadStimulusChannel,
     .writeEntry = WriteStimulusEntry},
};

namespace {

// ---- Compiler state ----------------------------------------------------------------

struct Level {
    // The total number of runs, or 0 for a level opened by "(", which Replicate leaves alone until
    // its ")" removes it.
    uint32_t count = 0;
    // Index of the first entry that belongs to the block.
    size_t start = 0;
};

// The whole state of one compile or check. There is a single instance, reset by Begin, so two runs
// cannot be interleaved.
struct Compiler {
    const PatCopy *copy = &PAT_Copies[0];
    bool compiling = false;
    PatProgram *program = nullptr;
    int64_t timescale = PAT_ANALYZER_TIMESCALE;
    // The time the next entry will get.
    uint64_t time = 0;
    // Carried from step to step: a SET changes only the bits of the channels it names.
    uint64_t word = 0;
    // Flags collected for the step in progress. Nonzero means a step is pending, which CompileLine
    // emits when no ',' follows.
    uint32_t stepFlags = 0;
    uint32_t defaultFlags = 0;
    int64_t defaultDelay = 0;
    // Code of the latest delay chunk; ordinary steps repeat it in their entries.
    uint32_t lastCode = 0;
    int busMarker = 0; // 1 BUS C/D, 2 COMA/COMB
    bool inDefault = false;
    bool stopSeen = false;
    uint8_t busUse = 0;
    // Element 0 is unused, because PushLevel raises the depth before it writes.
    Level levels[PAT_REPEAT_LEVELS];
    int depth = 0;
    // Cursor of the current statement's first character, where RaiseAtStatement points.
    int statementStart = 0;
    // DEFAULT's collection.
    uint32_t defaultGiven = 0;
    int64_t defaultValue = 0;
};

Compiler g_pc;
// Kept outside g_pc and left alone by Begin, so checking a single line does not lose the error
// line of the last compile.
int g_errorLine = 0;
int g_line = 0;

[[noreturn]] void RaiseAtStatement(const char *key)
{
    CBF_SetCursor(g_pc.statementStart);
    CBF_RaiseError(key);
}

std::vector<PatEntry> &Entries()
{
    return g_pc.program->entries;
}

// The statement's end: end of line, line feed or ','.
void StatementEnd()
{
    CBF_SkipBlanks();
    if (!AtStatementEnd(Peek()))
        CBF_RaiseError("##cbf_nomorearg");
}

// Checks the capacity before adding, so the entry list never grows beyond what the copy can hold.
void Append(const PatEntry &e)
{
    if (Entries().size() >= size_t(g_pc.copy->capacity))
        RaiseAtStatement("##pat_bufovfl");
    Entries().push_back(e);
}

uint32_t WithDefaults(uint32_t flags)
{
    if (g_pc.defaultFlags & 0xF7)
        flags |= g_pc.defaultFlags;
    return flags;
}

// The entry takes the current time before the time moves on by one step. Clearing stepFlags
// afterwards keeps the same step from being emitted twice; the word stays for the next step.
void EmitStep()
{
    PatEntry e;
    e.time = g_pc.time;
    e.code = g_pc.lastCode;
    e.flags = WithDefaults(g_pc.stepFlags) & 0xFF;
    e.word = g_pc.word;
    Append(e);
    g_pc.time += uint64_t(g_pc.timescale);
    g_pc.stepFlags = 0;
}

void EmitDelay(int64_t steps)
{
    int64_t n = steps - g_pc.copy->delayOffset;
    // Nothing to emit: the delay is done. (The stimulus copy's DELAY 0
    // leaves out one step more than there is; it is no step either.)
    if (n == 0 || (n < 0 && steps >= 0)) {
        // With the delay flags gone, CompileLine makes no step for the delay alone, but other
        // pending flags, such as a WAIT before it, still produce one.
        g_pc.stepFlags &= ~uint32_t(PAT_F_DELAYED | PAT_F_DELAY);
        return;
    }
    bool first = true;
    while (n > 0) {
        const PatChunk c = g_pc.copy->chunk(n);
        PatEntry e;
        e.time = g_pc.time;
        e.code = c.code;
        // The flags collected so far, such as WAIT, go onto the first chunk only; the following
        // chunks carry just the delay flag and the defaults.
        e.flags = WithDefaults(first ? (g_pc.stepFlags | PAT_F_DELAY) : uint32_t(PAT_F_DELAY)) & 0xFF;
        e.word = g_pc.word;
        Append(e);
        // Time advances by the steps of this chunk, so the entries of a long delay follow each
        // other without a gap: 0x18000 analyzer steps give one entry at t and one at t + 0x10000
        // time scales.
        g_pc.time += uint64_t(c.steps) * uint64_t(g_pc.timescale);
        g_pc.lastCode = c.code;
        if (first)
            g_pc.stepFlags = 0;
        first = false;
        n -= c.steps;
    }
}

void EmitDefaultDelay()
{
    if (g_pc.defaultFlags & PAT_F_DELAYED)
        EmitDelay(g_pc.defaultDelay);
}

// ---- Statements --------------------------------------------------------------------

void SetOrStandby(bool standby)
{
    // Only SET takes strings, because each character makes a step of its own and STANDBY makes
    // none.
    const uint32_t mask = PAR_INTEGER | PAR_HEX | PAR_BINARY | PAR_ASCII | PAR_BITMASK | PAR_BOOLEAN |
                          (standby ? 0u : PAR_STRING);
    int shift = 0;
    uint64_t width = 0;
    uint8_t pod = 0;
    bool whole = false;
    bool any = false;
    // Each pass handles one channel and its value, until the reader finds the statement's end. All
    // channels of the statement change the same word, so later ones win where fields overlap.
    while (g_pc.copy->readChannel(&shift, &width, &pod, &whole)) {
        any = true;
        g_pc.busUse |= pod;
        const uint32_t type = CBF_ParseValue(mask | CBF_VAL_NOCONSUME | (g_pc.compiling ? CBF_VAL_QUIET : 0u));
        // The bits this channel covers in the word. Shifting a 64-bit value by 64 or more is
        // undefined in C++, hence the guard here and below.
        const uint64_t bits = shift >= 64 ? 0 : width << shift;
        if (type == PAR_STRING) {
            if (!g_pc.compiling)
                continue;
            const char *s = PAR_Result.value.s;
            const size_t length = STR_LengthBounded(s, PAR_STRING_MAX);
            const std::string chars(s, length);
            for (unsigned char ch : chars) {
                // The character's byte, 0 to 255: never sign-extended.
                const uint64_t value = g_pc.copy->stimulus ? uint64_t(ch) : (uint64_t(ch) & width) << shift;
                // The stimulus copy replaces the whole word by the character, whatever channel was
                // named; the analyzer copy changes just the named channel's bits.
                g_pc.word = g_pc.copy->stimulus ? value : ((g_pc.word & ~bits) | (value & bits));
                g_pc.stepFlags |= PAT_F_SET;
                // Must be read before EmitStep, which clears stepFlags.
                const bool hadDelay = g_pc.stepFlags & PAT_F_DELAYED;
                EmitStep();
                if (!hadDelay)
                    EmitDefaultDelay();
            }
            // A string has to be the statement's last value. Its steps are already emitted, one
            // per character, and left no flags pending, so CompileLine does not add another.
            StatementEnd();
            return;
        }
        uint64_t value = 0, dontCare = 0;
        if (type == PAR_BITMASK) {
            value = PAR_Result.value.bitmask.value_bits;
            // Don't-care bits keep their earlier level on the stimulus copy. On the analyzer copy
            // dontCare stays 0 and the value bits are written as they are.
            if (g_pc.copy->stimulus)
                dontCare = PAR_Result.value.bitmask.mask_bits;
        } else {
            value = uint64_t(PAR_Result.value.i);
        }
        // Example for shift 8, width 0xFF, value 0xA0 and don't-care 0x0F: bits is 0xFF00, changed
        // is 0xF000, and a word of 0x1234 becomes 0xA234. A value wider than the channel is cut by
        // width before it is placed.
        const uint64_t changed = bits & ~(shift >= 64 ? 0 : dontCare << shift);
        const uint64_t placed = shift >= 64 ? 0 : (value & width) << shift;
        uint64_t word = (g_pc.word & ~changed) | (placed & changed);
        if (!g_pc.copy->stimulus)
            word &= 0xFFFFFFFF;
        g_pc.word = word;
        (void)whole;
    }
    // A SET without channels is accepted on the stimulus copy, where it makes a step that repeats
    // the current word.
    if (!any && !g_pc.copy->stimulus)
        CBF_RaiseError("##pat_chsyerr");
    StatementEnd();
    if (!g_pc.compiling)
        return;
    // STANDBY sets no flag and so makes no step, but the channels it named have changed g_pc.word
    // as well, and the following steps carry them.
    if (standby)
        g_pc.program->standby = g_pc.copy->stimulus ? g_pc.word : (g_pc.word & 0xFFFF);
    else
        g_pc.stepFlags |= PAT_F_SET;
}

void SetStatement(uint64_t)
{
    SetOrStandby(false);
}

void StandbyStatement(uint64_t)
{
    SetOrStandby(true);
}

// WAIT, STOP, RESTART, BUS x, COMA, COMB: the flag; bus 1 BUS C/D, 2 COMA/B.
void FlagStatement(uint32_t flag, int busKind)
{
    // The end of the statement is tested before the mode, so a line check reports surplus
    // arguments too.
    StatementEnd();
    if (!g_pc.compiling)
        return;
    // Flags must come before SET within a step: "W, S ..." is accepted, "S ..., W" raises the
    // error.
    if (g_pc.stepFlags & PAT_F_SET)
        RaiseAtStatement("##pat_overwrite");
    // COMA and COMB use the same flag bits as BUS C and BUS D, so a program has to keep to one of
    // the two meanings. The marker lasts for the whole compile, and flags given in DEFAULT count
    // as well.
    if (busKind != 0) {
        if (g_pc.busMarker != 0 && g_pc.busMarker != busKind)
            RaiseAtStatement("##pat_nocomabus");
        g_pc.busMarker = busKind;
    }
    if (g_pc.inDefault) {
        g_pc.defaultGiven |= flag;
        return;
    }
    g_pc.stepFlags |= flag;
    // Compiling goes on to the end of the current line; CompileLine's result then stops RunLines.
    if (flag & (PAT_F_STOP | PAT_F_RESTART))
        g_pc.stopSeen = true;
}

void WaitStatement(uint64_t)
{
    FlagStatement(PAT_F_WAIT, 0);
}

void StopStatement(uint64_t)
{
    FlagStatement(PAT_F_STOP, 0);
}

void RestartStatement(uint64_t)
{
    FlagStatement(PAT_F_RESTART, 0);
}

void ComStatement(uint64_t flag)
{
    FlagStatement(uint32_t(flag), 2);
}

void BusStatement(uint64_t);

// Returns the delay in steps. The cursor goes back to the value before the range checks, so their
// errors point at it, and behind it once they have passed.
int64_t ReadDelay()
{
    CBF_SkipBlanks();
    const int start = CBF_Cursor();
    const uint32_t type = CBF_ParseValue(PAR_INTEGER | PAR_HEX | PAR_BINARY | PAR_TIME | CBF_VAL_NOCONSUME);
    const int end = CBF_Cursor();
    int64_t steps = 0;
    CBF_SetCursor(start);
    if (type == PAR_TIME) {
        const int64_t ticks = PAR_Result.value.t.time;
        // Begin makes sure the time scale is above 0, so the division is defined. It rounds down:
        // on the stimulus copy 35 ticks at a time scale of 10 are 3 steps, and a time below one
        // step is 0.
        const int64_t per = g_pc.copy->delayTicksPerStep != 0 ? g_pc.copy->delayTicksPerStep : g_pc.timescale;
        if (ticks < 0)
            g_pc.copy->stimulus ? CBF_RaiseValTooSmall() : CBF_RaiseValTooLarge();
        steps = ticks / per;
    } else {
        steps = PAR_Result.value.i;
        if (steps < 0)
            g_pc.copy->stimulus ? CBF_RaiseValTooSmall() : CBF_RaiseValTooLarge();
    }
    if (steps < g_pc.copy->delayMin)
        CBF_RaiseValTooSmall();
    if (steps > g_pc.copy->delayMax)
        CBF_RaiseValTooLarge();
    CBF_SetCursor(end);
    return steps;
}

void DelayStatement(uint64_t)
{
    const int64_t steps = ReadDelay();
    StatementEnd();
    // Inside DEFAULT the delay is only recorded; DefaultStatement takes it over once its whole
    // list has been read.
    if (g_pc.inDefault) {
        g_pc.defaultGiven |= PAT_F_DELAYED;
        g_pc.defaultValue = steps;
        return;
    }
    if (!g_pc.compiling)
        return;
    g_pc.stepFlags |= PAT_F_DELAYED;
    // A step that already has its SET cannot take a delay, since the delay entries are written at
    // once and would come before the pending step.
    if (g_pc.stepFlags & PAT_F_SET)
        RaiseAtStatement("##pat_overwrite");
    EmitDelay(steps);
}

void NoneStatement(uint64_t)
{
    StatementEnd();
}

// A pending step is refused because it would be emitted only after the level's start was recorded,
// and so would be repeated with the block.
void PushLevel(uint32_t count)
{
    if (g_pc.compiling && g_pc.stepFlags != 0)
        RaiseAtStatement("##pat_overwrite");
    // Keeps the raised depth a valid index into levels.
    if (g_pc.depth >= PAT_REPEAT_LEVELS - 1)
        RaiseAtStatement("##pat_repovfl");
    ++g_pc.depth;
    g_pc.levels[g_pc.depth] = {count, g_pc.compiling ? Entries().size() : 0};
}

// The count is the total number of runs. No statement end is demanded, so "RPT 3 (" works without
// a ','. That pushes two levels: one with the count and one for the bracket.
void RepeatStatement(uint64_t)
{
    CBF_SkipBlanks();
    const int start = CBF_Cursor();
    CBF_ParseValue(PAR_INTEGER | PAR_HEX | PAR_BINARY | CBF_VAL_NOCONSUME);
    const int64_t n = PAR_Result.value.i;
    const int end = CBF_Cursor();
    CBF_SetCursor(start);
    if (n < 1)
        CBF_RaiseValTooSmall();
    if (n > PAT_REPEAT_MAX)
        CBF_RaiseValTooLarge();
    CBF_SetCursor(end);
    PushLevel(uint32_t(n));
}

void OpenStatement(uint64_t)
{
    PushLevel(0);
}

void CloseStatement(uint64_t)
{
    // A line checked alone knows nothing of the blocks around it.
    if (!g_pc.compiling)
        return;
    if (g_pc.depth == 0)
        RaiseAtStatement("##pat_repunfl");
    --g_pc.depth;
}

void DefaultStatement(uint64_t);

// The statement tables: word, long word, handler, argument.
struct Statement {
    const char *shortWord;
    const char *longWord;
    void (*handler)(uint64_t);
    uint64_t arg;
    bool analyzerOnly;
    bool stimulusOnly;
};

// The first entry that matches the word and the copy wins. The analyzer copy writes "BUS A" as two
// words and BusStatement reads the letter; the stimulus copy has the single word BUSA with the
// letter as its argument.
const Statement kStatements[] = {
    {"S", "SET", SetStatement, 0, false, false},
    {"D", "DELAY", DelayStatement, 0, false, false},
    {"W", "WAIT", WaitStatement, 0, false, false},
    {"R", "RESTART", RestartStatement, 0, false, false},
    {"STOP", nullptr, StopStatement, 0, false, false},
    {"BUS", nullptr, BusStatement, 0, true, false},
    {"BUSA", nullptr, BusStatement, 'A', false, true},
    {"CA", "COMA", ComStatement, PAT_F_BUSC, true, false},
    {"CB", "COMB", ComStatement, PAT_F_BUSD, true, false},
    {"STANDBY", nullptr, StandbyStatement, 0, false, false},
    {"DEFAULT", nullptr, DefaultStatement, 0, false, false},
    {"RPT", "REPEAT", RepeatStatement, 0, false, false},
    {"(", nullptr, OpenStatement, 0, false, false},
    {")", nullptr, CloseStatement, 0, false, false},
};

// What DEFAULT accepts. NONE sets nothing, and an empty collection is what switches the defaults
// off.
const Statement kDefaults[] = {
    {"D", "DELAY", DelayStatement, 0, false, false},
    {"W", "WAIT", WaitStatement, 0, false, false},
    {"BUS", nullptr, BusStatement, 0, true, false},
    {"BUSA", nullptr, BusStatement, 'A', false, true},
    {"NONE", nullptr, NoneStatement, 0, false, false},
};

// Reads the statement word: letters, or one bracket.
std::string ReadStatementWord()
{
    CBF_SkipBlanks();
    std::string word;
    const char *line = CBF_Line();
    int at = CBF_Cursor();
    // A bracket is a word by itself, so it needs no blank on either side.
    if (line[at] == '(' || line[at] == ')') {
        word = line[at];
        CBF_SetCursor(at + 1);
        return word;
    }
    // The cast is needed because isalpha is undefined for negative char values.
    while (std::isalpha(static_cast<unsigned char>(line[at])) && word.size() < 16)
        word += STR_UpperChar(line[at++]);
    CBF_SetCursor(at);
    return word;
}

template <size_t N> void Dispatch(const Statement (&table)[N])
{
    const int start = CBF_Cursor();
    const std::string word = ReadStatementWord();
    for (const Statement &s : table) {
        if ((s.analyzerOnly && g_pc.copy->stimulus) || (s.stimulusOnly && !g_pc.copy->stimulus))
            continue;
        if (word == s.shortWord || (s.longWord != nullptr && word == s.longWord)) {
            s.handler(s.arg);
            return;
        }
    }
    // Text that does not begin with a letter or bracket gives an empty word, matches no entry and
    // ends here too, with the cursor back where the statement began.
    CBF_SetCursor(start);
    CBF_RaiseInvComm();
}

void BusStatement(uint64_t letter)
{
    if (letter == 0) {
        CBF_SkipBlanks();
        const std::string word = ReadStatementWord();
        if (word.size() != 1 || word[0] < 'A' || word[0] > 'D')
            CBF_RaiseErrorAtArg("##cbf_needkeyword");
        letter = uint64_t(word[0]);
    }
    const int bus = int(letter - 'A');
    // The letter selects the bit: 'C' gives bus 2, so PAT_F_BUSA shifted by 2, and marks the
    // program as using BUS C/D. A and B pass 0 and do not conflict with COMA or COMB.
    FlagStatement(uint32_t(PAT_F_BUSA) << bus, bus >= 2 ? 1 : 0);
}

void DefaultStatement(uint64_t)
{
    if (g_pc.compiling && g_pc.stepFlags != 0)
        RaiseAtStatement("##pat_overwrite");
    g_pc.inDefault = true;
    g_pc.defaultGiven = 0;
    g_pc.defaultValue = 0;
    CBF_SkipBlanks();
    // Unlike other statements, DEFAULT runs past ',' and takes the rest of the line as its own
    // list.
    while (!AtStatementEnd(Peek()) || Peek() == ',') {
        if (Peek() == ',') {
            CBF_SetCursor(CBF_Cursor() + 1);
            CBF_SkipBlanks();
            if (AtStatementEnd(Peek()) && Peek() != ',')
                break;
            continue;
        }
        // Errors of a listed default point at that entry, not at the word DEFAULT.
        g_pc.statementStart = CBF_Cursor();
        Dispatch(kDefaults);
        CBF_SkipBlanks();
    }
    g_pc.inDefault = false;
    if (!g_pc.compiling)
        return;
    if (g_pc.defaultGiven == 0) {
        g_pc.defaultFlags = 0;
    } else {
        // A new DEFAULT replaces the earlier flags instead of adding to them. An old defaultDelay
        // may stay behind, but without PAT_F_DELAYED EmitDefaultDelay ignores it.
        g_pc.defaultFlags = g_pc.defaultGiven & 0xF7;
        if (g_pc.defaultGiven & PAT_F_DELAYED) {
            g_pc.defaultFlags |= PAT_F_DELAYED;
            g_pc.defaultDelay = g_pc.defaultValue;
        }
    }
    g_pc.stepFlags = 0;
}

// ---- The loop ---------------------------------------------------------------------------

void Replicate()
{
    // Runs the repeats whose block is complete, innermost first. "RPT 2 RPT 3 S ..." makes one
    // entry, then three, and the outer level turns these into six.
    while (g_pc.depth > 0) {
        Level &top = g_pc.levels[g_pc.depth];
        // An open bracket waits for its ")", and a repeat with no entry yet waits for the first
        // one.
        if (top.count == 0 || top.start >= Entries().size())
            return;
        std::vector<PatEntry> &e = Entries();
        const size_t block = e.size() - top.start;
        // Example with time scale 10 and count 3: entries at 10 and 20 leave the time at 30, so
        // duration is 20. The copies land at 30, 40, 50 and 60, and the time moves on to 70.
        const uint64_t duration = g_pc.time - e[top.start].time;
        const uint64_t copies = top.count - 1;
        // Tested for all copies together, before the first is added.
        if (e.size() + block * copies > size_t(g_pc.copy->capacity))
            RaiseAtStatement("##pat_bufovfl");
        // The end is fixed beforehand because push_back makes the list longer while the loop runs.
        const size_t end = e.size();
        for (uint64_t k = 1; k <= copies; ++k)
            for (size_t i = top.start; i < end; ++i) {
                PatEntry c = e[i];
                c.time += duration * k;
                e.push_back(c);
            }
        g_pc.time += duration * copies;
        --g_pc.depth;
    }
}

// One line's statements; false when compiling ends after it.
bool CompileLine()
{
    while (true) {
        CBF_SkipBlanks();
        if (Peek() == ',') {
            CBF_SetCursor(CBF_Cursor() + 1);
            continue;
        }
        const char c = Peek();
        if (c == '\0' || c == '\n' || c == ';') {
            // A ',' before the line's end leaves the step pending: it is
            // the line's step all the same.
            if (g_pc.compiling && g_pc.stepFlags != 0) {
                EmitStep();
                EmitDefaultDelay();
                Replicate();
            }
            return c == ';' || !g_pc.stopSeen;
        }
        g_pc.inDefault = false;
        g_pc.statementStart = CBF_Cursor();
        Dispatch(kStatements);
        CBF_SkipBlanks();
        // A ',' after the statement keeps the step open, so "W, S ..." makes one entry with both
        // flags. DELAY and the repeats leave no flags of their own and pass by here.
        if (g_pc.compiling && Peek() != ',' && g_pc.stepFlags != 0) {
            EmitStep();
            EmitDefaultDelay();
        }
        // Runs after the step and its default delay are emitted, so a repeat copies both.
        if (g_pc.compiling)
            Replicate();
        WIN_RefreshIfDue();
    }
}

struct TextCall {
    const char *text;
    size_t length;
};

void RunLines(uint64_t arg)
{
    const auto *call = reinterpret_cast<const TextCall *>(static_cast<uintptr_t>(arg));
    size_t pos = 0;
    bool more = true;
    while (more && pos < call->length) {
        size_t end = pos;
        while (end < call->length && call->text[end] != '\n' && call->text[end] != '\0')
            ++end;
        std::string line(call->text + pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        pos = end + 1;
        // Counted before the line is loaded, so a line that is too long is reported under its own
        // number, starting at 1.
        ++g_line;
        if (!CBF_LoadTextLine(line.c_str()))
            CBF_RaiseError("#cbf_linetoolong");
        more = CompileLine();
    }
    // A program without STOP or RESTART gets a stop step at its end, even when the text is empty.
    // Replicate is not called after it, so a repeat still open does not copy it.
    if (g_pc.compiling && !g_pc.stopSeen) {
        g_pc.stepFlags = PAT_F_STOP;
        EmitStep();
        EmitDefaultDelay();
    }
}

// Must run before any line is compiled or checked. A time scale of 0 or less selects the copy's
// own; the first entry's time is one time scale, not 0.
void Begin(int copy, bool compiling, PatProgram *program, int64_t timescale)
{
    g_pc = Compiler{};
    g_channelCache.clear();
    g_pc.copy = &PAT_Copies[copy];
    g_pc.compiling = compiling;
    g_pc.program = program;
    g_pc.timescale = timescale > 0 ? timescale : g_pc.copy->resetTimescale;
    g_pc.time = uint64_t(g_pc.timescale);
    g_line = 0;
}

} // namespace

// Clears the program first and fills it in place, so after an error it holds the entries made up
// to that point and must be discarded. The error goes on to the caller as ErrUnwind;
// PAT_CompileTrapped is the form that returns false instead.
void PAT_Compile(int copy, const char *text, size_t length, int64_t timescale, PatProgram *program)
{
    *program = PatProgram{};
    program->entries.reserve(size_t(PAT_Copies[copy].capacity));
    Begin(copy, true, program, timescale);
    g_errorLine = 0;
    WIN_ShowBusy();
    TextCall call{text, length};
    try {
        if (!CBF_ParseTextWith("", RunLines, uint64_t(reinterpret_cast<uintptr_t>(&call)), CBF_SRC_TEXT))
            CBF_RaiseError("#cbf_linetoolong");
    } catch (const ErrUnwind &) {
        g_errorLine = g_line;
        throw;
    }
    // The time behind the last entry, including any default delay after it.
    program->endTime = g_pc.time;
    program->busUse = g_pc.busUse;
    if (!program->entries.empty())
        program->busFlags = uint8_t(program->entries.back().flags & 0xF0);
}

namespace {

// The error trap passes a single 64-bit argument, so the parameters travel as the address of this
// struct, which lives on the caller's stack during the call.
struct CompileCall {
    int copy;
    const char *text;
    size_t length;
    int64_t timescale;
    PatProgram *program;
};

void CompileTrapped(uint64_t arg)
{
    const auto *c = reinterpret_cast<const CompileCall *>(static_cast<uintptr_t>(arg));
    PAT_Compile(c->copy, c->text, c->length, c->timescale, c->program);
}

struct CheckCall {
    int copy;
    const char *line;
};

// Runs the same statement handlers with compiling off: they parse and check the values but add no
// entries, so the scratch program stays empty. Errors that depend on other lines, such as an
// unmatched ")", are not found this way.
void CheckTrapped(uint64_t arg)
{
    const auto *c = reinterpret_cast<const CheckCall *>(static_cast<uintptr_t>(arg));
    PatProgram scratch;
    Begin(c->copy, false, &scratch, 0);
    auto one = [](uint64_t a) {
        const char *line = reinterpret_cast<const char *>(static_cast<uintptr_t>(a));
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (!CBF_LoadTextLine(text.c_str()))
            CBF_RaiseError("#cbf_linetoolong");
        CBF_SkipBlanks();
        if (Peek() == ';')
            return;
        CompileLine();
    };
    if (!CBF_ParseTextWith("", one, uint64_t(reinterpret_cast<uintptr_t>(c->line)), CBF_SRC_CHECK))
        CBF_RaiseError("#cbf_linetoolong");
}

} // namespace

bool PAT_CompileTrapped(int copy, const char *text, size_t length, int64_t timescale, PatProgram *program)
{
    CompileCall call{copy, text, length, timescale, program};
    return CBF_CallWithErrorTrap(CompileTrapped, uint64_t(reinterpret_cast<uintptr_t>(&call))) != 0;
}

// 0 when the last compile succeeded.
int PAT_ErrorLine()
{
    return g_errorLine;
}

// Nonzero means the line is acceptable, as with the trap's result in PAT_CompileTrapped; a null
// line counts as acceptable.
int PAT_CheckLine(int copy, const char *line)
{
    if (line == nullptr)
        return 1;
    CheckCall call{copy, line};
    return CBF_CallWithErrorTrap(CheckTrapped, uint64_t(reinterpret_cast<uintptr_t>(&call)));
}

// Lays the entries out one after another in the copy's own format, each in a slot of entrySize
// bytes.
std::vector<uint8_t> PAT_EntryBytes(int copy, const std::vector<PatEntry> &entries)
{
    const PatCopy &c = PAT_Copies[copy];
    std::vector<uint8_t> out(entries.size() * c.entrySize);
    for (size_t i = 0; i < entries.size(); ++i)
        c.writeEntry(entries[i], out.data() + i * c.entrySize);
    return out;
}
