#include "commandlinearguments.h"

#include <QByteArray>
#include <QString>

bool commandLineArguments(int argc, char *argv[], QStringList &arguments, std::string &error)
{
    // Not through the locale, which might repair bytes. The decoder replaces
    // whatever is not strict UTF-8, so a repaired argument no longer encodes
    // back to the bytes it came from.
    arguments.clear();
    for (int i = 0; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        const QString text = QString::fromUtf8(argument);
        if (text.toUtf8() != argument) {
            error = "argument " + std::to_string(i) + " is not valid UTF-8";
            arguments.clear();
            return false;
        }
        arguments << text;
    }
    return true;
}
