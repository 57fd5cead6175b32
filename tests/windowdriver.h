#ifndef VELTRIN_WINDOWDRIVER_H
#define VELTRIN_WINDOWDRIVER_H

#include "programwait.h"
#include "widgetprobe.h"

#include <QApplication>
#include <QProcess>
#include <QtTest>

// What the window tests on a real platform do alike: fill the window in,
// move the focus, and run another program (keys, a clipboard reader) while
// this one keeps answering it.
namespace WindowDriver {

// "correct horse" for example.com, computed once with an independent Python
// model (hashlib.md5 and a hand-written walk over the published table rows).
inline const char correctHorsePassword[] = "whyrulley-fai-96";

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

struct Outcome
{
    int exitCode;
    QByteArray out;
};

// Another client of the window system, which may ask this program for
// something: the event loop has to keep running to answer, so no blocking
// wait. exitCode is -1 when it did not end within five seconds.
inline Outcome runClient(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    [&] { QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, programWaitMs); }();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return {-1, QByteArray()};
    }
    return {process.exitCode(), process.readAllStandardOutput()};
}

} // namespace WindowDriver

#endif
