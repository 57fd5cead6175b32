// veltrin-cli: the window's passwords for terminals and scripts.

#include "chainhasher.h"
#include "console.h"
#include "copysession.h"
#include "displaycheck.h"
#include "phrasecheck.h"
#include "phraseinput.h"
#include "processhardening.h"
#include "secretwipe.h"
#include "utf8.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

enum ExitStatus { Success = 0, RejectedPhrase = 1, UsageError = 2 };

const char programName[] = "veltrin-cli";
const char programVersion[] = "1.0.3";

// How long --copy keeps the password on the clipboard, in seconds.
const int defaultCopySeconds = 45;
const int maximumCopySeconds = 3600;

int fail(int status, const std::string &message)
{
    std::fprintf(stderr, "%s: %s\n", programName, message.c_str());
    return status;
}

// QCommandLineParser knows no optional option values: "--copy=SECONDS"
// becomes "--copy" here and SECONDS is handed back; false when no time was
// given. After "--" every argument is a site, however it looks.
bool takeCopySeconds(QStringList &arguments, QString &seconds)
{
    const QString prefix = QStringLiteral("--copy=");
    bool given = false;
    for (int i = 1; i < arguments.size() && arguments.at(i) != QStringLiteral("--"); ++i) {
        if (arguments.at(i).startsWith(prefix)) {
            seconds = arguments.at(i).mid(prefix.size());
            arguments[i] = QStringLiteral("--copy");
            given = true;
        }
    }
    return given;
}

// Plain decimal digits only: no sign, no spaces, no hex.
bool parseCopySeconds(const QString &text, int &seconds)
{
    if (text.isEmpty() || text.size() > 4)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    seconds = text.toInt();
    return seconds >= 1 && seconds <= maximumCopySeconds;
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
    std::string argumentError;
    if (!commandLineArguments(argc, argv, arguments, argumentError))
        return fail(UsageError, argumentError);

    QString copySeconds;
    const bool copySecondsGiven = takeCopySeconds(arguments, copySeconds);

    // The parser's help text needs it.
    std::unique_ptr<QCoreApplication> application(new QCoreApplication(argc, argv));
    QCoreApplication::setApplicationName(QString::fromLatin1(programName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(programVersion));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Prints the password for SITE derived from your master phrase.\n"
        "On a terminal the phrase is asked for twice, without echo; otherwise it is\n"
        "the first line of standard input. It is never taken from the command line."));
    // Not addHelpOption(): its --help-all lists toolkit options this tool doesn't take.
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(helpOption);
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption stdinOption(QStringLiteral("stdin"),
        QStringLiteral("Read the master phrase from the first line of standard input, without confirmation."));
    parser.addOption(stdinOption);
    const QCommandLineOption copyOption(QStringLiteral("copy"),
        QStringLiteral("Put the password on the clipboard instead of printing it, and clear the clipboard after "
                       "%1 seconds; --copy=SECONDS sets the time (1 to %2 seconds).")
            .arg(defaultCopySeconds)
            .arg(maximumCopySeconds));
    parser.addOption(copyOption);
    parser.addPositionalArgument(QStringLiteral("SITE"),
        QStringLiteral("The site's name, exactly as given (\"\" is the empty site)."));

    if (!parser.parse(arguments))
        return fail(UsageError, parser.errorText().toStdString() + "\nTry '" + programName + " --help'.");
    if (parser.isSet(helpOption)) {
        // The parser names the program by the path it was started with.
        QString help = parser.helpText();
        const QString pathUsage = QStringLiteral("Usage: ") + QCoreApplication::arguments().constFirst();
        if (help.startsWith(pathUsage))
            help.replace(0, pathUsage.size(), QStringLiteral("Usage: ") + QString::fromLatin1(programName));
        std::fputs(help.toUtf8().constData(), stdout);
        return Success;
    }
    if (parser.isSet(versionOption)) {
        std::printf("%s %s\n", programName, programVersion);
        return Success;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) {
        return fail(UsageError, std::string(positional.isEmpty() ? "missing SITE" : "more than one SITE")
                                    + "\nUsage: " + programName + " [--stdin] [--copy[=SECONDS]] SITE");
    }
    const QString site = positional.first();

    const bool copy = parser.isSet(copyOption);
    int seconds = defaultCopySeconds;
    if (copySecondsGiven && !parseCopySeconds(copySeconds, seconds)) {
        return fail(UsageError, "--copy=SECONDS takes a whole number of seconds from 1 to "
                                    + std::to_string(maximumCopySeconds) + ", not \"" + copySeconds.toStdString() + "\"");
    }
    // Told before the phrase is asked for, not after.
    if (copy) {
        const std::string problem = displayProblem();
        if (!problem.empty())
            return fail(UsageError, "cannot copy to the clipboard: " + problem + "; leave out --copy to print the password");
    }

    PhraseBuffer master;
    PhraseBuffer confirmation;
    std::string inputError;
    const PhraseSource source = !parser.isSet(stdinOption) && standardInputIsTerminal() ? PhraseSource::Terminal
                                                                                         : PhraseSource::StandardInput;
    if (!readPhrases(source, master, confirmation, inputError))
        return fail(UsageError, inputError);

    if (!isValidUtf8(master.data(), master.size()) || !isValidUtf8(confirmation.data(), confirmation.size()))
        return fail(UsageError, "the master phrase is not valid UTF-8");
    const QString masterPhrase = QString::fromUtf8(master.data(), static_cast<int>(master.size()));
    const QString confirmedPhrase = QString::fromUtf8(confirmation.data(), static_cast<int>(confirmation.size()));
    master.wipe();
    confirmation.wipe();

    const QString problem = phrasePairProblem(masterPhrase, confirmedPhrase);
    if (!problem.isEmpty())
        return fail(RejectedPhrase, problem.toStdString());

    const ChainHasher hasher;
    if (copy)
        return copyToClipboard(application, argv[0], hasher.generate(masterPhrase, site), seconds);
    QByteArray line = hasher.generate(masterPhrase, site).toUtf8() + '\n';
    // Straight to the descriptor: stdio would keep the password in its buffer.
    const bool written = writeAll(STDOUT_FILENO, line.constData(), static_cast<std::size_t>(line.size()));
    wipeSecret(line.data(), static_cast<std::size_t>(line.size()));
    if (!written)
        return fail(UsageError, "cannot write the password to standard output");
    return Success;
}
