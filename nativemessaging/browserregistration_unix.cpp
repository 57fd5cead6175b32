/*
 * Registers and unregisters this program with Chromium, Chrome and Firefox on Unix by writing or
 * removing a per-user manifest in each browser's folder. Each command walks the three places in
 * order and does all its folder and file work through one Changes object, which first records what
 * each path held. If any step fails, the command returns early and empties done, and the Changes
 * destructor restores the recorded paths newest first and removes the folders it made. Only when
 * every place succeeds does keep() stop that rollback.
 */
#include "browserregistration.h"

#include "hostmanifest.h"

#include <QFile>
#include <QFileInfo>
#include <QVector>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One browser's manifest folder; chromium picks the Chromium-style manifest rather than the
// Firefox one.
struct ManifestPlace
{
    QString folder;
    bool chromium;
};

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The manifests' folders, from HOME and XDG_CONFIG_HOME as the browsers read
// them; empty, with the reason, when HOME is not an absolute path (the files
// would land under / or the current folder).
QList<ManifestPlace> manifestPlaces(QString &problem)
{
    const QString home = QFile::decodeName(qgetenv("HOME"));
    if (!home.startsWith(QLatin1Char('/'))) {
        problem = QStringLiteral("HOME is not an absolute path, so there is no home folder to register the browsers in");
        return {};
    }
    QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
    // An unset or relative XDG_CONFIG_HOME falls back to HOME/.config.
    if (!config.startsWith(QLatin1Char('/')))
        config = home + QStringLiteral("/.config");
    return {{config + QStringLiteral("/chromium/NativeMessagingHosts"), true},
            {config + QStringLiteral("/google-chrome/NativeMessagingHosts"), true},
            {home + QStringLiteral("/.mozilla/native-messaging-hosts"), false}};
}

QString manifestPath(const ManifestPlace &place)
{
    return place.folder + QLatin1Char('/') + hostName() + QStringLiteral(".json");
}

// What a command changed so far, to be put back when a later step fails.
class Changes
{
public:
    // Destruction without keep() undoes everything recorded, so any early return from a command
    // rolls back.
    ~Changes()
    {
        if (!kept)
            rollBack();
    }

    void keep() { kept = true; }

    // Makes folder and its missing parents, 0755 whatever the umask.
    bool makeFolder(const QString &folder, QString &problem)
    {
        const QByteArray path = QFile::encodeName(folder);
        QList<QByteArray> parts;
        // Each prefix ending before a slash is a parent, from the top down: for /a/b/c the parts
        // are /a, /a/b, then /a/b/c. The search starts at 1 so the root itself is skipped.
        for (int slash = path.indexOf('/', 1); slash != -1; slash = path.indexOf('/', slash + 1))
            parts.append(path.left(slash));
        parts.append(path);
        for (const QByteArray &part : parts) {
            if (::mkdir(part.constData(), 0755) == 0) {
                // Only folders this call made are recorded, prepended so that rollback removes the
                // deepest first. The chmod then overrides the umask that mkdir applied.
                createdFolders.prepend(part);
                if (::chmod(part.constData(), 0755) != 0)
                    return fail(problem, QStringLiteral("could not make the folder %1"), part);
            } else if (errno != EEXIST) {
                return fail(problem, QStringLiteral("could not make the folder %1"), part);
            }
        }
        return true;
    }

    // Puts contents at target, 0644 whatever the umask: written beside it and
    // renamed over it, so that a symbolic link there is replaced, never
    // written through, and no file is ever half-written.
    bool writeFile(const QString &target, const QByteArray &contents, QString &problem)
    {
        const QByteArray path = QFile::encodeName(target);
        // The temporary sits in the same folder as the target, so the rename below replaces the
        // target in one step.
        const QByteArray temporary = path + ".new";
        ::unlink(temporary.constData());
        // O_EXCL with O_NOFOLLOW refuses to open through a link or an existing file at the
        // temporary name.
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return fail(problem, QStringLiteral("could not write %1"), path);
        bool written = ::fchmod(fd, 0644) == 0;
        // Short writes continue from where they stopped, and an interrupted write (EINTR) retries.
        // A zero count or any other error ends the loop as failed.
        for (qint64 at = 0; written && at < contents.size();) {
            const ssize_t count = ::write(fd, contents.constData() + at, size_t(contents.size() - at));
            written = count > 0 || (count < 0 && errno == EINTR);
            at += qMax<ssize_t>(count, 0);
        }
        // fsync makes the bytes durable before the rename can make them visible.
        written = written && ::fsync(fd) == 0;
        // errno is kept now because close may overwrite it; a close failure replaces the reason
        // only when nothing failed before.
        int error = errno;
        if (::close(fd) != 0 && written) {
            written = false;
            error = errno;
        }
        // The target's old state is saved only once the new bytes are ready. That appends the
        // Before entry which the rename below marks done.
        if (written && !save(path, problem)) {
            ::unlink(temporary.constData());
            return false;
        }
        if (!written || ::rename(temporary.constData(), path.constData()) != 0) {
            // When the rename failed, its errno is the reason; otherwise the errno kept from the
            // write steps is put back so that fail reports it.
            error = written ? errno : error;
            ::unlink(temporary.constData());
            errno = error;
            return fail(problem, QStringLiteral("could not write %1"), path);
        }
        // Marked done only after the rename, so rollback touches only paths this command really
        // changed.
        replaced.last().done = true;
        return true;
    }

