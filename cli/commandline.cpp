#include "commandline.h"

#include "phraseinput.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSet>

namespace {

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

// The parser names an unknown option without its dashes ("bogus" for
// "--bogus", "x" for the x in "-vx"); the user is told what they typed. An
// argument of single-dash letters is shown whole: its letters are options of
// their own, so "-bogus" holds five unknown ones.
QString unknownOptionsText(const QStringList &arguments, const QStringList &unknownNames)
{
    const QSet<QString> unknown(unknownNames.cbegin(), unknownNames.cend());
    QStringList typed;
    for (int i = 1; i < arguments.size() && arguments.at(i) != QStringLiteral("--"); ++i) {
        const QString &argument = arguments.at(i);
        bool isUnknown = false;
        QString shown = argument;
        if (argument.startsWith(QStringLiteral("--"))) {
            shown = argument.section(QLatin1Char('='), 0, 0);
            isUnknown = unknown.contains(shown.mid(2));
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            for (const QChar letter : argument.mid(1))
                isUnknown = isUnknown || unknown.contains(QString(letter));
        }
        if (isUnknown && !typed.contains(shown))
            typed << shown;
    }
    if (typed.isEmpty())
        return QString();
    return (typed.size() == 1 ? QStringLiteral("unknown option '") : QStringLiteral("unknown options '"))
           + typed.join(QStringLiteral("', '")) + QLatin1Char('\'');
}

// "--copy 30 example.com": the time was meant, but only "--copy=30" gives it.
// The detached time, or the empty text when the arguments don't look so.
QString detachedCopySeconds(const QStringList &arguments)
{
    for (int i = 1; i + 1 < arguments.size() && arguments.at(i) != QStringLiteral("--"); ++i) {
        int seconds = 0;
        if (arguments.at(i) == QStringLiteral("--copy") && parseCopySeconds(arguments.at(i + 1), seconds))
            return arguments.at(i + 1);
    }
    return QString();
}

// The text as one argument of the shell it is typed in.
QString quotedForShell(QString text)
{
#if defined(Q_OS_WIN)
    return QLatin1Char('"') + text.replace(QLatin1Char('"'), QStringLiteral("\\\"")) + QLatin1Char('"');
#else
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
#endif
}

} // namespace

bool parseCommandLine(QStringList arguments, CliRequest &request, std::string &error)
{
    request = CliRequest();
    QString copySeconds;
    const bool copySecondsGiven = takeCopySeconds(arguments, copySeconds);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Print the password for SITE, derived from your master phrase.\n"
        "On a terminal the phrase is asked for twice, without echo; otherwise it is\n"
        "the first line of standard input. It is never taken from the command line."));
    // Not addHelpOption(): its --help-all lists toolkit options this tool doesn't take.
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOption(helpOption);
    // Not addVersionOption(): its text speaks in another voice.
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Show the version."));
    parser.addOption(versionOption);
    const QCommandLineOption stdinOption(QStringLiteral("stdin"),
        QStringLiteral("Read the master phrase once, from the first line of standard input, also on a terminal."));
    parser.addOption(stdinOption);
    const QCommandLineOption copyOption(QStringLiteral("copy"),
        QStringLiteral("Put the password on the clipboard instead of printing it, and clear the clipboard after "
                       "%1 seconds; --copy=SECONDS sets the time (1 to %2 seconds).")
            .arg(defaultCopySeconds)
            .arg(maximumCopySeconds));
    parser.addOption(copyOption);
    parser.addPositionalArgument(QStringLiteral("SITE"),
        QStringLiteral("The site's name, exactly as given (\"\" is the empty site)."));

    if (!parser.parse(arguments)) {
        QString message = unknownOptionsText(arguments, parser.unknownOptionNames());
        if (message.isEmpty())
            message = parser.errorText();
        error = message.toStdString();
        return false;
    }
    if (parser.isSet(helpOption)) {
        request.action = CliRequest::Action::ShowHelp;
        // The parser names the program by the path it was started with.
        request.helpText = parser.helpText();
        const QString pathUsage = QStringLiteral("Usage: ") + QCoreApplication::arguments().constFirst();
        if (request.helpText.startsWith(pathUsage))
            request.helpText.replace(0, pathUsage.size(), QStringLiteral("Usage: ") + QString::fromLatin1(programName));
        return true;
    }
    if (parser.isSet(versionOption)) {
        request.action = CliRequest::Action::ShowVersion;
        return true;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        error = "missing SITE";
        return false;
    }
    if (positional.size() > 1) {
        error = "more than one SITE";
        const QString seconds = detachedCopySeconds(arguments);
        if (!seconds.isEmpty())
            error += "; for a time of " + seconds.toStdString() + " seconds, attach it: --copy=" + seconds.toStdString();
        else
            error += "; for a name with spaces, quote it: " + std::string(programName) + ' '
                     + quotedForShell(positional.join(QLatin1Char(' '))).toStdString();
        return false;
    }
    request.site = positional.first();
    // The window's site field takes no more, so neither does the command line.
    if (std::size_t(request.site.size()) > maxPhraseLength) {
        error = "SITE is longer than " + std::to_string(maxPhraseLength) + " characters, the most the window's fields take";
        return false;
    }
    request.fromStandardInput = parser.isSet(stdinOption);
    request.copy = parser.isSet(copyOption);
    if (copySecondsGiven && !parseCopySeconds(copySeconds, request.copySeconds)) {
        error = "--copy=SECONDS takes a whole number of seconds from 1 to " + std::to_string(maximumCopySeconds)
                + ", not \"" + copySeconds.toStdString() + "\"";
        return false;
    }
    return true;
}
