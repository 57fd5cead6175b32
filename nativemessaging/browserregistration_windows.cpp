#include "browserregistration.h"

#include "hostmanifest.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <windows.h>

namespace {

// The browsers' keys under HKEY_CURRENT_USER; Chromium's kind read the
// manifest for allowed_origins, Firefox's for allowed_extensions.
struct BrowserKey
{
    const wchar_t *parent;
    bool chromium;
};

const BrowserKey browserKeys[] = {
    {L"Software\\Google\\Chrome\\NativeMessagingHosts\\", true},
    {L"Software\\Chromium\\NativeMessagingHosts\\", true},
    {L"Software\\Microsoft\\Edge\\NativeMessagingHosts\\", true},
    {L"Software\\Mozilla\\NativeMessagingHosts\\", false},
};

QString manifestFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/veltrin");
}

QString manifestPath(bool chromium)
{
    return manifestFolder() + QLatin1Char('/') + hostName()
           + (chromium ? QStringLiteral("-chromium.json") : QStringLiteral("-firefox.json"));
}

std::wstring keyName(const BrowserKey &key)
{
    return std::wstring(key.parent) + hostName().toStdWString();
}

QString shownKey(const BrowserKey &key)
{
    return QStringLiteral("HKEY_CURRENT_USER\\") + QString::fromStdWString(keyName(key));
}

} // namespace

RegistrationOutcome registerBrowsers(const QString &executablePath)
{
    RegistrationOutcome outcome;
    const QString native = QDir::toNativeSeparators(executablePath);
    for (bool chromium : {true, false}) {
        const QString path = manifestPath(chromium);
        QSaveFile file(path);
        const QByteArray manifest = chromium ? chromiumHostManifest(native) : firefoxHostManifest(native);
        if (!QDir().mkpath(manifestFolder()) || !file.open(QIODevice::WriteOnly)
            || file.write(manifest) != manifest.size() || !file.commit()) {
            outcome.problem = QStringLiteral("could not write %1: %2").arg(path, file.errorString());
            return outcome;
        }
        outcome.done.append(QDir::toNativeSeparators(path));
    }
    for (const BrowserKey &key : browserKeys) {
        const std::wstring value = QDir::toNativeSeparators(manifestPath(key.chromium)).toStdWString();
        const LSTATUS status = RegSetKeyValueW(HKEY_CURRENT_USER, keyName(key).c_str(), nullptr, REG_SZ, value.c_str(),
                                               DWORD((value.size() + 1) * sizeof(wchar_t)));
        if (status != ERROR_SUCCESS) {
            outcome.problem = QStringLiteral("could not write the registry key %1 (error %2)")
                                  .arg(shownKey(key)).arg(status);
            return outcome;
        }
        outcome.done.append(shownKey(key));
    }
    return outcome;
}

RegistrationOutcome unregisterBrowsers()
{
    RegistrationOutcome outcome;
    for (const BrowserKey &key : browserKeys) {
        const LSTATUS status = RegDeleteKeyW(HKEY_CURRENT_USER, keyName(key).c_str());
        if (status == ERROR_FILE_NOT_FOUND)
            continue;
        if (status != ERROR_SUCCESS) {
            outcome.problem = QStringLiteral("could not remove the registry key %1 (error %2)")
                                  .arg(shownKey(key)).arg(status);
            return outcome;
        }
        outcome.done.append(shownKey(key));
    }
    for (bool chromium : {true, false}) {
        QFile file(manifestPath(chromium));
        if (!file.exists())
            continue;
        if (!file.remove()) {
            outcome.problem = QStringLiteral("could not remove %1: %2").arg(file.fileName(), file.errorString());
            return outcome;
        }
        outcome.done.append(QDir::toNativeSeparators(file.fileName()));
    }
    // The folder that registering made goes too, unless something else is in it.
    const QString folder = manifestFolder();
    if (QDir(folder).exists() && QDir().rmdir(folder))
        outcome.done.append(QDir::toNativeSeparators(folder));
    return outcome;
}