    bool removeFile(const QString &target, QString &problem)
    {
        const QByteArray path = QFile::encodeName(target);
        // The file's bytes, or a link's target, are saved before it goes, so rollback can bring it
        // back.
        if (!save(path, problem))
            return false;
        if (::unlink(path.constData()) != 0)
            return fail(problem, QStringLiteral("could not remove %1"), path);
        replaced.last().done = true;
        return true;
    }

private:
    // A file as it was before the command: a link's target, a file's bytes.
    struct Before
    {
        QByteArray path;
        bool existed = false;
        bool link = false;
        QByteArray contents;
        mode_t mode = 0644;
        // Set once the change went through; rollback skips entries left false.
        bool done = false;
    };

    bool save(const QByteArray &path, QString &problem)
    {
        Before before;
        before.path = path;
        struct stat status;
        // lstat, not stat, so a link is recorded as a link and restored as one rather than as its
        // target's bytes.
        if (::lstat(path.constData(), &status) == 0) {
            before.existed = true;
            before.link = S_ISLNK(status.st_mode);
            before.mode = status.st_mode & 07777;
            if (before.link) {
                QByteArray target(4096, '\0');
                // readlink writes no terminator, so only the first size bytes are kept.
                const ssize_t size = ::readlink(path.constData(), target.data(), size_t(target.size()));
                if (size < 0)
                    return fail(problem, QStringLiteral("could not read %1"), path);
                before.contents = target.left(int(size));
            } else {
                QFile file(QFile::decodeName(path));
                if (!file.open(QIODevice::ReadOnly)) {
                    problem = QStringLiteral("could not read %1: %2").arg(file.fileName(), file.errorString());
                    return false;
                }
                before.contents = file.readAll();
            }
        } else if (errno != ENOENT) {
            return fail(problem, QStringLiteral("could not read %1"), path);
        }
        replaced.append(before);
        return true;
    }

    bool fail(QString &problem, const QString &what, const QByteArray &path)
    {
        // Reads errno, so it must be called before anything else can change errno.
        problem = what.arg(QFile::decodeName(path)) + QStringLiteral(": ") + systemReason(errno);
        return false;
    }

    void rollBack()
    {
        // Undoes in the reverse order of the changes.
        for (auto before = replaced.crbegin(); before != replaced.crend(); ++before) {
            if (!before->done)
                continue;
            // Each restore is built at the path plus .old and renamed over the path, the same
            // one-step replace that writeFile uses.
            const QByteArray temporary = before->path + ".old";
            ::unlink(temporary.constData());
            if (!before->existed) {
                ::unlink(before->path.constData());
            } else if (before->link) {
                // A link is recreated with its saved target under the temporary name, then renamed
                // into place.
                if (::symlink(before->contents.constData(), temporary.constData()) == 0)
                    ::rename(temporary.constData(), before->path.constData());
            } else {
                const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
                // When the temporary cannot be made, this entry stays as the command left it and
                // rollback moves on.
                if (fd < 0)
                    continue;
                // fchmod puts back the saved permission bits, which were masked with 07777 when
                // saved.
                const bool written = ::write(fd, before->contents.constData(), size_t(before->contents.size()))
                                         == ssize_t(before->contents.size())
                                     && ::fchmod(fd, before->mode) == 0;
                if (::close(fd) == 0 && written)
                    ::rename(temporary.constData(), before->path.constData());
                else
                    ::unlink(temporary.constData());
            }
        }
        // Folders come deepest first, and rmdir removes only empty ones, so a folder holding other
        // files stays.
        for (const QByteArray &folder : createdFolders)
            ::rmdir(folder.constData());
    }

    QVector<Before> replaced;
    QList<QByteArray> createdFolders;  // deepest first
    bool kept = false;
};

} // namespace

RegistrationOutcome registerBrowsers(const QString &executablePath)
{
    RegistrationOutcome outcome;
    outcome.problem = programPathProblem(executablePath);
    if (!outcome.problem.isEmpty())
        return outcome;
    // places is empty only when manifestPlaces set a problem.
    const QList<ManifestPlace> places = manifestPlaces(outcome.problem);
    if (places.isEmpty())
        return outcome;
    Changes changes;
    for (const ManifestPlace &place : places) {
        const QString path = manifestPath(place);
        const QByteArray manifest = place.chromium ? chromiumHostManifest(executablePath)
                                                   : firefoxHostManifest(executablePath);
        // Returning here destroys changes without keep(), which also undoes the folders and files
        // of earlier places, so done is emptied to match.
        if (!changes.makeFolder(place.folder, outcome.problem) || !changes.writeFile(path, manifest, outcome.problem)) {
            outcome.done.clear();
            return outcome;
        }
        outcome.done.append(path);
    }
    changes.keep();
    return outcome;
}

// Needs no path check, since it only compares existing manifests with the path.
RegistrationOutcome unregisterBrowsers(const QString &executablePath)
{
    RegistrationOutcome outcome;
    const QList<ManifestPlace> places = manifestPlaces(outcome.problem);
    if (places.isEmpty())
        return outcome;
    Changes changes;
    for (const ManifestPlace &place : places) {
        const QString path = manifestPath(place);
        QFile file(path);
        // A dangling link fails exists() but is still an entry here; it then cannot be opened and
        // is kept.
        if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
            continue;
        // An unreadable manifest, or one naming another path, is left in place and reported as
        // kept.
        if (!file.open(QIODevice::ReadOnly) || !manifestNamesProgram(file.readAll(), executablePath)) {
            outcome.kept.append(path + QStringLiteral(", which names another program"));
            continue;
        }
        // A failure undoes the removals already made at earlier places.
        if (!changes.removeFile(path, outcome.problem)) {
            outcome.done.clear();
            return outcome;
        }
        outcome.done.append(path);
    }
    changes.keep();
    return outcome;
}
