// The PDF viewer link's ops with any request data, for each viewer kind:
// see fuzz_viewer_link.h.
#include "fuzz/fuzz_viewer_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const fuzz::ViewerSandbox sandbox;
    fuzz::ViewerLink(sandbox, data, size);
    return 0;
}
