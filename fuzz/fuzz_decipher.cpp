// Arbitrary bytes into the enciphered-file and script readers of tools/
// (fuzz/fuzz_codecs.h says what is checked).
#include "fuzz/fuzz_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Decipher(data, size);
    return 0;
}
