// The help's command tree over command tables and links lines made from the
// input, under a stream of tree operations: see fuzz_help_tree.h.
#include "fuzz/fuzz_help_tree.h"

#include "core/interp/host.h"

namespace {

bool NoFiles(const char *, HelpSource *)
{
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    HOST_InstallServices(&HOST_NullServices);
    HELP_SetOpener(NoFiles);
    fuzz::HelpTree(data, size);
    return 0;
}
