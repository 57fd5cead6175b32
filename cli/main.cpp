// veltrin-cli: the window's passwords for terminals and scripts.

#include "chainhasher.h"
#include "commandline.h"
#include "commandlinearguments.h"
#include "displaycheck.h"
#include "helperprocess.h"
#include "phrasecheck.h"
#include "phraseinput.h"
#include "printable.h"
#include "processstart.h"
#include "secretio.h"
#include "secretwipe.h"
#include "standardstreams.h"
#include "toolkitmessages.h"
#include "utf8.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

enum ExitStatus { Success = 0, RejectedPhrase = 1, UsageError = 2 };

int fail(int status, const std::string &message)
{
    std::fprintf(stderr, "%s: %s\n", programName, printable(asDiagnostic(message)).c_str());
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

[[noreturn]] void onToolkitFailure(const char *toolkitMessage)
{
    std::fprintf(stderr, "%s: %s\n", programName, printable(toolkitMessage).c_str());
    std::_Exit(UsageError);
}

// The helper that holds the password on the clipboard, so that only --copy
// loads the GUI toolkit: beside veltrin-cli (a build folder, the Windows
// zip) or where installing puts it. Empty when it is in neither place.
QString copyHelperPath()
{
#if defined(Q_OS_WIN)
    const QString name = QStringLiteral("veltrin-copy.exe");
#else
    const QString name = QStringLiteral("veltrin-copy");
#endif
    const QString folder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    for (const QString &candidate : {folder + name, folder + QStringLiteral(VELTRIN_INSTALLED_HELPER_DIR "/") + name}) {
        if (QFileInfo(candidate).isFile())
            return QDir::cleanPath(candidate);
    }
    return QString();
}

// Only --copy needs the display, and is told before the phrase is asked for,
// not after.
int checkDisplayFor(const CliRequest &request)
{
    if (!request.copy)
        return Success;
    if (copyHelperPath().isEmpty())
        return fail(UsageError, "cannot copy to the clipboard: veltrin-copy, which --copy needs, is not installed; "
                                "leave out --copy to print the password");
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

// Hands the password to the helper, which serves the clipboard until the
// time is up, another program takes it or the user interrupts, and says so;
// its exit status is veltrin-cli's.
int copyToClipboard(const QString &password, int seconds)
{
#if defined(Q_OS_WIN)
    const std::string helper = copyHelperPath().toStdString();  // runHelper takes UTF-8 there
#else
    const std::string helper = QFile::encodeName(copyHelperPath()).toStdString();
#endif
    QByteArray line = password.toUtf8() + '\n';
    std::string error;
    const int status = runHelper(helper, std::to_string(seconds), line.constData(), std::size_t(line.size()), error);
    wipeSecret(line.data(), static_cast<std::size_t>(line.size()));
    if (status < 0)
        return fail(UsageError, "cannot copy to the clipboard: " + error);
    return status;
}

int run(int argc, char *argv[])
{

    QStringList arguments;
    std::string error;
    if (!commandLineArguments(argc, argv, arguments, error))
        return fail(UsageError, error);

    // The parser's help text needs it.
    QCoreApplication application(argc, argv);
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
        return copyToClipboard(password, request.copySeconds);
    return printPassword(password);
}

} // namespace

int main(int argc, char *argv[])
{
    startCommandLineProcess(onToolkitFailure);
    const int status = run(argc, argv);
    // Opened with a double click, its console would close before anything could be read.
    holdOwnConsole("veltrin-cli is a command-line program: run it from a Command Prompt (cmd.exe), for example:\n"
                   "    veltrin-cli example.com\n"
                   "Press a key to close this window.\n");
    return status;
}
