#ifndef VELTRIN_IPADDRESS_H
#define VELTRIN_IPADDRESS_H

#include <QString>

// IP addresses in the one form browsers write them in an origin's host.

// Four decimal numbers from 0 to 255, dot-separated, without leading zeros.
bool isCanonicalIpv4(const QString &text);

// An IPv6 address as the URL standard serializes it, brackets excluded:
// lowercase hexadecimal pieces without leading zeros, the first longest run
// of two or more zero pieces written "::", no dotted IPv4 part.
bool isCanonicalIpv6(const QString &text);

#endif
