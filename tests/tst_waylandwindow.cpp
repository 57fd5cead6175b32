// The window as a client of a Wayland compositor: keys come through a
// virtual keyboard (wtype), and another client reads the clipboard
// (wl-paste), the way a person's keys and another program's paste do.

#include "mainwindow.h"
#include "passwordwidget.h"
#include "widgetprobe.h"
#include "windowdriver.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

using namespace WidgetProbe;
using namespace WindowDriver;

class TestWaylandWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void requestKeys_data();
    void requestKeys();
    void clearAll_data();
    void clearAll();
    void capsLockWarning_data();
    void capsLockWarning();
    void appId();

private:
    PasswordWidget *field(const QString &caption) const;
    void focus(const QString &caption);
    static void wtype(const QStringList &arguments);

    MainWindow *window = nullptr;
};

PasswordWidget *TestWaylandWindow::field(const QString &captionText) const
{
    return fieldCaptioned(window, captionText);
}

void TestWaylandWindow::focus(const QString &captionText)
{
    focusField(window, captionText);
}

// Keys through the compositor's virtual keyboard. Each run of wtype is a new
// keyboard, whose very first key a client may miss while it takes in the new
// keymap: a lone Shift goes first.
void TestWaylandWindow::wtype(const QStringList &arguments)
{
    const Outcome typed = runClient(QStringLiteral("wtype"), QStringList{QStringLiteral("-k"), QStringLiteral("Shift_L")} + arguments);
    QCOMPARE(typed.exitCode, 0);
}

void TestWaylandWindow::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName().startsWith(QStringLiteral("wayland")),
             qPrintable(QGuiApplication::platformName()));
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestWaylandWindow::init()
{
    window = new MainWindow(nullptr);
    window->show();
    // The compositor gives a new window the keyboard focus; a client cannot
    // take it.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY(window->isActiveWindow());
}

void TestWaylandWindow::cleanup()
{
    delete window;
    window = nullptr;
}

void TestWaylandWindow::requestKeys_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<bool>("copies");

    const QString ret = QStringLiteral("Return");
    QTest::newRow("Return in Master phrase") << QStringLiteral("Master phrase")
                                             << QStringList{QStringLiteral("-k"), ret} << false;
    QTest::newRow("Ctrl+Return in Web Site") << QStringLiteral("Web Site")
                                             << QStringList{QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("-k"), ret,
                                                            QStringLiteral("-m"), QStringLiteral("ctrl")}
                                             << true;
}

void TestWaylandWindow::requestKeys()
{
    QFETCH(QString, source);
    QFETCH(QStringList, keys);
    QFETCH(bool, copies);

    fillIn(window);
    focus(source);
    wtype(keys);
    const QString password = QString::fromLatin1(correctHorsePassword);
    QTRY_COMPARE(field(QStringLiteral("Password"))->text(), copies ? QStringLiteral("<Copied to clipboard>") : password);
    if (!copies)
        return;

    const Outcome types = runClient(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")});
    QCOMPARE(types.exitCode, 0);
    QVERIFY2(types.out.split('\n').contains("x-kde-passwordManagerHint"), types.out.constData());
    const Outcome pasted = runClient(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
    QCOMPARE(pasted.out, QByteArray(correctHorsePassword));
}

void TestWaylandWindow::clearAll_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("from Web Site") << QStringLiteral("Web Site");
    QTest::newRow("from Password") << QStringLiteral("Password");
}

// What is typed after Clear all goes into Master phrase, hidden, not into
// the field that showed in clear text.
void TestWaylandWindow::clearAll()
{
    QFETCH(QString, source);
    fillIn(window);
    field(QStringLiteral("Password"))->setText(QStringLiteral("shown"));
    focus(source);
    wtype({QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("-k"), QStringLiteral("e"),
           QStringLiteral("-m"), QStringLiteral("ctrl")});
    for (PasswordWidget *each : window->findChildren<PasswordWidget *>())
        QTRY_COMPARE(each->text(), QString());
    wtype({QStringLiteral("again")});
    typedIntoMasterPhraseAlone(window, QStringLiteral("again"));
}

void TestWaylandWindow::capsLockWarning_data()
{
    QTest::addColumn<QString>("caption");
    QTest::newRow("Master phrase") << QStringLiteral("Master phrase");
    QTest::newRow("Confirm phrase") << QStringLiteral("Confirm phrase");
}

// A Wayland client learns the lock state with the key events it gets: the
// warning follows the keys pressed with and without Caps Lock.
void TestWaylandWindow::capsLockWarning()
{
    QFETCH(QString, caption);

    QLineEdit *phrase = entry(field(caption));
    const QRect before = phrase->geometry();
    QAction *warning = capsLockWarningOf(phrase);
    QVERIFY(warning);
    // What the entry paints where the warning goes (a compositor lends its
    // clients' pixels to no one).
    const QRect icon = trailingIconArea(phrase);
    auto painted = [&] { return !onlyGround(phrase->grab(icon).toImage(), phrase); };
    QVERIFY2(!painted(), "at start");
    focus(caption);
    QVERIFY2(!painted(), "with the focus");

    const QStringList withCapsLock = {QStringLiteral("-M"), QStringLiteral("capslock"), QStringLiteral("-k"), QStringLiteral("Shift_L")};
    wtype(withCapsLock);
    QTRY_VERIFY(warning->isVisible());
    QVERIFY2(painted(), "Caps Lock on");
    QCOMPARE(warning->toolTip(), QStringLiteral("Caps Lock is on"));
    QCOMPARE(phrase->geometry(), before);

    wtype({QStringLiteral("-k"), QStringLiteral("Shift_L")});
    QTRY_VERIFY(!warning->isVisible());
    QVERIFY2(!painted(), "Caps Lock off");

    wtype(withCapsLock);
    QTRY_VERIFY(warning->isVisible());
    QVERIFY2(painted(), "Caps Lock on again");
    focus(QStringLiteral("Web Site"));
    QTRY_VERIFY(!warning->isVisible());
    QVERIFY2(!painted(), "the focus elsewhere");
    QCOMPARE(phrase->geometry(), before);
}

namespace {

// The app id of the compositor's window that belongs to this process.
QString appIdOf(const QJsonObject &node, qint64 pid)
{
    if (qint64(node.value(QStringLiteral("pid")).toDouble()) == pid)
        return node.value(QStringLiteral("app_id")).toString();
    for (const QString &children : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")}) {
        for (const QJsonValue &child : node.value(children).toArray()) {
            const QString found = appIdOf(child.toObject(), pid);
            if (!found.isEmpty())
                return found;
        }
    }
    return QString();
}

} // namespace

// The program itself, as docks and task switchers find it: by the app id
// that names its desktop entry.
void TestWaylandWindow::appId()
{
    QProcess program;
    program.start(QStringLiteral(VELTRIN_PATH), QStringList());
    QVERIFY(program.waitForStarted());
    QString appId;
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        const Outcome tree = runClient(QStringLiteral("swaymsg"), {QStringLiteral("--raw"), QStringLiteral("-t"), QStringLiteral("get_tree")});
        appId = appIdOf(QJsonDocument::fromJson(tree.out).object(), program.processId());
        return !appId.isEmpty();
    }(), 10000);
    program.terminate();
    program.waitForFinished();
    QCOMPARE(appId, QStringLiteral("org.veltrin.PasswordGenerator"));
}

QTEST_MAIN(TestWaylandWindow)
#include "tst_waylandwindow.moc"
