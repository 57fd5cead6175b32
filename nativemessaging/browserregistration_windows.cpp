/*
 * Registers and unregisters this program with Chrome, Chromium, Edge and Firefox on Windows. It
 * writes two manifest files, one Chromium-style and one Firefox-style, in a folder under the
 * user's data location. Each browser gets a key under HKEY_CURRENT_USER whose default value names
 * the matching file. After every change, each command records an undo step in an Undo object,
 * whose destructor runs the steps newest first unless keep() was called. A failure part way
 * therefore returns the files and keys to how they were.
 */
#include "browserregistration.h"

#include "hostmanifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

namespace {

// The browsers' keys under HKEY_CURRENT_USER; Chromium's kind read the
// manifest for allowed_origins, Firefox's for allowed_extensions.
struct BrowserKey
{
    const wchar_t *parent;
    bool chromium;
};

// Each parent ends with a backslash, so keyName only appends hostName().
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
    // The three Chromium-style keys share the -chromium.json file; Firefox's key names
    // -firefox.json.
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

QString systemReason(LSTATUS status)
{
    wchar_t *text = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER has the system allocate text, hence the LocalFree below. size
    // is in characters, and the trailing line break is trimmed.
    const DWORD size = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                          | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, DWORD(status), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    const QString reason = size ? QString::fromWCharArray(text, int(size)).trimmed()
                                : QStringLiteral("error %1").arg(status);
    LocalFree(text);
    return reason;
}

bool keyExists(const BrowserKey &key)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyName(key).c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

// The key's default value; false when it has none.
bool readDefaultValue(const BrowserKey &key, std::wstring &value)
{
    DWORD size = 0;
    // This first call passes no buffer and only asks for the size in bytes, terminator included.
    if (RegGetValueW(HKEY_CURRENT_USER, keyName(key).c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size)
        != ERROR_SUCCESS)
        return false;
    // Adds room for one more character, then gives the buffer's size back in bytes.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = DWORD(text.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, keyName(key).c_str(), nullptr, RRF_RT_REG_SZ, nullptr, &text[0], &size)
        != ERROR_SUCCESS)
        return false;
    // Cuts at the first terminator, since the buffer may be longer than the text.
    text.resize(std::wcslen(text.c_str()));
    value = text;
    return true;
}

LSTATUS writeDefaultValue(const BrowserKey &key, const std::wstring &value)
{
    // With a subkey name it writes the value under that key, making the key when absent. The size
    // counts the terminating null, in bytes.
    return RegSetKeyValueW(HKEY_CURRENT_USER, keyName(key).c_str(), nullptr, REG_SZ, value.c_str(),
                           DWORD((value.size() + 1) * sizeof(wchar_t)));
}

// A manifest file as it was: whether it was there, and its bytes.
struct FileBefore
{
    bool existed = false;
    QByteArray contents;
};

bool readFile(const QString &path, FileBefore &before, QString &problem)
{
    QFile file(path);
    // A missing file is recorded as absent, which is no problem.
    before.existed = file.exists();
    if (!before.existed)
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("could not read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    before.contents = file.readAll();
    return true;
}

bool writeFile(const QString &path, const QByteArray &contents, QString &problem)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary, and commit() replaces the target only if every step
    // succeeded, so the file is never half-written.
    if (file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() && file.commit())
        return true;
    problem = QStringLiteral("could not write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
    return false;
}

void restoreFile(const QString &path, const FileBefore &before)
{
    QString ignored;
    // Errors here go unreported, since this runs as an undo step.
    if (before.existed)
        writeFile(path, before.contents, ignored);
    else
        QFile::remove(path);
}

// What a command changed, undone last first when it does not finish.
class Undo
{
public:
    ~Undo()
    {
        if (kept)
            return;
        // Runs the steps in reverse, so later changes are undone before the ones they build on.
        for (auto step = steps.rbegin(); step != steps.rend(); ++step)
            (*step)();
    }
    void add(std::function<void()> step) { steps.push_back(std::move(step)); }
    void keep() { kept = true; }

private:
    std::vector<std::function<void()>> steps;
    bool kept = false;
};

} // namespace

