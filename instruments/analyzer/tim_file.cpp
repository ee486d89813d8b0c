// Analyser and pattern data files: the layouts, ANALYZER.LOAD (the file
// stays open and becomes the file source), ANALYZER.SAVE, PATTERN.LOAD and
// PATTERN.SAVE.
//
// Both files are outside input. The header is checked before anything is
// trusted: a wrong magic, a file shorter than its header, a mode above 2 or
// a count past the i32 sample indices is refused. A header may promise more
// records than the file holds: the records past the end read as zero, and
// the summary cache is sized from the records the file really holds, never
// from the count alone.
//
// Analyser file (little-endian):
//
//   0  32  magic "kavrix7 timing analyzer data  " 0x1A 0x00
//   32 32  header (TimFileHeader)
//   64 16n records, one per packed group of samples: record k at (k + 4) x 16
//
// Pattern file:
//
//   0   32  magic "kavrix7 pattern generator data" 0x1A 0x00
//   32  8   0
//   40  4   u32 entries
//   44  20  0
//   64  256 program name, zero-terminated (all 256 bytes written)
//   320 16n entries in memory order
#include "instruments/analyzer/tim.h"
#include "instruments/analyzer/tim_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/interp/com.h"
#include "core/interp/conv.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/windows/win.h"

const char TIM_AnalyzerMagic[TIM_MAGIC_SIZE] = "kavrix7 timing analyzer data  \x1A";
const char TIM_PatternMagic[TIM_MAGIC_SIZE] = "kavrix7 pattern generator data\x1A";

namespace {

constexpr size_t kRecordSize = sizeof(TimSampleRecord);
constexpr size_t kCountOffset = 40;
constexpr size_t kModeOffset = 33;
constexpr size_t kTriggerOffset = 48;
constexpr size_t kReferenceOffset = 56;

void PutLe(uint8_t *out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = uint8_t(value >> (8 * i));
}

uint64_t GetLe(const uint8_t *in, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | in[i];
    return v;
}

FileHandle g_file = -1;
// Records are read a block at a time: the block's first record (-1 none)
// and how many it holds; the records the file holds (the count may
// promise more: the others read as zero records without a read). A read
// that goes on where the block ends (summaries computed in order) takes a
// long block once it did so twice in a row; one that jumps (a pixel's
// first samples, a bisection) takes the short block from the start of
// the record's summary group, and keeps it among the last short blocks
// read (a redraw of a view finds the samples of its pixels' edges there).
constexpr int64_t kLongBlockRecords = 4096;
constexpr int64_t kShortBlockRecords = 64;
constexpr size_t kShortBlocksKept = 4096; // in sets of two
struct ShortBlock {
    int64_t first = -1, count = 0;
    uint64_t used = 0;
    uint8_t bytes[kShortBlockRecords * kRecordSize];
};
std::vector<uint8_t> g_block;
std::vector<ShortBlock> g_shortBlocks;
const uint8_t *g_blockBytes = nullptr; // the current block's records
int64_t g_blockFirst = -1, g_blockCount = 0;
int64_t g_present = 0;
int g_onward = 0; // reads in a row that went on where the block ended
uint64_t g_shortUse = 0;

void ForgetBlocks()
{
    g_blockFirst = -1;
    g_blockCount = 0;
    g_blockBytes = nullptr;
    for (ShortBlock &b : g_shortBlocks)
        b.first = -1;
}

// Reads count records from first into out: how many the file gave.
int64_t ReadRecords(int64_t first, int64_t count, uint8_t *out)
{
    FILE_Seek64(g_file, (first + 4) * int64_t(kRecordSize));
    const int64_t got = FILE_Read(g_file, out, count * int64_t(kRecordSize));
    return got > 0 ? got / int64_t(kRecordSize) : 0;
}

int64_t FromZero(uint64_t stamp)
{
    return int64_t(stamp - uint64_t(COM_ZeroPoint()));
}

void ShowSpan(int64_t first, int64_t last)
{
    char a[16] = {}, b[16] = {};
    CONV_FormatTimeShort(a, FromZero(uint64_t(first)), false);
    CONV_FormatTimeShort(b, FromZero(uint64_t(last)), false);
    char text[48];
    std::snprintf(text, sizeof text, "%s --%s", a, b);
    MSG_Notice(text);
}

// The encoded bytes of record r in the block, read when needed; null where
// the file holds no such record.
const uint8_t *BlockBytes(int64_t r)
{
    if (r < 0 || r >= g_present)
        return nullptr;
    if (g_blockFirst < 0 || r < g_blockFirst || r >= g_blockFirst + g_blockCount) {
        g_onward = g_blockFirst >= 0 && r == g_blockFirst + g_blockCount ? g_onward + 1 : 0;
        if (g_onward > 0) {
            const int64_t count = std::min(g_onward >= 2 ? kLongBlockRecords : kShortBlockRecords, g_present - r);
            g_block.resize(size_t(kLongBlockRecords) * kRecordSize);
            g_blockBytes = g_block.data();
            g_blockFirst = r;
            g_blockCount = ReadRecords(r, count, g_block.data());
        } else {
            const int64_t first = r - r % TIM_GROUP_RECORDS;
            if (g_shortBlocks.empty())
                g_shortBlocks.resize(kShortBlocksKept);
            // Pixel edges lie at even strides: the set is a mix of the
            // group's bits; of its two blocks the one used last stays.
            uint64_t x = uint64_t(first / TIM_GROUP_RECORDS);
            x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
            x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
            x ^= x >> 31;
            ShortBlock *set = &g_shortBlocks[2 * size_t(x % (kShortBlocksKept / 2))];
            ShortBlock *b = set[0].first == first ? &set[0] : set[1].first == first ? &set[1] : nullptr;
            if (b == nullptr) {
                b = set[0].used < set[1].used ? &set[0] : &set[1];
                b->first = first;
                b->count = ReadRecords(first, std::min(kShortBlockRecords, g_present - first), b->bytes);
            }
            b->used = ++g_shortUse;
            g_blockBytes = b->bytes;
            g_blockFirst = first;
            g_blockCount = b->count;
        }
        if (r >= g_blockFirst + g_blockCount)
            return nullptr;
    }
    return g_blockBytes + size_t(r - g_blockFirst) * kRecordSize;
}

// Reads one record of the open file; an all-zero record where the file
// has none.
TimSampleRecord ReadRecordAt(int64_t r)
{
    const uint8_t *bytes = BlockBytes(r);
    return bytes == nullptr ? TimSampleRecord{} : TIM_DecodeRecord(bytes);
}

void Close()
{
    if (g_file != -1)
        FILE_Close(g_file);
    g_file = -1;
    ForgetBlocks();
    g_shortBlocks.clear();
    g_shortBlocks.shrink_to_fit();
    g_present = 0;
}

} // namespace

