#include "hostcaller.h"

#include "hostmanifest.h"

HostCaller hostCaller(const QStringList &arguments)
{
    // Chromium on Windows adds --parent-window=HANDLE after the origin.
    for (const QString &argument : arguments.mid(1)) {
        if (argument.startsWith(QLatin1String("chrome-extension://")))
            return argument == chromiumOrigin() ? HostCaller::Chromium : HostCaller::Unknown;
    }
    if (arguments.size() == 3 && arguments.at(1).endsWith(QLatin1String(".json"))) {
        // The browser allows only the manifest's own extension; an ID other
        // than ours means the manifest is not ours either.
        return arguments.at(2) == firefoxExtensionId() ? HostCaller::Firefox : HostCaller::Unknown;
    }
    return HostCaller::None;
}
