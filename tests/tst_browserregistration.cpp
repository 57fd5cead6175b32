// --register-browsers and --unregister-browsers on Linux: they change only
// the manifests they own, all of them or, when something fails, nothing.

#include "browserregistration.h"
#include "hostmanifest.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString program = QStringLiteral("/opt/veltrin/bin/veltrin");
const QString name = QStringLiteral("/org.veltrin.fill.json");

// The three manifest paths under a home folder. Tests refer to them by index 0, 1 and 2, and
// outcome.done is compared against this exact order.
QStringList manifestPaths(const QString &home)
{
    return {home + QStringLiteral("/.config/chromium/NativeMessagingHosts") + name,
            home + QStringLiteral("/.config/google-chrome/NativeMessagingHosts") + name,
            home + QStringLiteral("/.mozilla/native-messaging-hosts") + name};
}

// Every file, folder and link under folder: its mode and its contents or
// target.
QMap<QString, QString> snapshot(const QString &folder)
{
    // Keys are absolute paths and QMap keeps them sorted, so two snapshots compare entry by entry
    // whatever order the iterator visits them in.
    QMap<QString, QString> found;
    // Hidden is needed because every manifest folder starts with a dot.
    QDirIterator each(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (each.hasNext()) {
        const QString path = each.next();
        struct stat status;
        // lstat rather than stat, so a link is recorded as a link and not as the file it points
        // to; when lstat fails the mode is 0, which matches neither branch below, so only "0" is
        // kept.
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            status.st_mode = 0;
        // Octal mode with type bits, e.g. "100644" for a 0644 regular file, so a change of either
        // type or permissions shows up as a difference.
        QString what = QString::number(status.st_mode, 8);
        if (S_ISLNK(status.st_mode)) {
            // For a link the target path is kept and its contents are not; the target itself is
            // snapshotted as its own entry only when it lies under the folder, as elsewhere.json
            // does.
            what += QStringLiteral(" -> ") + QFileInfo(path).symLinkTarget();
        } else if (S_ISREG(status.st_mode)) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            what += QLatin1Char(' ') + QString::fromUtf8(file.readAll());
        }
        found.insert(path, what);
    }
    return found;
}

// -1 when lstat fails, so a missing manifest fails a mode comparison instead of matching.
int modeOf(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode) : -1;
}

void writeFile(const QString &path, const QByteArray &contents)
{
    // Creates every missing parent folder first, so a setup can place a file several levels deep
    // in an empty home.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

} // namespace

// Each row runs in its own temporary home, with HOME pointing at it and XDG_CONFIG_HOME unset, and
// with umask at 022; cleanup restores HOME and the umask and deletes the folder.
class TestBrowserRegistration : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void registerBrowsers_data();
    void registerBrowsers();
    void unregisterBrowsers_data();
    void unregisterBrowsers();

private:
    void prepare(const QString &setUp);

    // Created in init and deleted in cleanup, once for each data row.
    QTemporaryDir *home = nullptr;
    QByteArray savedHome;
    mode_t savedUmask = 022;
};

void TestBrowserRegistration::init()
{
    // init runs before every data row, so no row sees files left by another.
    home = new QTemporaryDir;
    QVERIFY(home->isValid());
    savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home->path()));
    // Unset so the outer environment's value is not seen while a row runs.
    qunsetenv("XDG_CONFIG_HOME");
    // umask returns the previous mask, which cleanup puts back; 022 is the baseline each row
    // starts from and that registerBrowsers resets to after its call.
    savedUmask = ::umask(022);
}

void TestBrowserRegistration::cleanup()
{
    ::umask(savedUmask);
    // HOME is restored even after a row changed or unset it.
    qputenv("HOME", savedHome);
    QDir(home->path()).removeRecursively();
    delete home;
}

