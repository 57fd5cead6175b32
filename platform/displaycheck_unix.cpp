#include "displaycheck.h"

#include <cstdlib>

#include <dlfcn.h>
#include <xcb/xcb.h>

// The display there is X (Wayland desktops run Xwayland for X programs).
std::string displayProblem()
{
    const char *display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return "there is no X display (DISPLAY is not set)";
    // Loaded here rather than linked: a program that never checks never loads it.
    void *library = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return "cannot load the X client library libxcb.so.1";
    const auto connect = reinterpret_cast<decltype(&xcb_connect)>(dlsym(library, "xcb_connect"));
    const auto hasError = reinterpret_cast<decltype(&xcb_connection_has_error)>(dlsym(library, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<decltype(&xcb_disconnect)>(dlsym(library, "xcb_disconnect"));
    bool failed = true;
    if (connect && hasError && disconnect) {
        // The same connection the toolkit would make, closed again at once.
        xcb_connection_t *connection = connect(nullptr, nullptr);
        failed = hasError(connection) != 0;
        disconnect(connection);
    }
    dlclose(library);
    if (failed)
        return std::string("cannot connect to the X display \"") + display + "\"";
    return std::string();
}
