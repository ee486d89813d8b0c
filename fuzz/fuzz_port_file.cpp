// The viewer plug-in's port file with any bytes: a port from 1 to 65535 or
// none. See fuzz_viewer_link.h.
#include "fuzz/fuzz_viewer_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const fuzz::ViewerSandbox sandbox;
    fuzz::PortFile(sandbox, data, size);
    return 0;
}
