#include "fillhost.h"

#include "browserwindow.h"
#include "displaycheck.h"
#include "fillrequest.h"
#include "fillwindow.h"
#include "focuswait.h"
#include "identity.h"
#include "messageframe.h"
#include "opengloff.h"
#include "protocolstreams.h"
#include "raiserequest.h"
#include "registrabledomain.h"
#include "secrettextaccessibility.h"

#include <QApplication>

#include <utility>

namespace {

// How long the window may take to get the focus once shown. A window system
// that answers later is taken to have refused: the page's field then loses
// the focus too, which costs nothing but a click.
const int focusWaitMs = 1000;

int refuse(const QString &reason)
{
    writeToStandardOutput(frameMessage(errorReply(reason)));
    qWarning("veltrin: refused the browser's request: %s", qUtf8Printable(reason));
    return 1;
}

} // namespace

FillHost::FillHost(const FillRequest &request, QObject *browserInput, ByteSource &messages, FrameWriter write,
                   int focusWaitMs, QObject *parent)
    : QObject(parent),
      fillWindow(new FillWindow(request.fieldOrigin(), request.secure(), registrableDomain(request.host))),
      session(std::move(write))
{
    connect(fillWindow, SIGNAL(passwordReady(QString)), &session, SLOT(slotSendPassword(QString)));
    connect(fillWindow, SIGNAL(cancelled()), &session, SLOT(slotSendCancelled()));
    connect(&session, SIGNAL(finished()), this, SIGNAL(finished()));
    // A browser that goes away takes the request with it: the window closes
    // as if cancelled, with no one left to answer.
    connect(browserInput, SIGNAL(closed()), &session, SLOT(slotBrowserGone()));
    connect(browserInput, SIGNAL(closed()), fillWindow, SLOT(slotCancel()));
    fillWindow->show();
    setApplicationIcon();
    keepOverBrowserWindow(fillWindow, QCoreApplication::arguments());
    fillWindow->raise();
    fillWindow->activateWindow();
    // The page learns whether the keys come here now, as the window system
    // says, not as it is expected to: X servers and Wayland compositors may
    // each refuse a window the focus.
    focus = new FocusWait(fillWindow, focusWaitMs);
    focus->setParent(this);
    connect(focus, SIGNAL(settled(bool)), &session, SLOT(slotSendWaiting(bool)));
    // A second gesture in the same tab brings this window to the front.
    raise = new RaiseRequest(fillWindow, messages, focusWaitMs);
    raise->setParent(this);
    connect(browserInput, SIGNAL(messageWaiting()), raise, SLOT(slotRead()));
    connect(raise, SIGNAL(focusSettled(bool)), &session, SLOT(slotSendWaiting(bool)));
    connect(raise, SIGNAL(refused()), fillWindow, SLOT(slotCancel()));
}

FillHost::~FillHost()
{
    // Before the window they watch.
    delete raise;
    delete focus;
    delete fillWindow;
}

int runFillHost(int &argc, char **argv, HostCaller caller)
{
    prepareProtocolStreams();
    if (caller != HostCaller::Chromium && caller != HostCaller::Firefox)
        return refuse(QStringLiteral("started for an extension other than Veltrin's"));

    // Read and checked before the toolkit starts: nothing of the request
    // reaches it unless the request is well-formed.
    StandardInput input;
    const IncomingMessage message = readMessage(input);
    if (!message.problem.isEmpty())
        return refuse(message.problem);
    const FillRequest request = parseFillRequest(message.json);
    if (!request.problem.isEmpty())
        return refuse(request.problem);
    // Asked before the user is asked for access to the frame: no window.
    if (request.siteOnly) {
        writeToStandardOutput(frameMessage(sameSiteReply(registrableDomain(request.host))));
        return 0;
    }
    // The check knows X only; a Wayland session's toolkit goes to Wayland.
    const std::string noDisplay = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? displayProblem() : std::string();
    if (!noDisplay.empty())
        return refuse(QString::fromStdString(noDisplay));

    leaveOpenGLOff();
    QApplication application(argc, argv);
    installSecretTextMasking();
    setApplicationIdentity();
    StandardInputWatch browserInput;
    FillHost host(request, &browserInput, input, writeToStandardOutput, focusWaitMs);
    QObject::connect(&host, SIGNAL(finished()), &application, SLOT(quit()));
    return application.exec();
}
