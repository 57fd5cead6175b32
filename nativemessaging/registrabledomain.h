#ifndef VELTRIN_REGISTRABLEDOMAIN_H
#define VELTRIN_REGISTRABLEDOMAIN_H

#include <QString>

// The name a person registers for a host, and so the site name a user types
// for it: "login.example.co.uk" gives "example.co.uk". An IP address, a
// single-label name such as "localhost" and a name that is itself a public
// suffix come back as they are; a name's one trailing dot is left out.
QString registrableDomain(const QString &host);

// The registrable domain as the platform's public suffix list gives it, or
// the empty text when there is none (the host is a public suffix itself).
// host is a lowercase DNS name.
QString registrableDomainFromList(const QString &host);

#endif
