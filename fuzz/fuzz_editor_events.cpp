// The built-in editor window under any stream of window events (see
// fuzz/fuzz_editor.h for the input's layout and the checks).
#include "fuzz/fake_host_start.h"
#include "fuzz/fuzz_editor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fakehost::FakeHost *host = StartFakeHost();
    fuzz::EditorEvents(*host, data, size);
    return 0;
}
