#include "fillhost.h"

#include "browserwindow.h"
#include "displaycheck.h"
#include "fillrequest.h"
#include "fillsession.h"
#include "fillwindow.h"
#include "focuswait.h"
#include "identity.h"
#include "messageframe.h"
#include "protocolstreams.h"
#include "raiserequest.h"
#include "registrabledomain.h"
#include "secrettextaccessibility.h"

#include <QApplication>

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
    // The check knows X only; a Wayland session's toolkit goes to Wayland.
    const std::string noDisplay = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? displayProblem() : std::string();
    if (!noDisplay.empty())
        return refuse(QString::fromStdString(noDisplay));

    QApplication application(argc, argv);
    installSecretTextMasking();
    setApplicationIdentity();
    FillWindow window(request.origin(), request.secure(), registrableDomain(request.host));
    FillSession session;
    QObject::connect(&window, SIGNAL(passwordReady(QString)), &session, SLOT(slotSendPassword(QString)));
    QObject::connect(&window, SIGNAL(cancelled()), &session, SLOT(slotSendCancelled()));
    // A browser that goes away takes the request with it: the window closes
    // as if cancelled, with no one left to answer.
    StandardInputWatch browserInput;
    QObject::connect(&browserInput, SIGNAL(closed()), &session, SLOT(slotBrowserGone()));
    QObject::connect(&browserInput, SIGNAL(closed()), &window, SLOT(slotCancel()));
    window.show();
    keepOverBrowserWindow(&window, QCoreApplication::arguments());
    window.raise();
    window.activateWindow();
    // The page learns whether the keys come here now, as the window system
    // says, not as it is expected to: X servers and Wayland compositors may
    // each refuse a window the focus.
    FocusWait focus(&window, focusWaitMs);
    QObject::connect(&focus, SIGNAL(settled(bool)), &session, SLOT(slotSendWaiting(bool)));
    // A second gesture in the same tab brings this window to the front.
    RaiseRequest raise(&window, input, focusWaitMs);
    QObject::connect(&browserInput, SIGNAL(messageWaiting()), &raise, SLOT(slotRead()));
    QObject::connect(&raise, SIGNAL(focusSettled(bool)), &session, SLOT(slotSendWaiting(bool)));
    QObject::connect(&raise, SIGNAL(refused()), &window, SLOT(slotCancel()));
    return application.exec();
}
