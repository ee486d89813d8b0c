// MATH_: small integer helpers shared by the value code.
// Sources: func_convert.cpp, xfloat.cpp.
#pragma once

#include <cstdint>

// Unsigned 64-bit dividend by a 32-bit divisor (not 0): returns the quotient
// and stores the remainder in *remainder when it is given.
uint64_t MATH_DivRem64By32(uint64_t dividend, uint32_t divisor, uint32_t *remainder);

// Index 0..63 of the highest set bit of a non-zero value.
int MATH_HighestBitIndex(uint64_t v);

// The 64-bit quotient of the 128-bit dividend high:low by divisor, and the
// remainder in *remainder. high < divisor must hold, so that the quotient
// fits. Inline: the float division runs it on every call.
inline uint64_t MATH_DivRem128By64(uint64_t high, uint64_t low, uint64_t divisor,
                                   uint64_t *remainder)
{
#if defined(__x86_64__)
    uint64_t quotient;
    __asm__("divq %4" : "=a"(quotient), "=d"(*remainder) : "a"(low), "d"(high), "rm"(divisor));
    return quotient;
#else
    const unsigned __int128 t = (static_cast<unsigned __int128>(high) << 64) | low;
    *remainder = uint64_t(t % divisor);
    return uint64_t(t / divisor);
#endif
}

// The shared pseudo-random generator (RANDOM, RANDOM.RANGE, SETUP.RANDOM):
// state = state * 0x5DEECE66D + 0xB0000, output its top 32 bits; seeded from
// the tick count on first use unless a seed was set.
uint32_t MATH_Random32();
// The second generator (lookup-cache slots, interface tests), seeded the
// same way whenever its state is 0.
uint32_t MATH_Random32Aux();
void MATH_SetRandomSeed(uint64_t value);
// Decimal digits of an unsigned value (1 for 0).
int MATH_DecimalDigits(uint64_t v);
