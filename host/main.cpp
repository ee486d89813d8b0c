// Program entry: the loader of the Qt frame is installed, then everything is
// started by the host framework.
//
// The frame lives in the module kv7qt.so beside the program. It is loaded
// when the host starts a screen (the first call of the GUI services' start):
// a run without a screen never maps Qt. The module's SCREEN_InstallQt puts
// its own services in place, and the start goes on through them. Sanitizer
// builds link the frame into the program (KV7_QT_LINKED).
#include "host/hostfw.h"
#include "host/platform/platform.h"
#include "host/screen/screen.h"
#include "host/serial_service.h"
#include "instruments/analyzer/tim.h"
#include "instruments/eprom/esi.h"
#include "instruments/stimulus/stg.h"

#ifndef KV7_QT_LINKED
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
    auto install = module ? reinterpret_cast<void (*)()>(dlsym(module, "SCREEN_InstallQtModule")) : nullptr;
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
    .fatalBox = [](const char *) { return false; },
};

} // namespace
#endif

int main(int argc, char **argv)
{
#ifdef KV7_QT_LINKED
    // A sanitizer build: the frame is part of the program.
    SCREEN_InstallQt();
#else
    SCREEN_Gui = &kModuleLoader;
#endif
    // The instrument modes follow the main mode in the module list; the
    // prompts are numbered when the core starts.
    ESI_Register();
    TIM_Register();
    STG_Register();
    SERIAL_StartFromEnvironment();
    return HOST_Main(argc, argv);
}
