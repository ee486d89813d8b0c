/*
 * Builds analyser recordings in memory and reads single samples back from the raw bytes.
 * PatternFile and RandomFile fill records and hand them to FileOf, which puts them behind the
 * header at 16 bytes each. SampleOf finds a sample by its own offset arithmetic, so both sides
 * must agree on 1 << mode samples a record and on channel bytes at offset 12.
 */
#include "tests/testtools/tim_samples.h"

#include <random>

namespace timtest {

std::string FileOf(const TimFileHeader &header, const std::vector<TimSampleRecord> &records)
{
    std::string out(TIM_FILE_HEADER_SIZE + 16 * records.size(), '\0');
    TIM_EncodeHeader(header, reinterpret_cast<uint8_t *>(out.data()));
    for (size_t k = 0; k < records.size(); ++k)
        TIM_EncodeRecord(records[k], reinterpret_cast<uint8_t *>(out.data()) + TIM_FILE_HEADER_SIZE + 16 * k);
    return out;
}

namespace {

bool Glitch(int64_t i)
{
    for (int32_t g : kGlitches)
        if (g == i)
            return true;
    return false;
}

std::vector<TimSampleRecord> PatternRecords(uint32_t mode, uint32_t count)
{
    uint32_t per = 1u << mode;
    // Rounds up to whole records: 5 samples in mode 2 need (5 + 3) / 4 = 2.
    std::vector<TimSampleRecord> records((count + per - 1) / per);
    for (uint32_t i = 0; i < count; ++i) {
        TimSampleRecord &r = records[i / per];
        uint32_t sub = i % per;
        uint8_t a = uint8_t(i), b = 0x5A, c = Glitch(i) ? 1 : 0;
        // A record has one stamp, that of its first sample.
        if (sub == 0)
            r.time = uint64_t(i) * 256;
        if (mode == 0) {
            r.channels[0] = a;
            r.channels[1] = b;
            r.channels[2] = c;
        } else if (mode == 1) {
            r.channels[2 * sub] = a;
            // There is no room for pod C here, so the glitch shows in bit 0 of pod B: 0x5A becomes
            // 0x5B.
            r.channels[2 * sub + 1] = uint8_t(b | c);
        } else {
            // The glitch flips bit 0 of the count, so sample 5 reads 4.
            r.channels[sub] = uint8_t(a ^ c);
        }
    }
    return records;
}

} // namespace

std::string PatternFile(uint32_t mode, uint32_t count)
{
    TimFileHeader h{.mode = uint8_t(mode), .count = count, .trigger = 0x1000, .reference = 0x2000};
    return FileOf(h, PatternRecords(mode, count));
}

std::string RandomFile(uint32_t mode, uint32_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    uint32_t per = 1u << mode;
    std::vector<TimSampleRecord> records((count + per - 1) / per);
    uint64_t t = 0;
    for (TimSampleRecord &r : records) {
        // Steps of 256 to 2048 keep the stamps rising and their low byte zero.
        t += 256 * (1 + rng() % 8);
        r.time = t;
        // Few bits change, some twice in a group, so that multi is exercised.
        uint32_t word = rng() % 4 == 0 ? rng() : (rng() & 0x01010101);
        for (int b = 0; b < 4; ++b)
            r.channels[b] = uint8_t(word >> (8 * b));
    }
    TimFileHeader h{.mode = uint8_t(mode), .count = count, .trigger = 0, .reference = 0};
    return FileOf(h, records);
}

uint32_t SampleOf(const std::string &file, int32_t i)
{
    uint32_t mode = uint8_t(file[33]);
    uint32_t per = 1u << mode;
    // Sample 5 in mode 1 is in record 2, at channel bytes 2 and 3.
    size_t at = TIM_FILE_HEADER_SIZE + 16 * size_t(uint32_t(i) / per) + 12;
    if (at + 4 > file.size())
        return 0;
    auto byte = [&](size_t k) { return uint32_t(uint8_t(file[at + k])); };
    uint32_t sub = uint32_t(i) % per;
    if (mode == 0)
        return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    if (mode == 1)
        return byte(2 * sub) | byte(2 * sub + 1) << 8;
    return byte(sub);
}

} // namespace timtest
