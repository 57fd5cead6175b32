// veltrin-cli: the window's passwords for terminals and scripts.

#include "chainhasher.h"
#include "commandline.h"
#include "console.h"
#include "copysession.h"
#include "displaycheck.h"
#include "phrasecheck.h"
#include "phraseinput.h"
#include "processhardening.h"
#include "secretio.h"
#include "secretwipe.h"
#include "utf8.h"

#include <QGuiApplication>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

enum ExitStatus { Success = 0, RejectedPhrase = 1, UsageError = 2 };

int fail(int status, const std::string &message)
{
    std::fprintf(stderr, "%s: %s\n", programName, message.c_str());
    return status;
}

int showHelp(const CliRequest &request)
{
    std::fputs(request.helpText.toUtf8().constData(), stdout);
    return Success;
}

int showVersion()
{
    std::printf("%s %s\n", programName, programVersion);
    return Success;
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
    const PhraseSource source = !request.fromStandardInput && standardInputIsTerminal() ? PhraseSource::Terminal
                                                                                          : PhraseSource::StandardInput;
    if (!readPhrases(source, master, confirmation, inputError))
        return fail(UsageError, inputError);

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
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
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
    application.reset(new QGuiApplication(guiArgc, guiArgv));
    CopySession session(QGuiApplication::clipboard(), programName, standardErrorIsTerminal());
    if (!session.start(password, seconds))
        return fail(UsageError, "cannot take the clipboard");
    return QGuiApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    hardenProcess(programName);
    useUntranslatedStandardStreams();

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
        return fail(UsageError, error);
    if (request.action == CliRequest::Action::ShowHelp)
        return showHelp(request);
    if (request.action == CliRequest::Action::ShowVersion)
        return showVersion();

    if (const int status = checkDisplayFor(request))
        return status;
    QString masterPhrase;
    if (const int status = readMasterPhrase(request, masterPhrase))
        return status;

    const QString password = ChainHasher().generate(masterPhrase, request.site);
    if (request.copy)
        return copyToClipboard(application, argv[0], password, request.copySeconds);
    return printPassword(password);
}
