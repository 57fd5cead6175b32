// veltrin-cli: the window's passwords for terminals and scripts.

#include "chainhasher.h"
#include "phrasecheck.h"
#include "phraseinput.h"
#include "processhardening.h"
#include "secretwipe.h"
#include "utf8.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

enum ExitStatus { Success = 0, RejectedPhrase = 1, UsageError = 2 };

const char programName[] = "veltrin-cli";
const char programVersion[] = "1.0.3";

int fail(int status, const std::string &message)
{
    std::fprintf(stderr, "%s: %s\n", programName, message.c_str());
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    hardenProcess(programName);

    // Decoded here, strictly, rather than through the locale: a site that was
    // silently repaired would derive a different password.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!isValidUtf8(argument.data(), argument.size()))
            return fail(UsageError, "argument " + std::to_string(i) + " is not valid UTF-8");
        arguments << QString::fromUtf8(argument.data(), static_cast<int>(argument.size()));
    }

    QCoreApplication application(argc, argv);  // the parser's help text needs it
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
                                    + "\nUsage: " + programName + " [--stdin] SITE");
    }
    const QString site = positional.first();

    PhraseBuffer master;
    PhraseBuffer confirmation;
    std::string inputError;
    const PhraseSource source = !parser.isSet(stdinOption) && isatty(STDIN_FILENO) ? PhraseSource::Terminal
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
    QByteArray line = hasher.generate(masterPhrase, site).toUtf8() + '\n';
    // Straight to the descriptor: stdio would keep the password in its buffer.
    const bool written = writeAll(STDOUT_FILENO, line.constData(), static_cast<std::size_t>(line.size()));
    wipeSecret(line.data(), static_cast<std::size_t>(line.size()));
    if (!written)
        return fail(UsageError, "cannot write the password to standard output");
    return Success;
}
