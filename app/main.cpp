#include "mainwindow.h"
#include "processhardening.h"
#include "secrettextaccessibility.h"
#include "toolkitmessages.h"
#include "version.h"

#include <QApplication>
#include <QIcon>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char helpText[] =
    "Usage: veltrin [options] [toolkit-options]\n"
    "Show a window that derives a site's password from a master phrase.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Show this help.\n"
    "  -v, --version  Show the version.\n"
    "\n"
    "The toolkit's own options apply, such as -platform NAME and -style NAME.\n"
    "veltrin-cli gives the same passwords on a terminal, without a window.\n";

// --help and --version, answered before the toolkit looks for a display.
// -1 when neither was asked for; otherwise the exit status.
int answerInformationOptions(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        const char *text = nullptr;
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0)
            text = helpText;
        else if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-v") == 0)
            text = "veltrin " VELTRIN_VERSION "\n";
        else
            continue;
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
    holdToolkitMessages(reportNoWindow);
    QApplication application(argc, argv);
    releaseToolkitMessages();
    installSecretTextMasking();
    // The desktop entry's id: Wayland's app id, by which docks find the entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.veltrin.PasswordGenerator"));
#if !defined(Q_OS_WIN)
    // X11's window class comes from the application name. Set here rather than
    // taken from argv[0], it stays what the desktop entry's StartupWMClass says.
    QCoreApplication::setApplicationName(QStringLiteral("veltrin"));
    // Windows takes the executable's own icon resource.
    QIcon icon;
    for (int size : {16, 32, 48, 256})
        icon.addFile(QStringLiteral(":/icons/veltrin-%1.png").arg(size));
    QApplication::setWindowIcon(icon);
#endif
    MainWindow window(nullptr);
    window.show();
    return application.exec();
}
