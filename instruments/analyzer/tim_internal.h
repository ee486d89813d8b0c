// Helpers shared by the files of the timing analyser module.
#pragma once

#include "instruments/analyzer/tim.h"

// The file source's read of one sample (tim_file.cpp).
void TIM_ReadFileRecord(int32_t index, TimSampleRecord *out);
// The encoded bytes (16 a record) of the open file's record and of those
// after it that are read with it (*count, at least 1); null where the file
// holds no such record (it reads as zeros). Valid until the next read.
const uint8_t *TIM_FileRecordBytes(int64_t record, int64_t *count);
// A cache of so many groups, every entry invalid.
void TIM_SizeCache(std::vector<TimSummary> *cache, uint64_t groups);
// Counts the times any summary cache was emptied or sized: what is built
// from cached summaries is stale once it moves.
uint64_t TIM_CacheEpoch();
// What LOAD found: the file's mode, last sample and stamps.
void TIM_SetFileSource(uint32_t mode, int32_t lastIndex, int64_t first, int64_t last, int64_t trigger,
                       int64_t reference);
void TIM_SetPatternStamps(int64_t first, int64_t last);
// Every source's stamps, the zero and reference records and the live
// cache back to nothing (module start).
void TIM_ClearSources();

// One channel of the NAME table: its compiled entry (short name = default
// name, long name = user name or null), its definition, the slots behind
// the entry's user name and display.
struct TimChannelRef {
    CmdEntry *entry;
    TimListItem *def;
    char *userSlot;  // 10 bytes
    char *display;   // 12 bytes
    bool line;
};
std::vector<TimChannelRef> TIM_Channels();
constexpr size_t TIM_USER_NAME_MAX = 9;
