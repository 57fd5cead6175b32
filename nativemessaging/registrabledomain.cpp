#include "registrabledomain.h"

#include <QStringList>

namespace {

bool isIpv4Address(const QString &host)
{
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        if (!ok || part.size() > 3 || value < 0 || value > 255 || part.startsWith(QLatin1Char('+')))
            return false;
    }
    return true;
}

} // namespace

QString registrableDomain(const QString &host)
{
    if (host.contains(QLatin1Char(':')) || host.startsWith(QLatin1Char('[')) || isIpv4Address(host))
        return host;
    const QString found = registrableDomainFromList(host);
    return found.isEmpty() ? host : found;
}
