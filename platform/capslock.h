#ifndef VELTRIN_CAPSLOCK_H
#define VELTRIN_CAPSLOCK_H

class QKeyEvent;

enum class CapsLockState { Off, On, Unknown };

// Whether Caps Lock is on, as far as the window system lets a program tell.
// X11 and Windows keep the keyboard's state and are asked at once; a Wayland
// client learns the lock state only with the key events it receives, so
// there it is read from keyEvent (the press or release just received) and
// is Unknown without one. Any platform the program does not know answers
// Unknown rather than guess.
CapsLockState capsLockState(const QKeyEvent *keyEvent);

#endif
