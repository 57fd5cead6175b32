#include "capslock_p.h"

#include "x11connection.h"

// The extension's header names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>

// The keyboard extension's state of the core keyboard: Caps Lock is the Lock
// modifier held locked. The toolkit has already enabled the extension on its
// connection, and a client may enable it again.
CapsLockState x11CapsLockState()
{
    xcb_connection_t *connection = toolkitConnection();
    if (!connection)
        return CapsLockState::Unknown;
    xcb_xkb_use_extension_reply_t *use = xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
    const bool supported = use && use->supported;
    std::free(use);
    if (!supported)
        return CapsLockState::Unknown;
    xcb_xkb_get_state_reply_t *state =
        xcb_xkb_get_state_reply(connection, xcb_xkb_get_state(connection, XCB_XKB_ID_USE_CORE_KBD), nullptr);
    if (!state)
        return CapsLockState::Unknown;
    const bool locked = state->lockedMods & XCB_MOD_MASK_LOCK;
    std::free(state);
    return locked ? CapsLockState::On : CapsLockState::Off;
}
