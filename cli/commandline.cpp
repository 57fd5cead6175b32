#include "commandline.h"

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
    return (typed.size() == 1 ? QStringLiteral("Unknown option '") : QStringLiteral("Unknown options '"))
           + typed.join(QStringLiteral("', '")) + QStringLiteral("'.");
}

} // namespace

bool parseCommandLine(QStringList arguments, CliRequest &request, std::string &error)
{
    request = CliRequest();
    QString copySeconds;
    const bool copySecondsGiven = takeCopySeconds(arguments, copySeconds);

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

    if (!parser.parse(arguments)) {
        QString message = unknownOptionsText(arguments, parser.unknownOptionNames());
        if (message.isEmpty())
            message = parser.errorText();
        error = message.toStdString() + "\nTry '" + programName + " --help'.";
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
    if (positional.size() != 1) {
        error = std::string(positional.isEmpty() ? "missing SITE" : "more than one SITE") + "\nUsage: " + programName
                + " [--stdin] [--copy[=SECONDS]] SITE";
        return false;
    }
    request.site = positional.first();
    request.fromStandardInput = parser.isSet(stdinOption);
    request.copy = parser.isSet(copyOption);
    if (copySecondsGiven && !parseCopySeconds(copySeconds, request.copySeconds)) {
        error = "--copy=SECONDS takes a whole number of seconds from 1 to " + std::to_string(maximumCopySeconds)
                + ", not \"" + copySeconds.toStdString() + "\"";
        return false;
    }
    return true;
}
