#include "fragmentchain.h"

FragmentChain parseFragmentChain(const QString &table)
{
    FragmentChain chain;
    const QStringList lines = table.split(QLatin1Char('\n'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (const QString &line : lines) {
        const int colon = line.indexOf(QLatin1Char(':'));
        // A line without a colon is its own key and its own rest.
        const QString key = colon < 0 ? line : line.left(colon);
        const QString rest = colon < 0 ? line : line.mid(colon + 1);
        // Simplifying first drops the space before each line feed, so no row
        // gets an empty last successor.
        chain.insert(key, rest.simplified().split(QLatin1Char(' '), Qt::KeepEmptyParts, Qt::CaseSensitive));
    }
    return chain;
}
