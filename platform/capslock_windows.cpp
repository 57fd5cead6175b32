#include "capslock.h"

#include <windows.h>

// The toggle bit of the key's state, as of the message being handled.
CapsLockState capsLockState(const QKeyEvent *)
{
    return (GetKeyState(VK_CAPITAL) & 1) ? CapsLockState::On : CapsLockState::Off;
}
