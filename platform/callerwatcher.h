#ifndef VELTRIN_CALLERWATCHER_H
#define VELTRIN_CALLERWATCHER_H

#include <QObject>

class QSocketNotifier;

// For a helper started by runHelper (helperprocess.h): tells the event loop
// when its standard input ends, which is when the program that started it
// is gone, so that the helper does not outlive it. Watches from construction;
// the secret must have been read from standard input by then.
class CallerWatcher : public QObject
{
    Q_OBJECT

public:
    explicit CallerWatcher(QObject *parent = nullptr);

signals:
    void callerGone();

private slots:
    void slotInputReady();

private:
    QSocketNotifier *notifier = nullptr;
};

#endif
