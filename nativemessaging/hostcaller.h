#ifndef VELTRIN_HOSTCALLER_H
#define VELTRIN_HOSTCALLER_H

#include <QStringList>

// How the program was started, from its command line: as a browser's
// native-messaging host, which Chromium starts with the caller's origin
// "chrome-extension://ID/" and Firefox with the manifest's path and the
// extension's ID; as such a host for another extension; or not at all.
enum class HostCaller { None, Chromium, Firefox, Unknown };
HostCaller hostCaller(const QStringList &arguments);

#endif
