// veltrin-cli: the window's passwords for terminals and scripts.

#include "chainhasher.h"
#include "commandline.h"
#include "commandlinearguments.h"
#include "copysession.h"
#include "displaycheck.h"
#include "phrasecheck.h"
#include "phraseinput.h"
#include "processhardening.h"
#include "secretio.h"
#include "secretwipe.h"
#include "standardstreams.h"
#include "toolkitmessages.h"
#include "utf8.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

enum ExitStatus { Success = 0, RejectedPhrase = 1, UsageError = 2 };

// Control characters that came with the arguments (an escape sequence, a
// line break) are shown as escapes: a message must not recolour or rewrite
// the terminal.
std::string printable(const std::string &message)
{
    const QString text = QString::fromUtf8(message.data(), int(message.size()));
    QString shown;
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control)
            shown += c;
        else if (c.unicode() < 0x80)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return shown.toStdString();
}

int fail(int status, const std::string &message)
{
    std::fprintf(stderr, "%s: %s\n", programName, printable(message).c_str());
    return status;
}

// A usage error, with the hint where the usage is told.
int failUsage(const std::string &message)
{
    fail(UsageError, message);
    std::fprintf(stderr, "Try '%s --help'.\n", programName);
    return UsageError;
}

int writeOut(const char *text, const char *what)
{
    // A help text lost on a full disk or a closed stdout is a failure too.
    if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0)
        return fail(UsageError, std::string("cannot write ") + what + " to standard output");
    return Success;
}

int showHelp(const CliRequest &request)
{
    return writeOut(request.helpText.toUtf8().constData(), "the help text");
}

int showVersion()
{
    return writeOut((std::string(programName) + ' ' + programVersion + '\n').c_str(), "the version");
}

// What ends the program when the display goes away under the toolkit: while
// it starts for --copy (it would abort), or while it serves the clipboard (it
// would exit with 1, the status of a rejected phrase).
[[noreturn]] void reportLostDisplay(const char *message, bool countdownShown)
{
    // The countdown's line is ended first.
    std::fprintf(stderr, "%s%s: %s\n", countdownShown ? "\n" : "", programName, message);
    std::_Exit(UsageError);
}

// Set while the toolkit connects to the display for --copy: its failure then
// means the display went away after it was checked.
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

// Only --copy needs the display, and is told before the phrase is asked for,
// not after.
int checkDisplayFor(const CliRequest &request)
{
    if (!request.copy)
        return Success;
    const std::string problem = displayProblem();
    if (problem.empty())
        return Success;
    return fail(UsageError, "cannot copy to the clipboard: " + problem + "; leave out --copy to print the password");
}

// Asks for the phrase twice on a terminal, or takes it from standard input,
// and checks it as the window does. Success, with the phrase, or the exit
// status after the message that says why not.
int readMasterPhrase(const CliRequest &request, QString &masterPhrase)
{
    PhraseBuffer master;
    PhraseBuffer confirmation;
    std::string inputError;
    // --stdin on a terminal: asked for once, key by key, so that no line is
    // cut and nothing echoed.
    PhraseSource source = PhraseSource::StandardInput;
    if (standardInputIsTerminal())
        source = request.fromStandardInput ? PhraseSource::TerminalWholeLine : PhraseSource::Terminal;
    if (!readPhrases(source, master, confirmation, inputError))
        return fail(UsageError, inputError);

    // The window's fields hold no NUL (a paste stops before it); a phrase
    // with one would derive a password the window never gives.
    if (std::memchr(master.data(), '\0', master.size()) || std::memchr(confirmation.data(), '\0', confirmation.size()))
        return fail(UsageError, "the master phrase contains a NUL character, which the window's fields cannot hold");

    if (!isValidUtf8(master.data(), master.size()) || !isValidUtf8(confirmation.data(), confirmation.size()))
        return fail(UsageError, "the master phrase is not valid UTF-8");
    masterPhrase = QString::fromUtf8(master.data(), static_cast<int>(master.size()));
    const QString confirmedPhrase = QString::fromUtf8(confirmation.data(), static_cast<int>(confirmation.size()));
    master.wipe();
    confirmation.wipe();

    const QString problem = phrasePairProblem(masterPhrase, confirmedPhrase);
    if (!problem.isEmpty())
        return fail(RejectedPhrase, problem.toStdString());
    return Success;
}

int printPassword(const QString &password)
{
    QByteArray line = password.toUtf8() + '\n';
    // Straight to the descriptor: stdio would keep the password in its buffer.
    const bool written = writeAll(STDOUT_FILENO, line.constData(), static_cast<std::size_t>(line.size()));
    wipeSecret(line.data(), static_cast<std::size_t>(line.size()));
    if (!written)
        return fail(UsageError, "cannot write the password to standard output");
    return Success;
}

// Serves the clipboard until the time is up, another program takes it or the
// user interrupts; returns the exit status. Only --copy makes the
// application object a graphical one: everything else runs without a display.
int copyToClipboard(std::unique_ptr<QCoreApplication> &application, char *programPath, const QString &password,
                    int seconds)
{
    application.reset();  // only one application object may exist at a time
#if defined(Q_OS_UNIX)
    // Through X, also on Wayland desktops (Xwayland): a Wayland client may
    // only set the clipboard from a window that has the keyboard focus.
    static char platformOption[] = "-platform";
    static char platformName[] = "xcb";
    static char *guiArgv[] = {programPath, platformOption, platformName, nullptr};
    static int guiArgc = 3;
    // A terminal command is no part of the desktop session.
    qunsetenv("SESSION_MANAGER");
#else
    static char *guiArgv[] = {programPath, nullptr};
    static int guiArgc = 1;
#endif
    connectingToDisplay = true;
    application.reset(new QGuiApplication(guiArgc, guiArgv));
    connectingToDisplay = false;
    CopySession session(QGuiApplication::clipboard(), programName, standardErrorIsTerminal());
    if (!session.start(password, seconds))
        return fail(UsageError, "cannot take the clipboard");
    servingClipboard = true;
    const int status = QGuiApplication::exec();
    servingClipboard = false;
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    hardenProcess(programName);
    keepClosedStandardStreamsClosed();
    useUntranslatedStandardStreams();
    // A command-line tool's output is its own: none of the toolkit's chatter.
    silenceToolkitMessages(onToolkitFailure);
    std::atexit(onExit);

    QStringList arguments;
    std::string error;
    if (!commandLineArguments(argc, argv, arguments, error))
        return fail(UsageError, error);

    // The parser's help text needs it.
    std::unique_ptr<QCoreApplication> application(new QCoreApplication(argc, argv));
    QCoreApplication::setApplicationName(QString::fromLatin1(programName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(programVersion));

    CliRequest request;
    if (!parseCommandLine(arguments, request, error))
        return failUsage(error);
    if (request.action == CliRequest::Action::ShowHelp)
        return showHelp(request);
    if (request.action == CliRequest::Action::ShowVersion)
        return showVersion();

    if (const int status = checkDisplayFor(request))
        return status;
    QString masterPhrase;
    if (const int status = readMasterPhrase(request, masterPhrase))
        return status;

    // The display may have gone while the phrase was typed.
    if (const int status = checkDisplayFor(request))
        return status;
    const QString password = ChainHasher().generate(masterPhrase, request.site);
    if (request.copy)
        return copyToClipboard(application, argv[0], password, request.copySeconds);
    return printPassword(password);
}