void TIM_EncodeHeader(const TimFileHeader &header, uint8_t out[TIM_FILE_HEADER_SIZE])
{
    std::memset(out, 0, TIM_FILE_HEADER_SIZE);
    std::memcpy(out, TIM_AnalyzerMagic, TIM_MAGIC_SIZE);
    out[kModeOffset] = header.mode;
    PutLe(out + kCountOffset, header.count, 4);
    PutLe(out + kTriggerOffset, header.trigger, 8);
    PutLe(out + kReferenceOffset, header.reference, 8);
}

bool TIM_DecodeHeader(const uint8_t in[TIM_FILE_HEADER_SIZE], TimFileHeader *header)
{
    if (std::memcmp(in, TIM_AnalyzerMagic, TIM_MAGIC_SIZE) != 0)
        return false;
    TimFileHeader h;
    h.mode = in[kModeOffset];
    h.count = uint32_t(GetLe(in + kCountOffset, 4));
    h.trigger = GetLe(in + kTriggerOffset, 8);
    h.reference = GetLe(in + kReferenceOffset, 8);
    if (h.mode > 2 || h.count > TIM_MAX_FILE_COUNT)
        return false;
    *header = h;
    return true;
}

void TIM_EncodeRecord(const TimSampleRecord &r, uint8_t out[16])
{
    PutLe(out, r.time, 8);
    out[8] = r.statusA;
    out[9] = r.statusB;
    PutLe(out + 10, r.status, 2);
    std::memcpy(out + 12, r.channels, 4);
}

TimSampleRecord TIM_DecodeRecord(const uint8_t in[16])
{
    TimSampleRecord r;
    r.time = GetLe(in, 8);
    r.statusA = in[8];
    r.statusB = in[9];
    r.status = uint16_t(GetLe(in + 10, 2));
    std::memcpy(r.channels, in + 12, 4);
    return r;
}

bool TIM_FileOpen()
{
    return g_file != -1;
}

void TIM_CloseFile()
{
    Close();
    TIM_SetFileSource(0, -1, 0, 0, 0, 0);
    TIM_SizeCache(TIM_FileSource().cache, 0);
}

