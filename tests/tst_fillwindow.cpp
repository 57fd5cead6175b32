// The fill window on its own: what it shows of the page that asked, and that
// each way out gives exactly one answer.

#include "fillwindow.h"
#include "knownpasswords.h"
#include "passwordwidget.h"
#include "widgetprobe.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace WidgetProbe;

class TestFillWindow : public QObject
{
    Q_OBJECT

private slots:
    void showsThePage_data();
    void showsThePage();
    void fillAnswersOnce();
    void closingCancels();
    void noPasswordField();
};

void TestFillWindow::showsThePage_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<bool>("secure");
    QTest::newRow("https") << QStringLiteral("https://login.example.co.uk") << true;
    QTest::newRow("http") << QStringLiteral("http://login.example.co.uk:8080") << false;
    // A host name is text, never markup.
    QTest::newRow("markup in the name") << QStringLiteral("https://<b>x</b>.example") << true;
}

void TestFillWindow::showsThePage()
{
    QFETCH(QString, origin);
    QFETCH(bool, secure);

    FillWindow window(origin, secure, QStringLiteral("example.co.uk"));
    window.show();
    QLabel *shown = window.findChild<QLabel *>(QStringLiteral("origin"));
    QVERIFY(shown);
    QCOMPARE(shown->text(), origin);
    QCOMPARE(shown->textFormat(), Qt::PlainText);
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("notSecure"))->isVisible(), !secure);
    QVERIFY(window.windowTitle().contains(origin));
    QCOMPARE(window.windowTitle().contains(QStringLiteral("not secure")), !secure);
    QCOMPARE(fieldCaptioned(&window, QStringLiteral("Web Site"))->text(), QStringLiteral("example.co.uk"));
    QCOMPARE(window.focusWidget(), entry(fieldCaptioned(&window, QStringLiteral("Master phrase"))));
}

void TestFillWindow::fillAnswersOnce()
{
    FillWindow window(QStringLiteral("https://login.example.co.uk"), true, QStringLiteral("example.co.uk"));
    QSignalSpy filled(&window, SIGNAL(passwordReady(QString)));
    QSignalSpy cancelled(&window, SIGNAL(cancelled()));
    window.show();
    fieldCaptioned(&window, QStringLiteral("Master phrase"))->setText(QStringLiteral("correct horse"));
    fieldCaptioned(&window, QStringLiteral("Confirm phrase"))->setText(QStringLiteral("correct horse"));
    window.slotFill();
    QCOMPARE(filled.size(), 1);
    QCOMPARE(filled.first().first().toString(), QString::fromLatin1(exampleCoUkPassword));
    QCOMPARE(fieldCaptioned(&window, QStringLiteral("Master phrase"))->text(), QString());
    QCOMPARE(fieldCaptioned(&window, QStringLiteral("Confirm phrase"))->text(), QString());
    QVERIFY(!window.isVisible());
    window.slotFill();
    window.slotCancel();
    QCOMPARE(filled.size(), 1);
    QCOMPARE(cancelled.size(), 0);
}

void TestFillWindow::closingCancels()
{
    FillWindow window(QStringLiteral("https://login.example.co.uk"), true, QStringLiteral("example.co.uk"));
    QSignalSpy filled(&window, SIGNAL(passwordReady(QString)));
    QSignalSpy cancelled(&window, SIGNAL(cancelled()));
    window.show();
    fieldCaptioned(&window, QStringLiteral("Master phrase"))->setText(QStringLiteral("correct horse"));
    window.close();
    QCOMPARE(cancelled.size(), 1);
    QCOMPARE(filled.size(), 0);
    QCOMPARE(fieldCaptioned(&window, QStringLiteral("Master phrase"))->text(), QString());
}

// The password is handed on, never shown: the window has no field for it.
void TestFillWindow::noPasswordField()
{
    FillWindow window(QStringLiteral("https://a.org"), true, QStringLiteral("a.org"));
    QCOMPARE(window.findChildren<PasswordWidget *>().size(), 3);
    QVERIFY(!fieldCaptioned(&window, QStringLiteral("Password")));
}

QTEST_MAIN(TestFillWindow)
#include "tst_fillwindow.moc"
