// What an attacker who reads the window's memory finds after the fields have
// been emptied: the whole readable memory of this process is searched for the
// master phrase and the password, in UTF-8 and UTF-16, and for any piece of
// the phrase that a partly overwritten copy would leave. On Windows the
// phrase is typed through the system's keyboard input.

#include "mainwindow.h"
#include "memoryscan.h"
#include "passwordwidget.h"
#include "secretwipe.h"
#include "widgetprobe.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopedPointer>
#include <QTest>

#include <cstdlib>
#include <cstring>

#if defined(Q_OS_WIN)
#include <windows.h>
#endif

using namespace WidgetProbe;

namespace {

const int phraseLength = 40;
// The shortest run of the phrase's characters that counts as a piece of it.
const int pieceLength = 6;

enum class Moment { PasswordClear, ClearAll, PhraseClear };

// Set where the test runs under settings of glibc's allocator that the
// wiping leaves alone (tests/CMakeLists.txt), to say which: copies are
// expected there.
const QByteArray notWiped = qgetenv("VELTRIN_EXPECT_NOT_WIPED");

} // namespace

Q_DECLARE_METATYPE(Moment)

class TestWindowMemory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scanFindsPlantedCopies_data();
    void scanFindsPlantedCopies();
    void noCopyLeft_data();
    void noCopyLeft();

private:
    PasswordWidget *field(MainWindow *window, const QString &captionText) const;
    void type(QLineEdit *entry, const MaskedSecret &secret) const;
    void expire(PasswordWidget *field) const;
};

PasswordWidget *TestWindowMemory::field(MainWindow *window, const QString &captionText) const
{
    for (PasswordWidget *candidate : window->findChildren<PasswordWidget *>()) {
        if (caption(candidate)->text() == captionText)
            return candidate;
    }
    return nullptr;
}

#if defined(Q_OS_WIN)
// Key by key through the system's keyboard input, as the user types: each
// character's UTF-16 units go in as key presses of their own into the window
// that has the focus, and reach the field through the system's key messages.
void TestWindowMemory::type(QLineEdit *entry, const MaskedSecret &secret) const
{
    entry->activateWindow();
    entry->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(entry->window()));
    for (int i = 0; i < secret.characterCount(); ++i) {
        const QString text = secret.character(i);
        const int typed = entry->text().size() + text.size();
        for (const QChar unit : text) {
            INPUT keys[2] = {};
            keys[0].type = INPUT_KEYBOARD;
            keys[0].ki.wScan = unit.unicode();
            keys[0].ki.dwFlags = KEYEVENTF_UNICODE;
            keys[1] = keys[0];
            keys[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
            QCOMPARE(SendInput(2, keys, sizeof(INPUT)), UINT(2));
        }
        QTRY_COMPARE(entry->text().size(), typed);
    }
}
#else
// Key by key, as the user types: each event carries one character.
void TestWindowMemory::type(QLineEdit *entry, const MaskedSecret &secret) const
{
    for (int i = 0; i < secret.characterCount(); ++i) {
        const QString text = secret.character(i);
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QApplication::sendEvent(entry, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
        QApplication::sendEvent(entry, &release);
    }
}
#endif

// The countdown runs out: the field's own timer event, delivered now.
void TestWindowMemory::expire(PasswordWidget *field) const
{
    const auto running = timers(field);
    QCOMPARE(running.size(), 1);
    QTimerEvent expiry(running.first().timerId);
    QApplication::sendEvent(field, &expiry);
    QVERIFY(field->text().isEmpty());
}

void TestWindowMemory::initTestCase()
{
#if defined(Q_OS_WIN)
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("windows"));
#else
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
#endif
}

void TestWindowMemory::scanFindsPlantedCopies_data()
{
    QTest::addColumn<bool>("utf16");
    QTest::newRow("UTF-8 copy") << false;
    QTest::newRow("UTF-16 copy") << true;
}

// The scan itself: a planted copy is found exactly once, and no more after
// it has been overwritten.
void TestWindowMemory::scanFindsPlantedCopies()
{
    QFETCH(bool, utf16);
    const MaskedSecret secret = MaskedSecret::generated(7, phraseLength);
    const std::size_t room = std::size_t(phraseLength) * 4;
    auto *copy = static_cast<char *>(std::calloc(room, 1));
    QVERIFY(copy);
    std::size_t size = 0;
    for (int i = 0; i < secret.characterCount(); ++i) {
        const QString character = secret.character(i);
        const QByteArray bytes = utf16 ? QByteArray(reinterpret_cast<const char *>(character.utf16()), character.size() * 2)
                                       : character.toUtf8();
        std::memcpy(copy + size, bytes.constData(), std::size_t(bytes.size()));
        size += std::size_t(bytes.size());
    }
    const QString whole = utf16 ? QStringLiteral("UTF-16 whole") : QStringLiteral("UTF-8 whole");
    MemoryScan scan;
    const int planted = scan.add(QStringLiteral("planted"), secret);
    QVERIFY(scan.run(0));
    const int found = scan.count(planted, whole);
    const qint64 scanned = scan.bytesScanned();
    wipeSecret(copy, room);
    QVERIFY(scan.run(0));
    std::free(copy);

    QVERIFY2(scanned > 1 << 20, qPrintable(QString::number(scanned)));
    QVERIFY2(found == 1, qPrintable(QString::number(found)));
    QVERIFY2(scan.count(planted) == 0, qPrintable(scan.describe(planted)));
}

