#ifndef VELTRIN_WINDOWDRIVER_H
#define VELTRIN_WINDOWDRIVER_H

#include "knownpasswords.h"
#include "programrun.h"
#include "programwait.h"
#include "widgetprobe.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcessEnvironment>
#include <QTest>
#include <QWidget>

// What the window tests on a real platform do alike: fill the window in,
// move the focus, and run another program (keys, a clipboard reader) while
// this one keeps answering it.
namespace WindowDriver {

inline void fillIn(const QWidget *window)
{
    WidgetProbe::fieldCaptioned(window, QStringLiteral("Master phrase"))->setText(QStringLiteral("correct horse"));
    WidgetProbe::fieldCaptioned(window, QStringLiteral("Confirm phrase"))->setText(QStringLiteral("correct horse"));
    WidgetProbe::fieldCaptioned(window, QStringLiteral("Web Site"))->setText(QStringLiteral("example.com"));
}

inline void focusField(const QWidget *window, const QString &captionText)
{
    QLineEdit *target = WidgetProbe::entry(WidgetProbe::fieldCaptioned(window, captionText));
    target->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), target);
}

// What was just typed shows up in Master phrase, hidden, and every other
// field stays empty.
inline void typedIntoMasterPhraseAlone(const QWidget *window, const QString &typed)
{
    PasswordWidget *master = WidgetProbe::fieldCaptioned(window, QStringLiteral("Master phrase"));
    QTRY_COMPARE(master->text(), typed);
    QCOMPARE(WidgetProbe::entry(master)->echoMode(), QLineEdit::Password);
    for (const PasswordWidget *each : window->findChildren<PasswordWidget *>()) {
        if (each != master)
            QCOMPARE(each->text(), QString());
    }
}

// Another client of the window system, which may ask this program for
// something, so the event loop keeps running while it does. A run that did
// not end on its own fails the test; exitCode is -1 then.
inline Outcome runClient(const QString &program, const QStringList &arguments)
{
    const Outcome outcome = runProgram({program, arguments, QByteArray(), QProcessEnvironment::systemEnvironment(),
                                        ProgramRun::Answering});
    [&] { QVERIFY2(outcome.problem.isEmpty(), outcome.problem.constData()); }();
    return outcome;
}

} // namespace WindowDriver

#endif
