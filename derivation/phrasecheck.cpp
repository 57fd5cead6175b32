/*
 * Returns the first reason a phrase pair is refused, or an empty string when none applies.
 */
#include "phrasecheck.h"

QString phrasePairProblem(const QString &master, const QString &confirmation)
{
    if (confirmation != master)
        return QStringLiteral("Phrases are not equal");
    if (master.isEmpty())
        return QStringLiteral("Empty phrase is not secure");
    return QString();
}
