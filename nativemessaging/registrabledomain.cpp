#include "registrabledomain.h"

#include "ipaddress.h"

QString registrableDomain(const QString &host)
{
    if (host.contains(QLatin1Char(':')) || host.startsWith(QLatin1Char('[')) || isCanonicalIpv4(host))
        return host;
    // "example.co.uk." is the same name as "example.co.uk", and the site the
    // user types is written without the dot.
    QString name = host;
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    const QString found = registrableDomainFromList(name);
    return found.isEmpty() ? name : found;
}
