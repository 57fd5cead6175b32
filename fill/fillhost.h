#ifndef VELTRIN_FILLHOST_H
#define VELTRIN_FILLHOST_H

#include "fillsession.h"
#include "hostcaller.h"

#include <QObject>

class ByteSource;
struct FillRequest;
class FillWindow;
class FocusWait;
class RaiseRequest;

// The fill of one request, once it has been read: the fill window shown for
// it, kept over the browser's window and handed the focus; the reply that
// says whether the window got the focus, then the answer, written to the
// browser; the window closed as if cancelled when the browser goes.
class FillHost : public QObject
{
    Q_OBJECT

public:
    // browserInput emits closed() when the browser closes the connection,
    // and messageWaiting() when another message waits to be read from
    // messages; write sends a frame to the browser. The window shows at once
    // and may take up to focusWaitMs to get the focus.
    FillHost(const FillRequest &request, QObject *browserInput, ByteSource &messages, FrameWriter write,
             int focusWaitMs, QObject *parent = nullptr);
    ~FillHost() override;

    FillWindow *window() const { return fillWindow; }

signals:
    // The request is answered, or the browser gone: nothing is left to do.
    void finished();

private:
    FillWindow *fillWindow;
    FillSession session;
    FocusWait *focus;
    RaiseRequest *raise;
};

// veltrin started by a browser as its native-messaging host: reads the one
// fill request, opens the fill window, answers with the password or that
// the user cancelled, and ends. A request it cannot take gets an error
// reply. Returns the program's exit code.
int runFillHost(int &argc, char **argv, HostCaller caller);

#endif
