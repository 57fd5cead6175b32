#ifndef VELTRIN_HOSTMANIFEST_H
#define VELTRIN_HOSTMANIFEST_H

#include <QByteArray>
#include <QString>

// The manifests by which a browser finds veltrin as the native-messaging
// host of Veltrin's extension, and lets that one extension alone start it.

QString hostName();              // the manifests' file name, without ".json"
QString chromiumExtensionId();   // fixed by the key in the extension's manifest
QString firefoxExtensionId();
QString chromiumOrigin();        // "chrome-extension://ID/", as Chromium names the caller

// Chromium, Google Chrome and Edge: allowed_origins.
QByteArray chromiumHostManifest(const QString &executablePath);
// Firefox: allowed_extensions.
QByteArray firefoxHostManifest(const QString &executablePath);

#endif
