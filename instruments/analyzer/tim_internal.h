// Helpers shared by the files of the timing analyser module.
#pragma once

#include "instruments/analyzer/tim.h"

// The file source's read of one sample (tim_file.cpp).
void TIM_ReadFileRecord(int32_t index, TimSampleRecord *out);
// A cache of so many groups, every entry invalid.
void TIM_SizeCache(std::vector<TimSummary> *cache, uint64_t groups);
// What LOAD found: the file's mode, last sample and stamps.
void TIM_SetFileSource(uint32_t mode, int32_t lastIndex, int64_t first, int64_t last, int64_t trigger,
                       int64_t reference);
void TIM_SetPatternStamps(int64_t first, int64_t last);
// Every source's stamps, the zero and reference records and the live
// cache back to nothing (module start).
void TIM_ClearSources();
