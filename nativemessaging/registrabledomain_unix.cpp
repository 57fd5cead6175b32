#include "registrabledomain.h"

#include <libpsl.h>

QString registrableDomainFromList(const QString &host)
{
    // The newer of libpsl's own list and the one Debian's publicsuffix
    // package keeps up to date, loaded once.
    static const psl_ctx_t *list = psl_latest(nullptr);
    const psl_ctx_t *used = list ? list : psl_builtin();
    const QByteArray name = host.toUtf8();
    const char *found = psl_registrable_domain(used, name.constData());
    return found ? QString::fromUtf8(found) : QString();
}
