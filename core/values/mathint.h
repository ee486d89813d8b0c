// MATH_: small integer helpers shared by the value code.
#pragma once

#include <cstdint>

// Unsigned 64-bit dividend by a 32-bit divisor (not 0): returns the quotient
// and stores the remainder in *remainder when it is given.
uint64_t MATH_DivRem64By32(uint64_t dividend, uint32_t divisor, uint32_t *remainder);

// Index 0..63 of the highest set bit of a non-zero value.
int MATH_HighestBitIndex(uint64_t v);
