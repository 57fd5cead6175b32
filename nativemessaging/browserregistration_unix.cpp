#include "browserregistration.h"

#include "hostmanifest.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

struct ManifestPlace
{
    QString folder;
    bool chromium;
};

QList<ManifestPlace> manifestPlaces()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString home = QDir::homePath();
    return {{config + QStringLiteral("/chromium/NativeMessagingHosts"), true},
            {config + QStringLiteral("/google-chrome/NativeMessagingHosts"), true},
            {home + QStringLiteral("/.mozilla/native-messaging-hosts"), false}};
}

QString manifestPath(const ManifestPlace &place)
{
    return place.folder + QLatin1Char('/') + hostName() + QStringLiteral(".json");
}

} // namespace

RegistrationOutcome registerBrowsers(const QString &executablePath)
{
    RegistrationOutcome outcome;
    for (const ManifestPlace &place : manifestPlaces()) {
        const QString path = manifestPath(place);
        QSaveFile file(path);
        const QByteArray manifest = place.chromium ? chromiumHostManifest(executablePath)
                                                   : firefoxHostManifest(executablePath);
        if (!QDir().mkpath(place.folder) || !file.open(QIODevice::WriteOnly) || file.write(manifest) != manifest.size()
            || !file.commit()) {
            outcome.problem = QStringLiteral("could not write %1: %2").arg(path, file.errorString());
            return outcome;
        }
        outcome.done.append(path);
    }
    return outcome;
}

RegistrationOutcome unregisterBrowsers()
{
    RegistrationOutcome outcome;
    for (const ManifestPlace &place : manifestPlaces()) {
        const QString path = manifestPath(place);
        QFile file(path);
        if (!file.exists())
            continue;
        if (!file.remove()) {
            outcome.problem = QStringLiteral("could not remove %1: %2").arg(path, file.errorString());
            return outcome;
        }
        outcome.done.append(path);
    }
    return outcome;
}
