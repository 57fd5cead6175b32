#include "identity.h"

#include <QApplication>
#include <QIcon>

void setApplicationIdentity()
{
    // The desktop entry's id: Wayland's app id, by which docks find the entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.veltrin.PasswordGenerator"));
#if !defined(Q_OS_WIN)
    // X11's window class comes from the application name. Set here rather than
    // taken from argv[0], it stays what the desktop entry's StartupWMClass says.
    QCoreApplication::setApplicationName(QStringLiteral("veltrin"));
    // Windows takes the executable's own icon resource.
    QIcon icon;
    for (int size : {16, 32, 48, 256})
        icon.addFile(QStringLiteral(":/icons/veltrin-%1.png").arg(size));
    QApplication::setWindowIcon(icon);
#endif
}
