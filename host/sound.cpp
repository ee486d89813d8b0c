// The bell (sound.h). libcanberra is loaded as the USB library is: not
// linked, opened by name on first use, kept for the run; a library that
// lacks one of the calls is not used at all.
#include "host/sound.h"

#include <canberra.h>
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

HostBellWays HOST_BellWays = {.eventSound = HOST_PlayBellSound, .screenBeep = nullptr};

namespace {

constexpr const char *kLibrary = "libcanberra.so.0";
constexpr const char *kBellEvent = "bell";

struct CanberraCalls {
    decltype(&ca_context_create) create = nullptr;
    decltype(&ca_context_change_props) changeProps = nullptr;
    decltype(&ca_context_play) play = nullptr;
    ca_context *context = nullptr;
};

template <typename F>
bool Resolve(void *library, const char *name, F *slot)
{
    *slot = reinterpret_cast<F>(dlsym(library, name));
    return *slot != nullptr;
}

CanberraCalls Load()
{
    CanberraCalls c;
    void *library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return c;
    bool all = Resolve(library, "ca_context_create", &c.create) &&
               Resolve(library, "ca_context_change_props", &c.changeProps) &&
               Resolve(library, "ca_context_play", &c.play);
    if (!all || c.create(&c.context) != CA_SUCCESS || c.context == nullptr)
        return CanberraCalls{};
    c.changeProps(c.context, CA_PROP_APPLICATION_NAME, "kv7", nullptr);
    return c;
}

// The context lives for the run: the sound plays on after the call returns.
const CanberraCalls &Calls()
{
    static const CanberraCalls calls = Load();
    return calls;
}

bool Exists(const std::string &path)
{
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

} // namespace

bool HOST_SoundOutputPresent()
{
    if (const char *server = std::getenv("PULSE_SERVER"); server && *server)
        return true;
    if (const char *run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        const std::string dir = run;
        if (Exists(dir + "/pulse/native") || Exists(dir + "/pipewire-0"))
            return true;
    }
    // An ALSA playback device (pcmC<card>D<device>p).
    DIR *snd = opendir("/dev/snd");
    if (snd == nullptr)
        return false;
    bool playback = false;
    while (dirent *e = readdir(snd)) {
        const size_t n = std::strlen(e->d_name);
        if (std::strncmp(e->d_name, "pcmC", 4) == 0 && n > 4 && e->d_name[n - 1] == 'p')
            playback = true;
    }
    closedir(snd);
    return playback;
}

bool HOST_PlayBellSound()
{
    static const bool present = HOST_SoundOutputPresent();
    if (!present)
        return false;
    const CanberraCalls &c = Calls();
    if (c.context == nullptr)
        return false;
    return c.play(c.context, 0, CA_PROP_EVENT_ID, kBellEvent, nullptr) == CA_SUCCESS;
}

void HOST_RingBell()
{
    if (HOST_BellWays.eventSound && HOST_BellWays.eventSound())
        return;
    if (HOST_BellWays.screenBeep)
        HOST_BellWays.screenBeep();
}
