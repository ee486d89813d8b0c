// Whether a display server can be reached before Qt is asked to open one:
// Qt ends the process when the server its platform plugin picks cannot be
// reached, so the program tries the servers that DISPLAY and
// WAYLAND_DISPLAY name itself, and runs headless when neither answers.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace screenqt {

namespace {

bool Set(const char *value)
{
    return value != nullptr && *value != '\0';
}

// A Wayland compositor listens on a Unix socket: WAYLAND_DISPLAY is its path,
// or its name in XDG_RUNTIME_DIR.
bool WaylandReachable(const char *display)
{
    std::string path = display;
    if (path[0] != '/') {
        const char *runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!Set(runtime))
            return false;
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool reached = connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return reached;
}

// An X server is reached when a connection is set up and accepted, which
// includes its authorisation.
bool X11Reachable(const char *display)
{
    xcb_connection_t *connection = xcb_connect(display, nullptr);
    bool reached = connection != nullptr && xcb_connection_has_error(connection) == 0;
    if (connection != nullptr)
        xcb_disconnect(connection);
    return reached;
}

} // namespace

// True when Qt can open a window: its platform was chosen explicitly
// (QT_QPA_PLATFORM), or a server that DISPLAY or WAYLAND_DISPLAY names
// answers. When only the X server answers, Qt is told to use it. Otherwise
// *reason says what was tried.
bool DisplayServerReachable(std::string *reason)
{
    if (Set(std::getenv("QT_QPA_PLATFORM")))
        return true;
    const char *x11 = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    if (!Set(x11) && !Set(wayland)) {
        *reason = "no display server (DISPLAY and WAYLAND_DISPLAY are unset)";
        return false;
    }
    if (Set(wayland) && WaylandReachable(wayland))
        return true;
    if (Set(x11) && X11Reachable(x11)) {
        if (Set(wayland))
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        return true;
    }
    *reason = "display server not reachable (";
    if (Set(x11))
        *reason += std::string("DISPLAY=") + x11 + (Set(wayland) ? ", " : "");
    if (Set(wayland))
        *reason += std::string("WAYLAND_DISPLAY=") + wayland;
    *reason += ")";
    return false;
}

} // namespace screenqt
