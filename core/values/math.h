// MATH_: integer helpers of the values subsystem and, later,
// the math group of the built-in functions.
#pragma once

#include <cstdint>

// dividend / divisor; stores the 32-bit remainder when remainder is not
// null. A zero divisor gives the quotient 0xFFFFFFFFFFFFFFFF and the low 32
// bits of the dividend as remainder (left undefined).
uint64_t MATH_DivRem64By32(uint64_t dividend, uint32_t divisor, uint32_t *remainder);
// Index 0..63 of the highest set bit; -1 for 0.
int MATH_HighestBitIndex(uint64_t value);
