#include "identity.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QResource>

#if !defined(Q_OS_WIN)
namespace {

// The window icon's images, the PNGs' pixels as raw RGBA rows embedded
// uncompressed (resources/icons/make_icons.py writes both): wrapped where
// they lie rather than inflated and unfiltered at every start, since X11
// takes every size as the window is created.
QIcon windowIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 256}) {
        const QResource pixels(QStringLiteral(":/icons/veltrin-%1.rgba").arg(size));
        const qint64 bytesPerLine = 4 * size;
        if (pixels.compressionAlgorithm() != QResource::NoCompression || pixels.size() != bytesPerLine * size)
            continue;
        const QImage image(pixels.data(), size, size, int(bytesPerLine), QImage::Format_RGBA8888);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace
#endif

void setApplicationIdentity()
{
    // The desktop entry's id: Wayland's app id, by which docks find the entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.veltrin.PasswordGenerator"));
#if !defined(Q_OS_WIN)
    // X11's window class comes from the application name. Set here rather than
    // taken from argv[0], it stays what the desktop entry's StartupWMClass says.
    QCoreApplication::setApplicationName(QStringLiteral("veltrin"));
#endif
}

void setApplicationIcon()
{
    // Windows takes the executable's own icon resource.
#if !defined(Q_OS_WIN)
    QApplication::setWindowIcon(windowIcon());
#endif
}