// What the home folder holds before the command.
void TestBrowserRegistration::prepare(const QString &setUp)
{
    // setUp must match one of the strings below exactly; an empty or unknown string leaves the
    // home empty.
    const QStringList manifests = manifestPaths(home->path());
    const QString elsewhere = home->path() + QStringLiteral("/elsewhere.json");
    if (setUp == QLatin1String("link to a file elsewhere")) {
        writeFile(elsewhere, "someone else's");
        QDir().mkpath(QFileInfo(manifests.at(1)).path());
        // Manifest 1 is a link to a file outside every manifest folder; registration is expected
        // to succeed and leave elsewhere.json as it was.
        QVERIFY(QFile::link(elsewhere, manifests.at(1)));
    } else if (setUp == QLatin1String("a file where a folder goes")) {
        writeFile(manifests.at(0), chromiumHostManifest(QStringLiteral("/opt/older/veltrin")));
        // A plain file named .mozilla stops the folder for manifest 2 from being made, while
        // manifest 0 already holds an older manifest; the failing row then expects that older file
        // unchanged.
        writeFile(home->path() + QStringLiteral("/.mozilla"), "a file");
    } else if (setUp == QLatin1String("a folder it may not write")) {
        writeFile(manifests.at(1), "an older manifest");
        QDir().mkpath(QFileInfo(manifests.at(2)).path());
        // 0555 leaves the folder of manifest 2 readable but not writable, while manifest 1 already
        // holds other contents that a failing run must not replace.
        QVERIFY(::chmod(QFile::encodeName(QFileInfo(manifests.at(2)).path()).constData(), 0555) == 0);
    } else if (setUp == QLatin1String("another copy's")) {
        writeFile(manifests.at(0), chromiumHostManifest(QStringLiteral("/opt/other-copy/veltrin")));
        // Manifest 0 names another program path and manifest 2 names this one, so unregistration
        // removes only manifest 2.
        writeFile(manifests.at(2), firefoxHostManifest(program));
    } else if (setUp == QLatin1String("a link to ours")) {
        writeFile(elsewhere, firefoxHostManifest(program));
        QDir().mkpath(QFileInfo(manifests.at(2)).path());
        // Manifest 2 is a link to a file holding this program's manifest; the link goes and the
        // file it points to stays.
        QVERIFY(QFile::link(elsewhere, manifests.at(2)));
    } else if (setUp == QLatin1String("not a manifest")) {
        // Not valid JSON, so it cannot be read as anyone's manifest and is kept.
        writeFile(manifests.at(1), "{");
    }
}

void TestBrowserRegistration::registerBrowsers_data()
{
    QTest::addColumn<QString>("setUp");
    // Empty unsets HOME, "." keeps the temporary home, and anything else is set literally.
    QTest::addColumn<QByteArray>("homeVariable");  // "." for the folder made
    QTest::addColumn<int>("umask");
    QTest::addColumn<QString>("path");
    // A substring of outcome.problem is enough to match.
    QTest::addColumn<QString>("problem");         // a word of the reason; empty when all is written

    QTest::newRow("a fresh home") << QString() << QByteArray(".") << 022 << program << QString();
    QTest::newRow("umask 000") << QString() << QByteArray(".") << 0 << program << QString();
    QTest::newRow("umask 077") << QString() << QByteArray(".") << 077 << program << QString();
    QTest::newRow("a manifest that links elsewhere") << QStringLiteral("link to a file elsewhere") << QByteArray(".")
                                                     << 022 << program << QString();
    QTest::newRow("a folder that cannot be made") << QStringLiteral("a file where a folder goes") << QByteArray(".")
                                                  << 022 << program << QStringLiteral("Not a directory");
    // Only added when not running as root, since root writes regardless of the folder's permission
    // bits.
    if (::geteuid() != 0)
        QTest::newRow("a folder it may not write") << QStringLiteral("a folder it may not write") << QByteArray(".")
                                                   << 022 << program << QStringLiteral("Permission denied");
    QTest::newRow("no HOME") << QString() << QByteArray() << 022 << program << QStringLiteral("HOME");
    QTest::newRow("a relative HOME") << QString() << QByteArray("home") << 022 << program << QStringLiteral("HOME");
    // The path holds U+FFFD, which the expected problem ties to UTF-8.
    QTest::newRow("a path that is not UTF-8") << QString() << QByteArray(".") << 022
                                              << QStringLiteral("/opt/v\uFFFDltrin/veltrin") << QStringLiteral("UTF-8");
    QTest::newRow("no path") << QString() << QByteArray(".") << 022 << QString() << QStringLiteral("UTF-8");
}

