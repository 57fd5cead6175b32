#ifndef VELTRIN_CAPSLOCK_P_H
#define VELTRIN_CAPSLOCK_P_H

#include "capslock.h"

// One per window system of a Linux desktop; capsLockState picks by the
// platform integration in use.
CapsLockState x11CapsLockState();
CapsLockState waylandCapsLockState(const QKeyEvent *keyEvent);

#endif