void TestWindowMemory::noCopyLeft_data()
{
    QTest::addColumn<Moment>("moment");
    QTest::addColumn<quint32>("seed");  // 0: a new one each run
    QTest::addColumn<int>("length");
    QTest::newRow("after the password's ten-second clear") << Moment::PasswordClear << 101u << phraseLength;
    QTest::newRow("after Clear all") << Moment::ClearAll << 202u << phraseLength;
    QTest::newRow("after the phrases' five-minute clear") << Moment::PhraseClear << 303u << phraseLength;
    QTest::newRow("after Clear all, random 24-character phrase") << Moment::ClearAll << 0u << 24;
    QTest::newRow("after the phrases' five-minute clear, random 24-character phrase")
        << Moment::PhraseClear << 0u << 24;
    // Gives "sk-soto-458", whose first half is also in libicudata's tables:
    // a file's constants are no copy left behind.
    QTest::newRow("after the phrases' five-minute clear, a password half found in the locale tables")
        << Moment::PhraseClear << 979808023u << 24;
}

void TestWindowMemory::noCopyLeft()
{
    QFETCH(Moment, moment);
    QFETCH(quint32, seed);
    QFETCH(int, length);
    const MaskedSecret phrase = seed ? MaskedSecret::generated(seed, length) : MaskedSecret::generatedAtRandom(length, seed);
    // A failure names the seed, so that the same phrase can be tried again.
    const QString phraseSeed = QStringLiteral("phrase seed %1: ").arg(seed);

    QScopedPointer<MainWindow> window(new MainWindow(nullptr));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.data()));
    PasswordWidget *masterField = field(window.data(), QStringLiteral("Master phrase"));
    PasswordWidget *confirmField = field(window.data(), QStringLiteral("Confirm phrase"));
    PasswordWidget *siteField = field(window.data(), QStringLiteral("Web Site"));
    PasswordWidget *passwordField = field(window.data(), QStringLiteral("Password"));
    type(entry(masterField), phrase);
    type(entry(confirmField), phrase);
    QTest::keyClicks(entry(siteField), QStringLiteral("example.com"));
    QVERIFY(phrase.equals(masterField->text()));
    QVERIFY(phrase.equals(confirmField->text()));
    QTest::keyClick(entry(siteField), Qt::Key_Return);
    const MaskedSecret password = MaskedSecret::fromText(passwordField->text());
    QVERIFY(password.characterCount() > 4);
    QAction *clearAll = nullptr;
    for (QAction *action : window->findChildren<QAction *>()) {
        if (action->text() == QStringLiteral("Cl&ear all"))
            clearAll = action;
    }
    QVERIFY(clearAll);

    MemoryScan scan;
    const int phraseIndex = scan.add(QStringLiteral("master phrase"), phrase);
    const int passwordIndex = scan.add(QStringLiteral("password"), password);
    const int piecesIndex = scan.add(QStringLiteral("pieces of the master phrase"), phrase.runs(pieceLength));
    // The live fields hold both, so the scan must see them there.
    QVERIFY(scan.run(0));
    QVERIFY2(scan.count(phraseIndex, QStringLiteral("UTF-16 whole")) >= 2, qPrintable(scan.describe(phraseIndex)));
    QVERIFY2(scan.count(passwordIndex, QStringLiteral("UTF-16 whole")) >= 1, qPrintable(scan.describe(passwordIndex)));
    const QString lastPiece = QStringLiteral("UTF-16 characters %1 to %2").arg(length - pieceLength + 1).arg(length);
    QVERIFY2(scan.count(piecesIndex, lastPiece) >= 2, qPrintable(scan.describeFound(piecesIndex)));

    switch (moment) {
    case Moment::PasswordClear:
        expire(passwordField);
        break;
    case Moment::ClearAll:
        clearAll->trigger();
        break;
    case Moment::PhraseClear:
        expire(passwordField);
        expire(masterField);
        expire(confirmField);
        break;
    }
    QVERIFY(passwordField->text().isEmpty());

    QVERIFY(scan.run(0));
    // After the password's own clear the phrases are still in their fields.
    const bool phraseGone = moment != Moment::PasswordClear;
    const int left = scan.count(passwordIndex) + (phraseGone ? scan.count(phraseIndex) + scan.count(piecesIndex) : 0);
    if (!notWiped.isEmpty()) {
        // Unwiped, the password's copy is left after its own clear in
        // about half the runs, the copies after the phrases' clear always.
        if (moment == Moment::PasswordClear)
            QSKIP(qPrintable(QStringLiteral("not wiped (%1): a copy may or may not be left").arg(QString::fromLocal8Bit(notWiped))));
        QEXPECT_FAIL("", notWiped.constData(), Continue);
    }
    QVERIFY2(left == 0, qPrintable(phraseSeed + scan.describe(passwordIndex) + QStringLiteral("; ")
                                   + scan.describe(phraseIndex) + QStringLiteral("; ") + scan.describeFound(piecesIndex)));
}

QTEST_MAIN(TestWindowMemory)
#include "tst_windowmemory.moc"
