#include "registrabledomain.h"

#include <QStringList>

// Qt's own copy of the public suffix list, built into the toolkit.
#include <private/qtldurl_p.h>

namespace {

// Whether the list has a wildcard rule for the labels below suffix: a label
// no list names stands for any.
bool hasWildcardBelow(const QString &suffix)
{
    return qIsEffectiveTLD(QStringLiteral("veltrin-unlisted-label.") + suffix);
}

} // namespace

QString registrableDomainFromList(const QString &host)
{
    // Longest suffix first: the first public one, and one label more; or a
    // name that an exception rule takes out of its parent's wildcard, which
    // makes the parent the public suffix. A top-level domain the list does
    // not name ("lan" of "nas.home.lan") is public all the same, as the
    // list's own rules say and libpsl has it: the fill's site must be the
    // same on every platform.
    const QStringList labels = host.split(QLatin1Char('.'));
    for (int first = 0; first < labels.size(); ++first) {
        const QString suffix = labels.mid(first).join(QLatin1Char('.'));
        if (qIsEffectiveTLD(suffix) || first + 1 == labels.size())
            return first == 0 ? QString() : labels.mid(first - 1).join(QLatin1Char('.'));
        if (first + 1 < labels.size() && hasWildcardBelow(labels.mid(first + 1).join(QLatin1Char('.'))))
            return suffix;
    }
    return QString();
}
