#include "fragmentchain.h"

// Reads each row in place rather than through split() and simplified(): the
// same entries, without copying every line and list twice on the way.
FragmentChain parseFragmentChain(const QString &table)
{
    FragmentChain chain;
    const QChar *text = table.constData();
    const int size = table.size();
    int lineStart = 0;
    for (;;) {
        int lineEnd = table.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = size;
        int colon = lineStart;
        while (colon < lineEnd && text[colon] != QLatin1Char(':'))
            ++colon;
        // A line without a colon is its own key and its own rest.
        const bool hasColon = colon < lineEnd;
        const QString key = table.mid(lineStart, (hasColon ? colon : lineEnd) - lineStart);
        // The rest's successors: its runs of anything but white space, as
        // simplified() and a split at each space would give them; a rest of
        // white space alone gives one empty successor.
        const int restStart = hasColon ? colon + 1 : lineStart;
        int count = 0;
        for (int at = restStart; at < lineEnd; ++at) {
            if (!text[at].isSpace() && (at == restStart || text[at - 1].isSpace()))
                ++count;
        }
        QStringList successors;
        successors.reserve(qMax(count, 1));
        for (int at = restStart; at < lineEnd;) {
            while (at < lineEnd && text[at].isSpace())
                ++at;
            const int start = at;
            while (at < lineEnd && !text[at].isSpace())
                ++at;
            if (at > start)
                successors.append(table.mid(start, at - start));
        }
        if (successors.isEmpty())
            successors.append(QString());
        chain.insert(key, successors);
        if (lineEnd == size)
            return chain;
        lineStart = lineEnd + 1;
    }
}
