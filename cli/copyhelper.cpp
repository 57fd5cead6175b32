// veltrin-copy: the part of veltrin-cli that needs the GUI toolkit, in a
// program of its own so that veltrin-cli without --copy never loads it.
// veltrin-cli starts it for --copy with the seconds as its argument and the
// password as the first line of its standard input (helperprocess.h); it
// speaks to the user as veltrin-cli, and its exit status is veltrin-cli's.

#include "callerwatcher.h"
#include "commandline.h"
#include "copysession.h"
#include "printable.h"
#include "processstart.h"
#include "secretio.h"
#include "secretwipe.h"
#include "standardstreams.h"
#include "toolkitmessages.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

const int UsageError = 2;

// What ends the program when the display goes away under the toolkit: while
// it starts (it would abort), or while it serves the clipboard (it would
// exit with 1, the status of a rejected phrase).
[[noreturn]] void reportLostDisplay(const char *message, bool countdownShown)
{
    // The countdown's line is ended first.
    std::fprintf(stderr, "%s%s: %s\n", countdownShown ? "\n" : "", programName, message);
    std::_Exit(UsageError);
}

// Set while the toolkit connects to the display: its failure then means the
// display went away after veltrin-cli checked it.
bool connectingToDisplay = false;
// Set while the clipboard is served: the toolkit's own exit then means the
// display went away.
bool servingClipboard = false;

[[noreturn]] void onToolkitFailure(const char *toolkitMessage)
{
    if (connectingToDisplay)
        reportLostDisplay("cannot copy to the clipboard: lost the connection to the X display", false);
    std::fprintf(stderr, "%s: %s\n", programName, printable(toolkitMessage).c_str());
    std::_Exit(UsageError);
}

void onExit()
{
    if (servingClipboard)
        reportLostDisplay("lost the connection to the X display; the clipboard no longer holds the password",
                          standardErrorIsTerminal());
}

// The seconds as veltrin-cli passes them; 0 when the argument is anything else.
int copySeconds(const char *argument)
{
    char *end = nullptr;
    const long seconds = std::strtol(argument, &end, 10);
    if (end == argument || *end != '\0' || seconds < 1 || seconds > maximumCopySeconds)
        return 0;
    return int(seconds);
}

} // namespace

int main(int argc, char *argv[])
{
    startCommandLineProcess(onToolkitFailure);
    std::atexit(onExit);

    // Typed at a terminal, the password would show: only veltrin-cli starts it.
    const int seconds = argc == 2 ? copySeconds(argv[1]) : 0;
    if (seconds == 0 || standardInputIsTerminal()) {
        std::fprintf(stderr, "veltrin-copy: veltrin-cli --copy starts this program; run that instead\n");
        return UsageError;
    }
    char line[1024];
    std::size_t length = 0;
    // Anything but a whole line: veltrin-cli went away before it sent one.
    if (readSecretLine(STDIN_FILENO, line, sizeof line, length) != LineStatus::Read) {
        wipeSecret(line, sizeof line);
        return UsageError;
    }
    const QString password = QString::fromUtf8(line, int(length));
    wipeSecret(line, sizeof line);

#if defined(Q_OS_UNIX)
    // Through X, also on Wayland desktops (Xwayland): a Wayland client may
    // only set the clipboard from a window that has the keyboard focus.
    static char platformOption[] = "-platform";
    static char platformName[] = "xcb";
    char *guiArgv[] = {argv[0], platformOption, platformName, nullptr};
    int guiArgc = 3;
    // A terminal command is no part of the desktop session.
    qunsetenv("SESSION_MANAGER");
#else
    char *guiArgv[] = {argv[0], nullptr};
    int guiArgc = 1;
#endif
    connectingToDisplay = true;
    QGuiApplication application(guiArgc, guiArgv);
    connectingToDisplay = false;
    CopySession session(QGuiApplication::clipboard(), programName, standardErrorIsTerminal());
    if (!session.start(password, seconds)) {
        std::fprintf(stderr, "%s: cannot take the clipboard\n", programName);
        return UsageError;
    }
    CallerWatcher caller;
    QObject::connect(&caller, SIGNAL(callerGone()), &session, SLOT(slotCallerGone()));
    servingClipboard = true;
    const int status = QGuiApplication::exec();
    servingClipboard = false;
    return status;
}
