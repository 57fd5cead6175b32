// The fill window on its own: what it shows of the page that asked, and that
// each way out gives exactly one answer.

#include "fillwindow.h"
#include "knownpasswords.h"
#include "passwordwidget.h"
#include "widgetprobe.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

using namespace WidgetProbe;

namespace {

// What a label shows, its markup taken away.
QString plainText(const QLabel *label)
{
    // Plain-text labels return their text as is, so a host holding angle brackets is compared
    // verbatim rather than parsed.
    if (label->textFormat() == Qt::PlainText)
        return label->text();
    // Rich text is parsed by a QTextDocument, which drops the tags and turns entities back into
    // characters, so the bold around the site does not count against the expected origin.
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

} // namespace

// Each slot builds its own FillWindow on the stack, so no state carries from one test to the next.
class TestFillWindow : public QObject
{
    Q_OBJECT

private slots:
    void showsThePage_data();
    void showsThePage();
    void longHostFits_data();
    void longHostFits();
    void fillAnswersOnce();
    void closingCancels();
    void noPasswordField();
};

// Each row pairs an origin with whether its scheme is secure and the text expected in bold; an
// empty emphasised value means no bold at all, even when the site's name appears somewhere in the
// host.
void TestFillWindow::showsThePage_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<QString>("emphasised");  // the part in bold
    QTest::newRow("https") << QStringLiteral("https://login.example.co.uk") << true << QStringLiteral("example.co.uk");
    QTest::newRow("http") << QStringLiteral("http://login.example.co.uk:8080") << false << QStringLiteral("example.co.uk");
    QTest::newRow("trailing dot") << QStringLiteral("http://login.example.co.uk.:8080") << false
                                  << QStringLiteral("example.co.uk");
    QTest::newRow("the site is the host") << QStringLiteral("https://example.co.uk") << true
                                          << QStringLiteral("example.co.uk");
    // Only a whole label ending the host is the site.
    QTest::newRow("the site inside a label") << QStringLiteral("https://notexample.co.uk") << true << QString();
    // The site's name starts this host but another name ends it, so nothing may be bolded.
    QTest::newRow("the site in the middle") << QStringLiteral("https://example.co.uk.evil.net") << true << QString();
    // A host name is text, never markup.
    QTest::newRow("markup in the name") << QStringLiteral("https://<b>x</b>.example") << true << QString();
}

void TestFillWindow::showsThePage()
{
    QFETCH(QString, origin);
    QFETCH(bool, secure);
    QFETCH(QString, emphasised);

    // The third argument is the site the window compares against; every row passes example.co.uk,
    // so only the origin decides what gets emphasised.
    FillWindow window(origin, secure, QStringLiteral("example.co.uk"));
    window.show();
    QLabel *shown = window.findChild<QLabel *>(QStringLiteral("origin"));
    QVERIFY(shown);
    // The label's plain text must equal the origin exactly, so nothing of the host may be dropped
    // or altered.
    QCOMPARE(plainText(shown), origin);
    // Counting opening bold tags catches both a missing emphasis and markup from the host leaking
    // into the label: the markup row expects zero tags.
    QCOMPARE(shown->text().count(QStringLiteral("<b>")), emphasised.isEmpty() ? 0 : 1);
    if (!emphasised.isEmpty())
        QVERIFY2(shown->text().contains(QStringLiteral("<b>") + emphasised + QStringLiteral("</b>")), qPrintable(shown->text()));
    // The not-secure warning shows exactly for the rows whose origin is insecure.
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("notSecure"))->isVisible(), !secure);
    // The title carries the whole origin and says not secure exactly for the insecure rows.
    QVERIFY(window.windowTitle().contains(origin));
    QCOMPARE(window.windowTitle().contains(QStringLiteral("not secure")), !secure);
    // The site field holds the site passed to the constructor, and focus starts in the master
    // phrase entry.
    QCOMPARE(fieldCaptioned(&window, QStringLiteral("Web Site"))->text(), QStringLiteral("example.co.uk"));
    QCOMPARE(window.focusWidget(), entry(fieldCaptioned(&window, QStringLiteral("Master phrase"))));
}

void TestFillWindow::longHostFits_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("site");

    // Labels of 60, 60 and 40 characters, 162 characters with their dots, push the site far beyond
    // any line width, so the label must elide.
    const QString labels = QString(60, QLatin1Char('a')) + QLatin1Char('.') + QString(60, QLatin1Char('b'))
                           + QLatin1Char('.') + QString(40, QLatin1Char('c'));
    // Another name in front of the site: only the site passed in, evil-login.net, may end the line
    // in bold.
    QTest::newRow("a bank's name in front of another site")
        << QStringLiteral("https://accounts.bank.com.") + labels + QStringLiteral(".evil-login.net")
        << QStringLiteral("evil-login.net");
    // A port and a trailing dot follow the site; they must still appear at the end of the shown
    // line.
    QTest::newRow("with a port and a trailing dot")
        << QStringLiteral("http://accounts.bank.com.") + labels + QStringLiteral(".evil-login.net.:65535")
        << QStringLiteral("evil-login.net");
    // A single 63-character label, the longest a DNS label may be, must not make the window wider
    // than the screen.
    QTest::newRow("one long label") << QStringLiteral("https://") + QString(63, QLatin1Char('w')) + QStringLiteral(".example.org")
                                    << QStringLiteral("example.org");
    // The site itself longer than the line: its two ends show.
    const QString longSite = QString(63, QLatin1Char('x')) + QLatin1Char('.') + QString(63, QLatin1Char('y'));
    // The site here is 63 + 1 + 63 = 127 characters, too long to be expected in bold, so the
    // checks below look only at its ends.
    QTest::newRow("a long site") << QStringLiteral("https://") + labels + QLatin1Char('.') + longSite << longSite;
}

