#include "registrabledomain.h"

#include <QUrl>

QString registrableDomainFromList(const QString &host)
{
    // Qt's own copy of the public suffix list, built into the toolkit.
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    const QString suffix = url.topLevelDomain();  // ".co.uk"
    if (suffix.isEmpty() || suffix.size() >= host.size())
        return QString();
    const QString rest = host.left(host.size() - suffix.size());
    return rest.mid(rest.lastIndexOf(QLatin1Char('.')) + 1) + suffix;
}
