#include "capslock_p.h"

#include <QKeyEvent>

namespace {

// The toolkit's Wayland integration hands on, as a key event's native
// modifiers, the compositor's modifier mask (depressed, latched and locked
// together) in the keymap's own numbering, in which the eight core
// modifiers come first and Lock is the second.
const quint32 lockModifier = 1u << 1;

} // namespace

CapsLockState waylandCapsLockState(const QKeyEvent *keyEvent)
{
    if (!keyEvent)
        return CapsLockState::Unknown;
    return (keyEvent->nativeModifiers() & lockModifier) ? CapsLockState::On : CapsLockState::Off;
}