void TIM_ReadFileRecord(int32_t index, TimSampleRecord *out)
{
    if (g_file == -1 || index < 0)
        return;
    const TimSampleSource &s = TIM_FileSource();
    uint32_t mode = *s.mode;
    int64_t r = int64_t(index) >> mode;
    uint32_t sub = uint32_t(index) & *s.packMask;
    TimSampleRecord rec = ReadRecordAt(r);
    uint8_t *b = rec.channels;
    uint8_t mark = 0;
    if (sub == 2) {
        b[0] = b[2];
        mark = 0x80;
    } else if (sub == 1 && mode == 1) {
        b[0] = b[2];
        b[1] = b[3];
        mark = 0x80;
    } else if (sub == 1) {
        b[0] = b[1];
        mark = 0x40;
    } else if (sub == 3) {
        b[0] = b[3];
        mark = 0xC0;
    }
    if (sub != 0)
        rec.time = (rec.time & ~uint64_t(0xC0)) | mark;
    *out = rec;
}

const uint8_t *TIM_FileRecordBytes(int64_t record, int64_t *count)
{
    const uint8_t *bytes = g_file == -1 ? nullptr : BlockBytes(record);
    *count = bytes == nullptr ? 0 : g_blockFirst + g_blockCount - record;
    return bytes;
}

void TIM_LoadFile(const char *file)
{
    TIM_CloseFile();
    TIM_Ctl.changed |= TIM_CHANGED_ANALYZER;
    if (file == nullptr || file[0] == '\0')
        return;
    FileHandle h = FILE_Open(file, FILE_READ | FILE_DIRECT | FILE_ABORT_MASK);
    if (h == -1)
        ERR_Abort(FILE_LastErrorKey());
    uint8_t header[TIM_FILE_HEADER_SIZE] = {};
    TimFileHeader hd;
    int64_t got = FILE_Read(h, header, TIM_FILE_HEADER_SIZE);
    if (got < 0) {
        FILE_Close(h);
        ERR_Abort(FILE_LastErrorKey());
    }
    if (got != int64_t(TIM_FILE_HEADER_SIZE) || !TIM_DecodeHeader(header, &hd)) {
        FILE_Close(h);
        ERR_Abort("#ta_invmagic");
    }
    g_file = h;
    ForgetBlocks();
    int32_t last = int32_t(int64_t(hd.count) - 1);
    // The groups of the records the file holds (the count may promise more).
    int64_t size = FILE_Size64(h);
    int64_t present = std::max<int64_t>(0, (size - int64_t(TIM_FILE_HEADER_SIZE)) / int64_t(kRecordSize));
    int64_t promised = (int64_t(hd.count) + (1 << hd.mode) - 1) >> hd.mode;
    int64_t records = std::min(present, promised);
    g_present = present;
    TIM_SizeCache(TIM_FileSource().cache, uint64_t(records + TIM_GROUP_RECORDS - 1) / TIM_GROUP_RECORDS);
    TIM_SetFileSource(hd.mode, last, 0, 0, int64_t(hd.trigger), int64_t(hd.reference));
    if (last < 0)
        return;
    TimSampleRecord first, final;
    TIM_ReadFileRecord(0, &first);
    TIM_ReadFileRecord(last, &final);
    TIM_SetFileSource(hd.mode, last, int64_t(first.time), int64_t(final.time), int64_t(hd.trigger),
                      int64_t(hd.reference));
    ShowSpan(int64_t(first.time), int64_t(final.time));
}

bool TIM_SaveFile(const char *file, TimSampleSource &source, int32_t first, int32_t last)
{
    FileHandle h = FILE_Open(file, FILE_WRITE | FILE_CREATE | FILE_TRUNCATE);
    if (h == -1)
        return false;
    // The loaded file may be the one written: its blocks are read again.
    ForgetBlocks();
    WIN_ShowBusy();
    TimFileHeader hd;
    hd.mode = uint8_t(*source.mode);
    hd.count = last >= first ? uint32_t(int64_t(last) - first + 1) : 0;
    hd.trigger = uint64_t(*source.triggerTime);
    hd.reference = uint64_t(*source.refTime);
    uint8_t header[TIM_FILE_HEADER_SIZE];
    TIM_EncodeHeader(hd, header);
    bool ok = FILE_Write(h, header, sizeof header) == int64_t(sizeof header);
    int64_t step = int64_t(*source.packMask) + 1;
    for (int64_t i = first; ok && i <= last; i += step) {
        TimSampleRecord r;
        source.readRecord(int32_t(i), &r);
        uint8_t bytes[kRecordSize];
        TIM_EncodeRecord(r, bytes);
        ok = FILE_Write(h, bytes, sizeof bytes) == int64_t(sizeof bytes);
        if (ok && WIN_CheckBreak()) {
            WIN_ShowInterrupted();
            FILE_Close(h);
            return false;
        }
    }
    if (!ok) {
        MSG_ShowWarning(FILE_LastErrorText());
        FILE_Close(h);
        return false;
    }
    if (FILE_Close(h) != 0) {
        MSG_ShowWarning(FILE_LastErrorText());
        return false;
    }
    return true;
}

