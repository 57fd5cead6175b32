/*
 * Runs one clipboard hold for the command line. start hands the password to the keeper and reports
 * the clear time. After that, the keeper's countdown, expiry and takeover signals and the
 * watcher's interrupt signal each lead to finish, which prints a last message and ends the event
 * loop with an exit status. Every message goes through say, which first closes a countdown line
 * left open by its carriage-return rewrite.
 */
#include "copysession.h"

#include "clipboardkeeper.h"
#include "interruptwatcher.h"

#include <QCoreApplication>
#include <QTime>

#include <csignal>
#include <cstdio>

CopySession::CopySession(QClipboard *clipboard, const char *programName, bool showCountdown, QObject *parent)
    : QObject(parent)
    , keeper(new ClipboardKeeper(clipboard, this))
    , watcher(new InterruptWatcher(this))
    , programName(QString::fromUtf8(programName))
    , showCountdown(showCountdown)
{
    connect(keeper, SIGNAL(secondsLeftChanged(int)), this, SLOT(slotSecondsLeft(int)));
    connect(keeper, SIGNAL(expired()), this, SLOT(slotExpired()));
    connect(keeper, SIGNAL(takenOver()), this, SLOT(slotTakenOver()));
    connect(watcher, SIGNAL(interrupted(int)), this, SLOT(slotInterrupted(int)));
}

bool CopySession::start(const QString &password, int seconds)
{
    // A watcher that could not be installed only earns a warning; the copy still goes ahead
    // without interrupt handling.
    if (!watcher->error().isEmpty())
        say(QStringLiteral("warning: ") + watcher->error() + QStringLiteral("; going on without it"));
    if (!keeper->hold(password, seconds))
        return false;
    // At 14:59:50 with 30 seconds this gives "15:00:20"; QTime wraps past midnight.
    const QString clearTime = QTime::currentTime().addSecs(seconds).toString(QStringLiteral("HH:mm:ss"));
    say(QStringLiteral("copied the password to the clipboard; it will be cleared in %1 second%2, at %3.")
            .arg(seconds)
            .arg(seconds == 1 ? QString() : QStringLiteral("s"))
            .arg(clearTime));
    return true;
}

void CopySession::slotSecondsLeft(int seconds)
{
    if (!showCountdown)
        return;
    // One line, rewritten in place; the padding covers a longer earlier text.
    const QByteArray line = QStringLiteral("\r%1: clearing the clipboard in %2 s   ").arg(programName).arg(seconds).toUtf8();
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
    countdownShown = true;
}

void CopySession::slotExpired()
{
    finish(0, QStringLiteral("cleared the clipboard."));
}

void CopySession::slotTakenOver()
{
    finish(0, QStringLiteral("another program took the clipboard; leaving it alone."));
}

void CopySession::slotCallerGone()
{
    slotInterrupted(SIGTERM);
}

void CopySession::slotInterrupted(int signalNumber)
{
    if (finished)
        return;
    // release reports whether the clipboard was still ours and got cleared.
    const bool cleared = keeper->release();
    // Shell convention for a signal ending: SIGINT (2) gives status 130.
    finish(128 + signalNumber, cleared ? QStringLiteral("interrupted; cleared the clipboard.")
                                       : QStringLiteral("interrupted; another program holds the clipboard, left alone."));
}

void CopySession::say(const QString &message)
{
    // A countdown leaves the cursor at the end of an unterminated line, so it is ended before the
    // message.
    if (countdownShown) {
        std::fputc('\n', stderr);
        countdownShown = false;
    }
    std::fprintf(stderr, "%s: %s\n", programName.toUtf8().constData(), message.toUtf8().constData());
    std::fflush(stderr);
}

void CopySession::finish(int status, const QString &message)
{
    if (finished)
        return;
    // Set before exiting, so a second ending (Ctrl+C from both terminal and caller) returns early.
    finished = true;
    say(message);
    QCoreApplication::exit(status);
}
