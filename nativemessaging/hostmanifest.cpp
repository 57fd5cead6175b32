/*
 * Builds the native-messaging host manifests as indented JSON. Both share the name, description,
 * executable path and stdio type from commonFields, and each adds the one key its browser reads,
 * naming the single extension allowed to start the host.
 */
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

QString chromiumOrigin()
{
    // The trailing slash is part of the origin; hostCaller compares a command-line argument with
    // this exact text.
    return QStringLiteral("chrome-extension://%1/").arg(chromiumExtensionId());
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
    // Firefox names the extension by its ID instead of by an origin, matching the ID that
    // hostCaller expects as the second argument.
    manifest.insert(QStringLiteral("allowed_extensions"), QJsonArray{firefoxExtensionId()});
    return QJsonDocument(manifest).toJson(QJsonDocument::Indented);
}