// ---- Pattern files --------------------------------------------------------------

void TIM_PatternLoad(const char *file)
{
    TimPatternMemory &p = TIM_Pattern();
    if (p.entries.empty())
        p.entries.resize(size_t(TIM_PATTERN_ENTRIES));
    if (TIM_Present())
        TIM_SizeCache(TIM_PatternSource().cache, (TIM_PATTERN_ENTRIES + TIM_GROUP_RECORDS - 1) / TIM_GROUP_RECORDS);
    WIN_ShowBusy();
    FileHandle h = FILE_Open(file, FILE_READ | FILE_ABORT_MASK);
    if (h == -1)
        ERR_Abort(FILE_LastErrorKey());
    uint8_t head[TIM_PATTERN_HEADER_SIZE] = {};
    int64_t got = FILE_Read(h, head, sizeof head);
    if (got < 0) {
        FILE_Close(h);
        ERR_Abort(FILE_LastErrorKey());
    }
    if (got != int64_t(sizeof head) || std::memcmp(head, TIM_PatternMagic, TIM_MAGIC_SIZE) != 0) {
        FILE_Close(h);
        ERR_Abort("#pat_invmagic");
    }
    uint32_t count = uint32_t(GetLe(head + kCountOffset, 4));
    if (count > uint32_t(TIM_PATTERN_ENTRIES)) {
        FILE_Close(h);
        ERR_Abort("#pat_toomany");
    }
    // Into a scratch block first: a short file leaves the memory as it was.
    std::vector<TimSampleRecord> scratch(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t bytes[kRecordSize];
        int64_t n = FILE_Read(h, bytes, sizeof bytes);
        if (n != int64_t(sizeof bytes)) {
            FILE_Close(h);
            ERR_Abort(n < 0 ? FILE_LastErrorKey() : "#pat_short");
        }
        scratch[i] = TIM_DecodeRecord(bytes);
        if ((i & 15) == 15)
            WIN_RefreshIfDue();
    }
    FILE_Close(h);
    std::copy(scratch.begin(), scratch.end(), p.entries.begin());
    std::memcpy(p.name, head + TIM_FILE_HEADER_SIZE, TIM_PATTERN_NAME_SIZE);
    p.name[TIM_PATTERN_NAME_SIZE - 1] = '\0';
    p.lastIndex = int32_t(count) - 1;
    int64_t lastTime = count ? int64_t(scratch.back().time) : 0;
    TIM_SetPatternStamps(0, lastTime);
    TIM_Ctl.changed |= TIM_CHANGED_ANALYZER;
    ShowSpan(0, lastTime);
}

void TIM_PatternSave(const char *file)
{
    const TimPatternMemory &p = TIM_Pattern();
    FileHandle h = FILE_Open(file, FILE_WRITE | FILE_CREATE | FILE_TRUNCATE | FILE_ABORT_MASK);
    if (h == -1)
        ERR_Abort(FILE_LastErrorKey());
    uint8_t head[TIM_PATTERN_HEADER_SIZE] = {};
    std::memcpy(head, TIM_PatternMagic, TIM_MAGIC_SIZE);
    uint32_t count = uint32_t(std::max(p.lastIndex, -1) + 1);
    count = std::min<uint32_t>(count, uint32_t(p.entries.size()));
    PutLe(head + kCountOffset, count, 4);
    std::memcpy(head + TIM_FILE_HEADER_SIZE, p.name, TIM_PATTERN_NAME_SIZE);
    bool ok = FILE_Write(h, head, sizeof head) == int64_t(sizeof head);
    for (uint32_t i = 0; ok && i < count; ++i) {
        uint8_t bytes[kRecordSize];
        TIM_EncodeRecord(p.entries[i], bytes);
        ok = FILE_Write(h, bytes, sizeof bytes) == int64_t(sizeof bytes);
        if ((i & 15) == 15)
            WIN_RefreshIfDue();
    }
    if (!ok) {
        FILE_Close(h);
        ERR_Abort(FILE_LastErrorKey());
    }
    if (FILE_Close(h) != 0)
        ERR_Abort(FILE_LastErrorKey());
}
