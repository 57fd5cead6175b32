#include "registrabledomain.h"

#include <QStringList>

// Qt's own copy of the public suffix list, built into the toolkit.
#include <private/qtldurl_p.h>

QString registrableDomainFromList(const QString &host)
{
    // The longest suffix the list calls public, and one label more.
    const QStringList labels = host.split(QLatin1Char('.'));
    for (int first = 1; first < labels.size(); ++first) {
        if (qIsEffectiveTLD(labels.mid(first).join(QLatin1Char('.'))))
            return labels.mid(first - 1).join(QLatin1Char('.'));
    }
    return QString();
}
