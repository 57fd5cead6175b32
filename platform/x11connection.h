#ifndef VELTRIN_X11CONNECTION_H
#define VELTRIN_X11CONNECTION_H

#include <QGuiApplication>
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QtGui/qguiapplication_platform.h>
#else
#include <qpa/qplatformnativeinterface.h>
#endif

#include <xcb/xcb.h>

// The toolkit's own connection to the X server, or null when it has none.
inline xcb_connection_t *toolkitConnection()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
#else
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    return native ? static_cast<xcb_connection_t *>(native->nativeResourceForIntegration("connection")) : nullptr;
#endif
}

#endif
