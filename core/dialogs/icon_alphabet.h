// The 64 characters of the SIGNATURE icon form, shared by every encoder and
// decoder of icon texts (the core's and the display host's). Each stands for
// six bits; a character outside the alphabet reads as 63. No blank, ",",
// "]", "[", '"' or "&": an icon text stands inside labels and brackets.
// Plain C++ without other headers, so the host can share it.
#pragma once

#include <cstdint>

inline constexpr char ICON_SIGNATURE_ALPHABET[65] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";

// The six-bit value of a character (63 for one outside the alphabet).
constexpr uint8_t ICON_SignatureValue(char c)
{
    if (c >= '0' && c <= '9')
        return uint8_t(c - '0');
    if (c >= 'A' && c <= 'Z')
        return uint8_t(c - 'A' + 10);
    if (c >= 'a' && c <= 'z')
        return uint8_t(c - 'a' + 36);
    if (c == '+')
        return 62;
    return 63;
}
