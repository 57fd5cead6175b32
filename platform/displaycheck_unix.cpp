#include "displaycheck.h"

#include <cstdlib>

#include <xcb/xcb.h>

// The display there is X (Wayland desktops run Xwayland for X programs).
std::string displayProblem()
{
    const char *display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return "there is no X display (DISPLAY is not set)";
    // The same connection the toolkit would make, closed again at once.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed)
        return std::string("cannot connect to the X display \"") + display + "\"";
    return std::string();
}
