#ifndef VELTRIN_COPYSESSION_H
#define VELTRIN_COPYSESSION_H

#include <QObject>
#include <QString>

class ClipboardKeeper;
class InterruptWatcher;
class QClipboard;

// veltrin-cli --copy as its user meets it: the password goes on the
// clipboard, stderr says when it will be cleared (and, on a terminal, counts
// down), and the event loop ends with the program's exit status once the
// time is up, another program takes the clipboard, or the user interrupts.
class CopySession : public QObject
{
    Q_OBJECT

public:
    CopySession(QClipboard *clipboard, const char *programName, bool showCountdown, QObject *parent = nullptr);

    // Copies the password and tells so. False when the clipboard could not be
    // taken; the event loop then has nothing to wait for.
    bool start(const QString &password, int seconds);

public slots:
    // veltrin-cli, which started this, is gone: the clipboard is cleared as on Ctrl+C.
    void slotCallerGone();

private slots:
    void slotSecondsLeft(int seconds);
    void slotExpired();
    void slotTakenOver();
    void slotInterrupted(int signalNumber);

private:
    void say(const QString &message);
    void finish(int status, const QString &message);

    ClipboardKeeper *keeper;
    InterruptWatcher *watcher;
    QString programName;
    bool showCountdown;
    bool countdownShown = false;
    // Ctrl+C reaches the helper from the terminal and from veltrin-cli: the first ending counts.
    bool finished = false;
};

#endif
