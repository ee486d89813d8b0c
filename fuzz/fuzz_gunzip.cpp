// Arbitrary bytes into the gzip reader of tools/ (fuzz/fuzz_codecs.h says
// what is checked).
#include "fuzz/fuzz_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Gunzip(data, size);
    return 0;
}