// However long the host, the window fits the screen, and the line naming the
// page shows the end of its host whole, in bold, and the start of the origin.
void TestFillWindow::longHostFits()
{
    QFETCH(QString, origin);
    QFETCH(QString, site);

    FillWindow window(origin, true, site);
    window.show();
    // Geometry is final only once the window is exposed; measuring earlier could read a size from
    // before layout.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect screen = window.screen()->availableGeometry();
    // The frame, decorations included, must fit the available screen width, and each button must
    // lie wholly inside the window.
    QVERIFY2(window.frameGeometry().width() <= screen.width(),
             qPrintable(QStringLiteral("%1 px on a screen of %2").arg(window.frameGeometry().width()).arg(screen.width())));
    for (QPushButton *button : window.findChildren<QPushButton *>())
        QVERIFY(window.rect().contains(QRect(button->mapTo(&window, QPoint()), button->size())));

    QLabel *shown = window.findChild<QLabel *>(QStringLiteral("origin"));
    const QString text = plainText(shown);
    // end is whatever follows the last occurrence of the site: ".:65535" for the port row, empty
    // for the others.
    const QString end = origin.mid(origin.lastIndexOf(site) + site.size());
    // Either the whole origin fits, or it was shortened and the ellipsis character U+2026 marks
    // the cut.
    QVERIFY2(text == origin || text.contains(QChar(0x2026)), qPrintable(text));
    QVERIFY2(text.startsWith(origin.left(origin.indexOf(QStringLiteral("://")) + 3)), qPrintable(text));
    QVERIFY2(text.endsWith(end), qPrintable(text));
    // Only sites shorter than 40 characters are expected in bold whole; the 127-character site of
    // the last row is exempt.
    if (site.size() < 40)
        QVERIFY2(shown->text().contains(QStringLiteral("<b>") + site + QStringLiteral("</b>")), qPrintable(shown->text()));
    // As laid out, the elided line fits the label: nothing is cut off.
    QTextDocument laidOut;
    // Laying out the label's own markup with its font and no margin gives the width the text
    // really needs; a width above the contents rect would mean clipped glyphs.
    laidOut.setDefaultFont(shown->font());
    laidOut.setDocumentMargin(0);
    laidOut.setHtml(shown->text());
    QVERIFY2(laidOut.idealWidth() <= shown->contentsRect().width(),
             qPrintable(QStringLiteral("%1 px in %2").arg(laidOut.idealWidth()).arg(shown->contentsRect().width())));

    // A screen reader hears the whole origin.
    QCOMPARE(QAccessible::queryAccessibleInterface(shown)->text(QAccessible::Name), origin);

    const QString title = window.windowTitle();
    // The title is at most 100 characters, ends with the site and its tail (or only the tail for a
    // long site), and starts with the fixed prefix and the scheme.
    QVERIFY2(title.size() <= 100, qPrintable(title));
    QVERIFY2(title.endsWith(site.size() < 40 ? site + end : end), qPrintable(title));
    QVERIFY2(title.startsWith(QStringLiteral("Veltrin: fill ") + origin.left(origin.indexOf(QStringLiteral("://")) + 3)),
             qPrintable(title));
}

void TestFillWindow::fillAnswersOnce()
{
    FillWindow window(QStringLiteral("https://login.example.co.uk"), true, QStringLiteral("example.co.uk"));
    // Spies on both outcomes let the test prove that exactly one answer came out.
    QSignalSpy filled(&window, SIGNAL(passwordReady(QString)));
    QSignalSpy cancelled(&window, SIGNAL(cancelled()));
    window.show();
    fieldCaptioned(&window, QStringLiteral("Master phrase"))->setText(QStringLiteral("correct horse"));
    fieldCaptioned(&window, QStringLiteral("Confirm phrase"))->setText(QStringLiteral("correct horse"));
    // With equal phrases, filling emits the password for the site once, empties both phrases and
    // hides the window.
    window.slotFill();
    QCOMPARE(filled.size(), 1);
    // The expected value is the known password for this phrase and example.co.uk, so any change in
    // how passwords are derived shows here.
    QCOMPARE(filled.first().first().toString(), QString::fromLatin1(exampleCoUkPassword));
    QCOMPARE(fieldCaptioned(&window, QStringLiteral("Master phrase"))->text(), QString());
    QCOMPARE(fieldCaptioned(&window, QStringLiteral("Confirm phrase"))->text(), QString());
    QVERIFY(!window.isVisible());
    // A second fill and a cancel after the answer must both be ignored: neither spy grows.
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
    // close() counts as a cancel, emits no password and still empties the typed phrase.
    window.close();
    QCOMPARE(cancelled.size(), 1);
    QCOMPARE(filled.size(), 0);
    QCOMPARE(fieldCaptioned(&window, QStringLiteral("Master phrase"))->text(), QString());
}

// The password is handed on, never shown: the window has no field for it.
void TestFillWindow::noPasswordField()
{
    FillWindow window(QStringLiteral("https://a.org"), true, QStringLiteral("a.org"));
    // Exactly three PasswordWidget children exist and none is captioned Password, so the derived
    // password has no field in which to be displayed.
    QCOMPARE(window.findChildren<PasswordWidget *>().size(), 3);
    QVERIFY(!fieldCaptioned(&window, QStringLiteral("Password")));
}

// QTEST_MAIN creates the QApplication the widgets need and runs every private slot in order.
QTEST_MAIN(TestFillWindow)
#include "tst_fillwindow.moc"
