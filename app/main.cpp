/*
 * Sorts out what the program was started for: it first hardens the process, then answers --help
 * and --version before any toolkit object exists, so they work with no display. Next it runs the
 * browser registration commands under a console-only application, passes a start by a browser to
 * the fill host, and otherwise opens the main window. Only the last path holds the toolkit's
 * messages while QApplication connects to the display, so that a missing display ends through
 * reportNoWindow instead of the toolkit's own abort.
 */
#include "browserregistration.h"
#include "fillhost.h"
#include "hostcaller.h"
#include "identity.h"
#include "mainwindow.h"
#include "opengloff.h"
#include "processhardening.h"
#include "secrettextaccessibility.h"
#include "toolkitmessages.h"
#include "version.h"

#include <QApplication>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Decoded through the local 8-bit encoding; the list is used only for the comparisons below and
// for hostCaller.
QStringList argumentList(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// --register-browsers and --unregister-browsers: says what was written or
// removed, one line each, or what failed.
int registerBrowsersCommand(int &argc, char *argv[], bool add)
{
    // A QCoreApplication needs no display, and applicationFilePath needs an application object to
    // exist.
    QCoreApplication application(argc, argv);
    const QString program = QCoreApplication::applicationFilePath();
    const RegistrationOutcome outcome = add ? registerBrowsers(program) : unregisterBrowsers(program);
    for (const QString &done : outcome.done)
        std::printf("%s %s\n", add ? "wrote" : "removed", qUtf8Printable(done));
    for (const QString &kept : outcome.kept)
        std::printf("left %s\n", qUtf8Printable(kept));
    if (!outcome.problem.isEmpty()) {
        std::fprintf(stderr, "veltrin: %s\n", qUtf8Printable(outcome.problem));
        return 1;
    }
    if (outcome.done.isEmpty() && outcome.kept.isEmpty())
        std::printf("nothing to remove: no browser was registered\n");
    return 0;
}


const char helpText[] =
    "Usage: veltrin [options] [toolkit-options]\n"
    "Show a window that derives a site's password from a master phrase.\n"
    "\n"
    "Options:\n"
    "  -h, --help               Show this help.\n"
    "  -v, --version            Show the version.\n"
    "  --register-browsers      Let this user's browsers start this copy to fill a page's\n"
    "                           password field.\n"
    "  --unregister-browsers    Take that back.\n"
    "\n"
    "The toolkit's own options apply, such as -platform NAME and -style NAME.\n"
    "veltrin-cli gives the same passwords on a terminal, without a window.\n";

// --help and --version, answered before the toolkit looks for a display.
// -1 when neither was asked for; otherwise the exit status.
int answerInformationOptions(int argc, char *argv[])
{
    // Starts at argv[1] and stops at the first match, so "veltrin --version --help" prints only
    // the version; only exact spellings count, so "--help=x" is passed on.
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        const char *text = nullptr;
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0)
            text = helpText;
        else if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-v") == 0)
            text = "veltrin " VELTRIN_VERSION "\n";
        else
            continue;
        // The flush is checked too, so a closed or full standard output gives status 2 rather than
        // a silent 0.
        if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "veltrin: cannot write to standard output: %s\n", std::strerror(errno));
            return 2;
        }
        return 0;
    }
    return -1;
}

// Instead of the toolkit's abort, which asks the user to reinstall.
[[noreturn]] void reportNoWindow(const char *)
{
    // The toolkit's own message is ignored; the text below is printed instead.
    std::fputs("veltrin: cannot open a window: no display could be reached; "
               "on a terminal, veltrin-cli gives the same passwords\n",
               stderr);
    // Not exit(): the toolkit is half set up, its clean-up is no safe place.
    std::_Exit(1);
}

} // namespace

int main(int argc, char *argv[])
{
    hardenProcess("veltrin");
    const int answered = answerInformationOptions(argc, argv);
    if (answered >= 0)
        return answered;
    const QStringList arguments = argumentList(argc, argv);
    // Taken only as the sole argument: "--register-browsers -platform xcb" is not a registration
    // and falls through to hostCaller and the window.
    if (arguments.size() == 2 && arguments.at(1) == QLatin1String("--register-browsers"))
        return registerBrowsersCommand(argc, argv, true);
    if (arguments.size() == 2 && arguments.at(1) == QLatin1String("--unregister-browsers"))
        return registerBrowsersCommand(argc, argv, false);
    const HostCaller caller = hostCaller(arguments);
    if (caller != HostCaller::None)
        return runFillHost(argc, argv, caller);

    // From here until releaseToolkitMessages, a toolkit failure while QApplication reaches for the
    // display ends in reportNoWindow.
    holdToolkitMessages(reportNoWindow);
    leaveOpenGLOff();
    QApplication application(argc, argv);
    releaseToolkitMessages();
    installSecretTextMasking();
    setApplicationIdentity();
    MainWindow window(nullptr);
    window.show();
    setApplicationIcon();
    return application.exec();
}
