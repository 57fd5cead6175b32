#ifndef VELTRIN_INTERRUPTWATCHER_H
#define VELTRIN_INTERRUPTWATCHER_H

#include <QObject>
#include <QString>

class QSocketNotifier;

// Turns Ctrl+C, a hang-up or a termination request (on Windows: Ctrl+C,
// Ctrl+Break, the console window closing) into a signal of the event loop, so
// the program can tidy up (clear what it put on the clipboard) before it
// ends. The previous handling comes back when the watcher goes.
// Only one may exist at a time: the handlers share its pipe.
class InterruptWatcher : public QObject
{
    Q_OBJECT

public:
    explicit InterruptWatcher(QObject *parent = nullptr);
    ~InterruptWatcher() override;

    // Empty when the watcher is in place; otherwise what went wrong.
    QString error() const { return errorText; }

signals:
    // signalNumber is the POSIX number (SIGINT for Ctrl+C on every platform),
    // so 128 + signalNumber is the conventional exit status.
    void interrupted(int signalNumber);

private slots:
    void slotReadPipe();

private:
    QSocketNotifier *notifier = nullptr;
    QString errorText;
};

#endif
