// CONV_: number and time text writers. Each writer puts its text at buf and
// returns the number of characters written, without a terminator unless
// noted, so that writers chain. Decimal numbers meant to be read back by the
// command language carry a trailing '.' (the decimal mark), because the
// language's default radix is not decimal.
// Sources: conv.cpp.
#pragma once

#include <array>
#include <cstdint>

// Set by the print and export module while it writes window contents: the
// "Mark" writers then leave the decimal mark out, and time texts write their
// units as exponents. Stands in for the print module's own flag.
extern bool PRT_DecimalDisplayMode;
// The SETUP.TIMEFORM flag: time texts write their units as exponents. Stands
// in for the SETUP commands' setting.
extern bool SETUP_TimeForm;

// The time unit: time values are signed ticks, 12,800,000,000 per second.
// A millisecond and a microsecond are whole numbers of ticks.
constexpr int64_t CONV_TICKS_PER_SECOND = 12800000000LL;
constexpr int64_t CONV_TICKS_PER_MS = CONV_TICKS_PER_SECOND / 1000;
constexpr int64_t CONV_TICKS_PER_US = CONV_TICKS_PER_SECOND / 1000000;
static_assert(CONV_TICKS_PER_US * 1000000 == CONV_TICKS_PER_SECOND);
// Widths of the time forms.
constexpr int CONV_TIME_SHORT_WIDTH = 10;
constexpr int CONV_TIME_LONG_WIDTH = 20;

// The two upper-case hexadecimal digits of every byte value.
extern const std::array<std::array<char, 2>, 256> CONV_HexDigitPairs;

// Unsigned decimal, then a terminator (not counted).
int CONV_UDecText(char *buf, uint32_t value);
int CONV_DecText(char *buf, int32_t value);
// CONV_DecText / CONV_UDecText, then '.' (nothing in decimal display mode).
int CONV_DecTextMark(char *buf, int32_t value);
int CONV_UDecTextMark(char *buf, uint32_t value);
int CONV_UDec64Text(char *buf, uint64_t value);
int CONV_Dec64Text(char *buf, int64_t value);
// CONV_Dec64Text, then '.' (a blank in decimal display mode).
int CONV_Dec64TextMark(char *buf, int64_t value);
// Right-aligned in 10, 15 or 20 characters, blanks in front.
int CONV_UDecTextRight10(char *buf, uint32_t value);
int CONV_UDec64TextRight15(char *buf, uint64_t value);
int CONV_UDec64TextRight20(char *buf, uint64_t value);
// Exactly 20 digits, leading zeros.
int CONV_UDec64Text20(char *buf, uint64_t value);
// The writers below drop the digits that do not fit their width.
// Exactly 5 digits, leading zeros.
int CONV_FiveDigits(char *buf, uint32_t value);
int CONV_UDecTextRight6(char *buf, uint32_t value);
// Up to five digits without leading zeros.
int CONV_UDecText5(char *buf, uint32_t value);
int CONV_UDecTextRight5(char *buf, uint32_t value);
int CONV_UDecTextRight3(char *buf, uint32_t value);
// 000 to 999, or the two low digits 00 to 99.
int CONV_ThreeDigits(char *buf, uint32_t value);
int CONV_TwoDigits(char *buf, uint32_t value);

// Hexadecimal without leading zeros, at least one digit.
int CONV_HexText(char *buf, uint32_t value);
// The same text, built from CONV_HexDigitPairs.
int CONV_HexTextPairs(char *buf, uint32_t value);
// As CONV_HexText with a '0' in front when the first digit is a letter.
int CONV_HexTextLead0(char *buf, uint32_t value);
int CONV_HexText0x(char *buf, uint32_t value);
// "0x", then above 32 bits the high half without leading zeros and the low
// half in exactly 8 digits, else the low half without leading zeros.
int CONV_Hex64Text0x(char *buf, uint64_t value);
// Exactly 2, 4, 8 or 16 digits.
int CONV_HexByte(char *buf, uint8_t value);
int CONV_Hex16(char *buf, uint16_t value);
int CONV_Hex32(char *buf, uint32_t value);
int CONV_Hex64(char *buf, uint64_t value);

// The 10-character short time form: a blank, the magnitude in ks, s, ms, us
// or ns with three decimals right-aligned in 7 characters ('-' just before a
// negative value's first digit) and a 2-character unit. Below 1 us it falls
// back to microseconds unless showNanoseconds. Returns 10.
int CONV_FormatTimeShort(char *buf, int64_t ticks, bool showNanoseconds);
// The 20-character long form: whole seconds in 9 characters, '.', nine
// decimals (nanoseconds) and 's'. Returns 20.
int CONV_FormatTimeLong(char *buf, int64_t ticks);
// The short form (nanoseconds shown). Returns 10.
int CONV_TimeTextShort(char *buf, int64_t ticks);
// The short form without its leading and trailing blanks; returns the length.
int CONV_TimeTextTrimmed(char *buf, int64_t ticks);
// The long form without its leading blanks; returns the length.
int CONV_TimeTextLong(char *buf, int64_t ticks);

// Binary and count forms (written by the window system's text helpers).
int CONV_BinText8(char *buf, uint32_t value);
int CONV_BinText64(char *buf, uint64_t value);
// 8, 16, 32 or 64 digits: as few as hold the value.
int CONV_BinText(char *buf, uint64_t value);
// "0y" and CONV_BinText.
int CONV_BinTextPrefixed(char *buf, uint64_t value);
// 8, 16 or 32 digits by the highest bit of value | mask; 'x' where masked.
int CONV_BinMaskTextWord(char *buf, uint32_t value, uint32_t mask);
// CONV_BinMaskTextWord when both fit in 32 bits, else 64 digits.
int CONV_BinMaskText(char *buf, uint64_t value, uint64_t mask);
int CONV_BinMaskTextPrefixed(char *buf, uint64_t value, uint64_t mask);
// Exactly 10 digits with leading zeros.
int CONV_UDecText10(char *buf, uint32_t value);
// The 10-character count form: plain with the mark, or scaled ".e6"/".e9".
int CONV_CountText10(char *buf, int64_t value);
