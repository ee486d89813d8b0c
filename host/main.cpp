// Program entry: the loader of the Qt frame is installed, then everything is
// started by the host framework.
//
// The frame lives in the module kv7qt.so beside the program. It is loaded
// when the host starts a screen (the first call of the GUI services' start):
// a run without a screen never maps Qt. The module's SCREEN_InstallQt puts
// its own services in place, and the start goes on through them.
#include "host/hostfw.h"
#include "host/platform/platform.h"
#include "host/screen/screen.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char *kQtModule = "kv7qt.so";

bool StartFromModule(int argc, char **argv)
{
    std::string program = PLAT_ProgramFile();
    std::string path = program.substr(0, program.rfind('/') + 1) + kQtModule;
    // Bound now and kept for the life of the process.
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto install = module ? reinterpret_cast<void (*)()>(dlsym(module, "_Z16SCREEN_InstallQtv")) : nullptr;
    if (install == nullptr) {
        std::fprintf(stderr, "kv7: the screen module %s could not be loaded (%s): running headless\n", path.c_str(),
                     dlerror());
        return false;
    }
    const ScreenGuiServices *loader = SCREEN_Gui;
    install();
    if (SCREEN_Gui == loader || SCREEN_Gui == nullptr)
        return false;
    return SCREEN_Gui->start(argc, argv);
}

// Before the start nothing is shown: the other services do nothing.
const ScreenGuiServices kModuleLoader = {
    .start = StartFromModule,
    .messageLoopWait = [](uint32_t) {},
    .messageLoopPoll = [] {},
    .startInputTimer = [] {},
    .guiInputQueued = [] { return false; },
    .warningBox = [](const char *) {},
    .askYesNo = [](const char *) { return false; },
};

} // namespace

int main(int argc, char **argv)
{
    SCREEN_Gui = &kModuleLoader;
    return HOST_Main(argc, argv);
}

// The font configuration library, which the Qt module uses, keeps a cache for
// the life of the process that leak checking of sanitizer builds reports at
// exit; it is not ours. (The checker reads this from the program only.)
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
