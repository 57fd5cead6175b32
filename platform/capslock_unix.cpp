/*
 * Dispatches capsLockState by the toolkit's platform name: X11 asks the server, Wayland reads the
 * given key event, and any other platform answers Unknown.
 */
#include "capslock_p.h"

#include <QGuiApplication>

CapsLockState capsLockState(const QKeyEvent *keyEvent)
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb"))
        return x11CapsLockState();
    if (platform.startsWith(QLatin1String("wayland")))
        return waylandCapsLockState(keyEvent);
    return CapsLockState::Unknown;
}