void TestBrowserRegistration::registerBrowsers()
{
    QFETCH(QString, setUp);
    QFETCH(QByteArray, homeVariable);
    QFETCH(int, umask);
    QFETCH(QString, path);
    QFETCH(QString, problem);

    prepare(setUp);
    // Taken before HOME is changed, so it is always the temporary home that is compared.
    const QMap<QString, QString> before = snapshot(home->path());
    if (homeVariable.isEmpty())
        qunsetenv("HOME");
    else if (homeVariable != ".")
        qputenv("HOME", homeVariable);
    ::umask(mode_t(umask));
    // The row's umask is in force only around this call, and 022 is put back before the snapshot
    // and checks below.
    const RegistrationOutcome outcome = ::registerBrowsers(path);
    ::umask(022);
    const QMap<QString, QString> after = snapshot(home->path());
    const QStringList manifests = manifestPaths(home->path());

    if (!problem.isEmpty()) {
        QVERIFY2(outcome.problem.contains(problem), qPrintable(outcome.problem));
        QVERIFY(outcome.done.isEmpty());
        // On failure nothing may change at all: not even a manifest written before the one that
        // failed.
        QCOMPARE(after, before);
        // With the relative HOME "home", nothing may be created relative to the working directory.
        QVERIFY(!QFileInfo::exists(QStringLiteral("home")));
        return;
    }
    QCOMPARE(outcome.problem, QString());
    QCOMPARE(outcome.done, manifests);
    for (const QString &manifest : manifests) {
        // The mode is 0644 whatever the umask: umask 077 alone would give 0600 and umask 000 would
        // give 0666.
        QCOMPARE(modeOf(manifest), int(S_IFREG | 0644));
        // Climbs from the manifest's folder to the home folder, so each folder made on the way
        // must be 0755, e.g. NativeMessagingHosts, then its parent, then .config.
        for (QString folder = QFileInfo(manifest).path(); folder != home->path(); folder = QFileInfo(folder).path())
            QCOMPARE(modeOf(folder), int(S_IFDIR | 0755));
        QFile file(manifest);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("path")).toString(), program);
    }
    // Nothing else changed: a file a manifest linked to is as it was.
    for (auto entry = before.constBegin(); entry != before.constEnd(); ++entry) {
        // Manifests are left out because they are expected to change; in the link row manifest 1
        // turns from a link into a file while elsewhere.json stays.
        if (!manifests.contains(entry.key()))
            QCOMPARE(after.value(entry.key()), entry.value());
    }
}

void TestBrowserRegistration::unregisterBrowsers_data()
{
    QTest::addColumn<QString>("setUp");
    // Indexes into manifestPaths.
    QTest::addColumn<QList<int>>("removed");  // which of the three manifests
    QTest::addColumn<QList<int>>("kept");

    QTest::newRow("its own") << QString() << QList<int>{0, 1, 2} << QList<int>{};
    QTest::newRow("another copy's stays") << QStringLiteral("another copy's") << QList<int>{2} << QList<int>{0};
    QTest::newRow("a link to its own: the link goes") << QStringLiteral("a link to ours") << QList<int>{2} << QList<int>{};
    QTest::newRow("not a manifest stays") << QStringLiteral("not a manifest") << QList<int>{} << QList<int>{1};
}

void TestBrowserRegistration::unregisterBrowsers()
{
    QFETCH(QString, setUp);
    QFETCH(QList<int>, removed);
    QFETCH(QList<int>, kept);

    const QStringList manifests = manifestPaths(home->path());
    // With no setUp, registering first makes all three manifests this program's.
    if (setUp.isEmpty())
        QCOMPARE(::registerBrowsers(program).problem, QString());
    prepare(setUp);
    const QMap<QString, QString> before = snapshot(home->path());
    const RegistrationOutcome outcome = ::unregisterBrowsers(program);
    QCOMPARE(outcome.problem, QString());
    const QMap<QString, QString> after = snapshot(home->path());

    QStringList removedPaths;
    for (int index : removed)
        removedPaths.append(manifests.at(index));
    // done lists the removed manifests in the same order as manifestPaths.
    QCOMPARE(outcome.done, removedPaths);
    QCOMPARE(outcome.kept.size(), kept.size());
    for (int index : kept)
        QVERIFY2(outcome.kept.join(QLatin1Char('\n')).contains(manifests.at(index)), qPrintable(outcome.kept.join(QLatin1Char('\n'))));
    for (auto entry = before.constBegin(); entry != before.constEnd(); ++entry) {
        // Every path present before: a removed manifest is gone, and every other entry, link
        // targets included, is unchanged.
        if (removedPaths.contains(entry.key()))
            QVERIFY2(!after.contains(entry.key()), qPrintable(entry.key()));
        else
            QCOMPARE(after.value(entry.key()), entry.value());
    }
}

// No GUI is needed, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestBrowserRegistration)
#include "tst_browserregistration.moc"
