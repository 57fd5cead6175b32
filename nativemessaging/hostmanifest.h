#ifndef VELTRIN_HOSTMANIFEST_H
#define VELTRIN_HOSTMANIFEST_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// The manifests by which a browser finds veltrin as the native-messaging
// host of Veltrin's extension, and lets that one extension alone start it.

QString hostName();              // the manifests' file name, without ".json"
QString chromiumExtensionId();   // fixed by the key in the extension's manifest
QString firefoxExtensionId();

// Chromium, Google Chrome and Edge: allowed_origins.
QByteArray chromiumHostManifest(const QString &executablePath);
// Firefox: allowed_extensions.
QByteArray firefoxHostManifest(const QString &executablePath);

// How the program was started: as a browser's native-messaging host, which
// Chromium starts with the caller's origin "chrome-extension://ID/" and
// Firefox with the manifest's path and the extension's ID.
enum class HostCaller { None, Chromium, Firefox, Unknown };
HostCaller hostCaller(const QStringList &arguments);

#endif
