#include "fillhost.h"

#include "browserwindow.h"
#include "displaycheck.h"
#include "fillrequest.h"
#include "fillsession.h"
#include "fillwindow.h"
#include "identity.h"
#include "messageframe.h"
#include "protocolstreams.h"
#include "registrabledomain.h"
#include "secrettextaccessibility.h"

#include <QApplication>

namespace {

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
    window.show();
    keepOverBrowserWindow(&window, QCoreApplication::arguments());
    window.raise();
    window.activateWindow();
    // A Wayland compositor gives the focus only to a window the user turned
    // to; until then keys still go to the page.
    session.sendWaiting(QGuiApplication::platformName() != QLatin1String("wayland"));
    return application.exec();
}
