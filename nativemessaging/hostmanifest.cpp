#include "hostmanifest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject commonFields(const QString &executablePath)
{
    return {{QStringLiteral("name"), hostName()},
            {QStringLiteral("description"), QStringLiteral("Veltrin fills a page's password field")},
            {QStringLiteral("path"), executablePath},
            {QStringLiteral("type"), QStringLiteral("stdio")}};
}

QString chromiumOrigin()
{
    return QStringLiteral("chrome-extension://%1/").arg(chromiumExtensionId());
}

} // namespace

QString hostName()
{
    return QStringLiteral(VELTRIN_HOST_NAME);
}

QString chromiumExtensionId()
{
    return QStringLiteral(VELTRIN_CHROMIUM_EXTENSION_ID);
}

QString firefoxExtensionId()
{
    return QStringLiteral(VELTRIN_FIREFOX_EXTENSION_ID);
}

QByteArray chromiumHostManifest(const QString &executablePath)
{
    QJsonObject manifest = commonFields(executablePath);
    manifest.insert(QStringLiteral("allowed_origins"), QJsonArray{chromiumOrigin()});
    return QJsonDocument(manifest).toJson(QJsonDocument::Indented);
}

QByteArray firefoxHostManifest(const QString &executablePath)
{
    QJsonObject manifest = commonFields(executablePath);
    manifest.insert(QStringLiteral("allowed_extensions"), QJsonArray{firefoxExtensionId()});
    return QJsonDocument(manifest).toJson(QJsonDocument::Indented);
}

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
