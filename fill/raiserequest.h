#ifndef VELTRIN_RAISEREQUEST_H
#define VELTRIN_RAISEREQUEST_H

#include <QObject>

class ByteSource;
class FocusWait;
class QWidget;

// What the extension sends while the window is open: a second gesture in
// the same tab asks for the window again. It comes to the front, and whether
// it has the keyboard is reported anew, as when it first showed. Anything
// else from the extension ends the fill as a cancel.
class RaiseRequest : public QObject
{
    Q_OBJECT

public:
    // Reads messages from input, for window, waiting up to focusWaitMs for
    // the focus each time.
    RaiseRequest(QWidget *window, ByteSource &input, int focusWaitMs);

signals:
    void focusSettled(bool focusTaken);
    void refused();

public slots:
    // A message waits on the input: reads it, whole.
    void slotRead();

private:
    QWidget *window;
    ByteSource &input;
    int focusWaitMs;
    FocusWait *focusWait = nullptr;
};

#endif