RegistrationOutcome registerBrowsers(const QString &executablePath)
{
    RegistrationOutcome outcome;
    outcome.problem = programPathProblem(executablePath);
    if (!outcome.problem.isEmpty())
        return outcome;
    const QString native = QDir::toNativeSeparators(executablePath);
    Undo undo;
    const QString folder = manifestFolder();
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder)) {
            outcome.problem = QStringLiteral("could not make the folder %1").arg(QDir::toNativeSeparators(folder));
            return outcome;
        }
        // The folder's removal is recorded only when this call made it.
        undo.add([folder] { QDir().rmdir(folder); });
    }
    for (bool chromium : {true, false}) {
        const QString path = manifestPath(chromium);
        FileBefore before;
        // The manifest names the program with native backslashes.
        const QByteArray manifest = chromium ? chromiumHostManifest(native) : firefoxHostManifest(native);
        // The file's previous bytes are read before it is overwritten, so the undo can put them
        // back.
        if (!readFile(path, before, outcome.problem) || !writeFile(path, manifest, outcome.problem)) {
            outcome.done.clear();
            return outcome;
        }
        undo.add([path, before] { restoreFile(path, before); });
        outcome.done.append(QDir::toNativeSeparators(path));
    }
    for (const BrowserKey &key : browserKeys) {
        std::wstring before;
        const bool hadKey = keyExists(key);
        // Three cases for the undo: a value existed (write it back), a key without a default value
        // (delete that value), or no key at all (delete the key).
        const bool hadValue = hadKey && readDefaultValue(key, before);
        const LSTATUS status = writeDefaultValue(key, QDir::toNativeSeparators(manifestPath(key.chromium)).toStdWString());
        if (status != ERROR_SUCCESS) {
            outcome.problem = QStringLiteral("could not write the registry key %1: %2").arg(shownKey(key), systemReason(status));
            outcome.done.clear();
            return outcome;
        }
        // key refers into the static browserKeys array, so capturing it by reference stays valid
        // after the loop.
        undo.add([&key, hadKey, hadValue, before] {
            if (hadValue)
                writeDefaultValue(key, before);
            else if (hadKey)
                RegDeleteKeyValueW(HKEY_CURRENT_USER, keyName(key).c_str(), nullptr);
            else
                RegDeleteKeyW(HKEY_CURRENT_USER, keyName(key).c_str());
        });
        outcome.done.append(shownKey(key));
    }
    undo.keep();
    return outcome;
}

RegistrationOutcome unregisterBrowsers(const QString &executablePath)
{
    RegistrationOutcome outcome;
    // Only a manifest naming this program is this program's, and only a key
    // naming such a manifest.
    FileBefore manifests[2];
    // Indexed by chromium as a bool, so [1] is the Chromium-style file and [0] is Firefox's.
    bool ours[2] = {false, false};
    for (bool chromium : {true, false}) {
        // An unreadable manifest stops the command before anything has changed.
        if (!readFile(manifestPath(chromium), manifests[chromium], outcome.problem))
            return outcome;
        ours[chromium] = manifests[chromium].existed && manifestNamesProgram(manifests[chromium].contents, executablePath);
    }
    Undo undo;
    for (const BrowserKey &key : browserKeys) {
        if (!keyExists(key))
            continue;
        std::wstring value;
        // The value and the expected path are compared case-insensitively after their separators
        // are normalised.
        const bool named = readDefaultValue(key, value)
                           && QDir::toNativeSeparators(QString::fromStdWString(value))
                                      .compare(QDir::toNativeSeparators(manifestPath(key.chromium)), Qt::CaseInsensitive)
                                  == 0;
        // A key stays if its value names another file, or if the file it names is not this
        // program's.
        if (!named || !ours[key.chromium]) {
            outcome.kept.append(shownKey(key) + QStringLiteral(", which names another program"));
            continue;
        }
        const LSTATUS status = RegDeleteKeyW(HKEY_CURRENT_USER, keyName(key).c_str());
        if (status != ERROR_SUCCESS) {
            outcome.problem = QStringLiteral("could not remove the registry key %1: %2").arg(shownKey(key), systemReason(status));
            outcome.done.clear();
            return outcome;
        }
        // The undo recreates the deleted key by writing its old default value.
        undo.add([&key, value] { writeDefaultValue(key, value); });
        outcome.done.append(shownKey(key));
    }
    // Manifests are removed only after the keys that name them.
    for (bool chromium : {true, false}) {
        const QString path = manifestPath(chromium);
        if (!manifests[chromium].existed)
            continue;
        if (!ours[chromium]) {
            outcome.kept.append(QDir::toNativeSeparators(path) + QStringLiteral(", which names another program"));
            continue;
        }
        QFile file(path);
        if (!file.remove()) {
            outcome.problem = QStringLiteral("could not remove %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
            outcome.done.clear();
            return outcome;
        }
        const FileBefore before = manifests[chromium];
        undo.add([path, before] { restoreFile(path, before); });
        outcome.done.append(QDir::toNativeSeparators(path));
    }
    // From here on nothing is undone: removing the folder is not part of the command's
    // all-or-nothing.
    undo.keep();
    // The folder that registering made goes too, unless something else is in it.
    const QString folder = manifestFolder();
    // rmdir fails on a folder that is not empty, so the folder goes only when empty.
    if (QDir(folder).exists() && QDir().rmdir(folder))
        outcome.done.append(QDir::toNativeSeparators(folder));
    return outcome;
}
