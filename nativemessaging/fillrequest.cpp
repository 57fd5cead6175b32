/*
 * Parses the browser's JSON messages into a FillRequest and builds the JSON replies. A strict flat
 * reader first turns a message into name-text pairs. parseFillRequest then allows only the
 * request, origin and frame members, checks each origin against the form browsers write, and
 * refuses a frame on another registrable domain than the page. isRaiseRequest uses the same reader
 * for the one-member raise message, and each reply builder gives a compact object whose result
 * names the outcome.
 */
#include "fillrequest.h"

#include "ipaddress.h"
#include "registrabledomain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <cstring>

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Browsers give an origin's host lowercase, in punycode: labels of 1 to 63
// letters, digits, hyphens and underscores (which DNS allows and some sites
// use), and at most one dot at the end.
bool isDnsName(QString host)
{
    // One trailing dot is allowed; a second leaves an empty last label, and empty labels also
    // refuse a leading dot or two dots in a row.
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    for (const QString &label : host.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > 63)
            return false;
        for (QChar c : label) {
            // Uppercase letters are refused, since browsers give hosts lowercase.
            if (!(isAsciiDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('-')
                  || c == QLatin1Char('_')))
                return false;
        }
    }
    return true;
}

// A name whose last label is a number (decimal, or 0x hexadecimal) is an IPv4
// address to a browser, which writes it back as four decimal numbers.
bool endsInNumber(QString host)
{
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    // With no dot, lastIndexOf gives -1 and the whole host is the last label.
    const QString last = host.mid(host.lastIndexOf(QLatin1Char('.')) + 1);
    // For example, host.127 and example.0x7f end in numbers while example.com does not. 0x alone
    // also counts, as hexadecimal with no digits.
    const bool hex = last.startsWith(QLatin1String("0x"));
    if (last.isEmpty())
        return false;
    for (QChar c : last.mid(hex ? 2 : 0)) {
        if (!isAsciiDigit(c) && !(hex && c >= QLatin1Char('a') && c <= QLatin1Char('f')))
            return false;
    }
    return true;
}

// Parses "scheme://host[:port]" into its parts, or says what is wrong.
QString parseOrigin(const QString &origin, QString &schemePart, QString &hostPart, int &portPart)
{
    const QString separator = QStringLiteral("://");
    const int schemeEnd = origin.indexOf(separator);
    // With no separator, indexOf gives -1, and qMax turns that into an empty scheme, which the
    // check below refuses.
    const QString scheme = origin.left(qMax(0, schemeEnd));
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return QStringLiteral("the origin is not an http or https address");
    QString host = origin.mid(schemeEnd + separator.size());
    // The port follows the host's last colon, after the brackets of an IPv6 host.
    const int portColon = host.lastIndexOf(QLatin1Char(':'));
    // For [::1]:8080 the last colon follows the bracket and starts the port; for [::1] it sits
    // inside the brackets and there is no port.
    if (portColon >= 0 && portColon > host.lastIndexOf(QLatin1Char(']'))) {
        const QString digits = host.mid(portColon + 1);
        // Empty input, a leading zero or more than five digits is refused, so each port has one
        // spelling: 08080 fails and 8080 passes.
        bool ok = !digits.isEmpty() && digits.size() <= 5 && digits.at(0) != QLatin1Char('0');
        for (QChar c : digits)
            ok = ok && isAsciiDigit(c);
        const int port = ok ? digits.toInt() : 0;
        // 99999 passes the digit checks but is above 65535.
        if (port < 1 || port > 65535)
            return QStringLiteral("the origin's port is not a number from 1 to 65535");
        // A browser leaves the scheme's own port out of the origin.
        if (port == (scheme == QLatin1String("https") ? 443 : 80))
            return QStringLiteral("the origin names its scheme's default port");
        portPart = port;
        host.truncate(portColon);
    }
    if (host.isEmpty() || host.size() > maximumHostLength)
        return QStringLiteral("the origin's host is empty or longer than %1 characters").arg(maximumHostLength);
    const bool bracketed = host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
    // A bracketed host must be a canonical IPv6 address, and an unbracketed one ending in a number
    // must be a canonical IPv4 address.
    if (bracketed ? !isCanonicalIpv6(host.mid(1, host.size() - 2)) : endsInNumber(host) && !isCanonicalIpv4(host))
        return QStringLiteral("the origin's host is not an IP address as browsers write one");
    // An IPv4 address, being digits and dots, also passes as a DNS name; a bracketed host skips
    // this check.
    if (!bracketed && !isDnsName(host))
        return QStringLiteral("the origin's host is not a host name or an IP address");
    schemePart = scheme;
    hostPart = host;
    return QString();
}

// Reads the one shape a request may have, a JSON object whose members are
// all texts, strictly: UTF-8 that is valid throughout, no member named twice,
// nothing nested, nothing after the object. A reader of its own rather than
// the toolkit's, which takes the last of two members of the same name (and
// leaks the other's value).
class FlatJsonReader
{
public:
    // Holds a reference to json, so the array must outlive the reader; at is the byte offset
    // reached so far.
    explicit FlatJsonReader(const QByteArray &json)
        : json(json)
    {
    }

    // Empty when the object was read into members; otherwise what is wrong.
    QString read(QMap<QString, QString> &members)
    {
        // The whole input is checked first, so readText can decode plain runs with fromUtf8
        // without meeting bad bytes.
        if (!validUtf8())
            return QStringLiteral("bytes that are not UTF-8");
        skipSpace();
        if (!take('{'))
            return QStringLiteral("no object");
        skipSpace();
        // An empty object {} is read as no members.
        if (!take('}')) {
            for (;;) {
                QString name;
                QString value;
                if (!readText(name))
                    return QStringLiteral("a member's name is not a text at byte %1").arg(at);
                skipSpace();
                if (!take(':'))
                    return QStringLiteral("no colon at byte %1").arg(at);
                skipSpace();
                if (!readText(value))
                    return QStringLiteral("the member \"%1\" is not a text").arg(name);
                if (members.contains(name))
                    return QStringLiteral("the member \"%1\" is named twice").arg(name);
                members.insert(name, value);
                skipSpace();
                if (take('}'))
                    break;
                if (!take(','))
                    return QStringLiteral("no comma at byte %1").arg(at);
                skipSpace();
            }
        }
        skipSpace();
        // Only whitespace may follow the closing brace.
        if (at != json.size())
            return QStringLiteral("more after the object at byte %1").arg(at);
        return QString();
    }

private:
    bool take(char c)
    {
        if (at < json.size() && json.at(at) == c) {
            ++at;
            return true;
        }
        return false;
    }

    void skipSpace()
    {
        while (at < json.size() && (json.at(at) == ' ' || json.at(at) == '\t' || json.at(at) == '\n' || json.at(at) == '\r'))
            ++at;
    }

    // Four hexadecimal digits of a \u escape.
    bool readHex(char16_t &unit)
    {
        // Bounds are checked once for all four digits.
        if (at + 4 > json.size())
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = json.at(at++);
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                return false;
            unit = char16_t(unit * 16 + digit);
        }
        return true;
    }

    // A JSON text: its escapes decoded, a lone surrogate refused.
    bool readText(QString &text)
    {
        if (!take('"'))
            return false;
        // Unescaped bytes gather in plain and are decoded together, so a multi-byte UTF-8
        // character is never split.
        QByteArray plain;
        for (;;) {
            if (at >= json.size())
                return false;
            const char c = json.at(at);
            if (c == '"') {
                ++at;
                text += QString::fromUtf8(plain);
                return true;
            }
            // A raw control character below 0x20 must be escaped in JSON, so it is refused.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                plain += c;
                ++at;
                continue;
            }
            ++at;
            if (at >= json.size())
                return false;
            const char escaped = json.at(at++);
            const char *simple = "\"\\/bfnrt";
            const char *decoded = "\"\\/\b\f\n\r\t";
            if (const char *found = escaped != 'u' ? std::strchr(simple, escaped) : nullptr) {
                // strchr also finds the terminator when the escaped byte is zero; that case is
                // refused here.
                if (*found == '\0')
                    return false;
                // The same index in decoded gives the character: n sits at index 5 and maps to a
                // line break.
                plain += decoded[found - simple];
                continue;
            }
            if (escaped != 'u')
                return false;
            char16_t unit = 0;
            if (!readHex(unit))
                return false;
            // plain is flushed before the escaped unit is appended, keeping the characters in
            // order.
            text += QString::fromUtf8(plain);
            plain.clear();
            if (QChar::isLowSurrogate(unit))
                return false;
            if (QChar::isHighSurrogate(unit)) {
                char16_t low = 0;
                if (!take('\\') || !take('u') || !readHex(low) || !QChar::isLowSurrogate(low))
                    return false;
                text += QChar(unit);
                text += QChar(low);
            } else {
                text += QChar(unit);
            }
        }
    }

    // UTF-8 as the standard has it: no overlong forms, no surrogates,
    // nothing above U+10FFFF, no sequence cut short.
    bool validUtf8() const
    {
        const auto *bytes = reinterpret_cast<const unsigned char *>(json.constData());
        const int size = json.size();
        for (int i = 0; i < size;) {
            const unsigned char lead = bytes[i];
            int length = 0;
            char32_t code = 0;
            if (lead < 0x80) {
                ++i;
                continue;
            } else if (lead >= 0xc2 && lead <= 0xdf) {
                length = 2;
                code = lead & 0x1f;
            } else if (lead >= 0xe0 && lead <= 0xef) {
                length = 3;
                code = lead & 0x0f;
            } else if (lead >= 0xf0 && lead <= 0xf4) {
                length = 4;
                code = lead & 0x07;
            } else {
                return false;
            }
            if (i + length > size)
                return false;
            for (int k = 1; k < length; ++k) {
                if ((bytes[i + k] & 0xc0) != 0x80)
                    return false;
                // For e2 82 ac: code starts at 0x2, becomes (0x2<<6)|0x02 = 0x82, then
                // (0x82<<6)|0x2c = 0x20ac.
                code = (code << 6) | (bytes[i + k] & 0x3f);
            }
            // A three-byte form below U+0800 or a four-byte form below U+10000 is overlong, and
            // U+D800 to U+DFFF are surrogates.
            if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10ffff))
                || (code >= 0xd800 && code <= 0xdfff))
                return false;
            i += length;
        }
        return true;
    }

    const QByteArray &json;
    int at = 0;
};

QString originText(const QString &scheme, const QString &host, int port)
{
    QString text = scheme + QStringLiteral("://") + host;
    // A port of -1 is left out of the text.
    if (port != -1)
        text += QLatin1Char(':') + QString::number(port);
    return text;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QString FillRequest::origin() const
{
    return originText(scheme, host, port);
}

QString FillRequest::fieldOrigin() const
{
    // With no frame, the field is on the page itself.
    return frameScheme.isEmpty() ? origin() : originText(frameScheme, frameHost, framePort);
}

FillRequest parseFillRequest(const QByteArray &json)
{
    FillRequest request;
    QMap<QString, QString> members;
    const QString malformed = FlatJsonReader(json).read(members);
    if (!malformed.isEmpty()) {
        request.problem = QStringLiteral("the message is not a JSON object of texts in UTF-8: ") + malformed;
        return request;
    }
    // Any member other than these three makes the whole message refused.
    for (auto member = members.constBegin(); member != members.constEnd(); ++member) {
        if (member.key() != QLatin1String("request") && member.key() != QLatin1String("origin")
            && member.key() != QLatin1String("frame")) {
            request.problem = QStringLiteral("the message has an unknown member");
            return request;
        }
    }
    // A missing request member gives an empty text, which is refused like an unknown request.
    const QString asked = members.value(QStringLiteral("request"));
    if (asked != QLatin1String("fill") && asked != QLatin1String("site")) {
        request.problem = QStringLiteral("the message asks for nothing this program does");
        return request;
    }
    request.siteOnly = asked == QLatin1String("site");
    if (!members.contains(QStringLiteral("origin"))) {
        request.problem = QStringLiteral("the message names no origin");
        return request;
    }
    request.problem = parseOrigin(members.value(QStringLiteral("origin")), request.scheme, request.host, request.port);
    if (!request.problem.isEmpty())
        return request;
    // A frame is optional for a fill but required when only the site is asked for.
    if (!members.contains(QStringLiteral("frame"))) {
        if (request.siteOnly)
            request.problem = QStringLiteral("the message names no frame");
        return request;
    }
    const QString frameProblem = parseOrigin(members.value(QStringLiteral("frame")), request.frameScheme,
                                             request.frameHost, request.framePort);
    if (!frameProblem.isEmpty()) {
        request.problem = QStringLiteral("the frame: ") + frameProblem;
        return request;
    }
    if (request.fieldOrigin() == request.origin()) {
        request.problem = QStringLiteral("the frame is the page's own origin");
        return request;
    }
    // The site, and so the password, is the page's: a frame of another site
    // would have the user's password for this one.
    const QString site = registrableDomain(request.host);
    const QString frameSite = registrableDomain(request.frameHost);
    // Hosts whose registrable domains match pass; otherwise the problem names both domains.
    if (frameSite != site)
        request.problem = QStringLiteral("the field is in a frame of %1, another site than %2").arg(frameSite, site);
    return request;
}

bool isRaiseRequest(const QByteArray &json)
{
    QMap<QString, QString> members;
    // The message must have exactly one member, request, with the text raise: {"request":"raise"}
    // passes, and any extra member fails.
    return FlatJsonReader(json).read(members).isEmpty() && members.size() == 1
        && members.value(QStringLiteral("request")) == QLatin1String("raise");
}

QByteArray waitingReply(bool focusTaken)
{
    // QJsonObject keeps its keys sorted, so this gives {"focusTaken":true,"result":"waiting"}.
    return compact({{QStringLiteral("result"), QStringLiteral("waiting")},
                    {QStringLiteral("focusTaken"), focusTaken}});
}

QByteArray sameSiteReply(const QString &site)
{
    return compact({{QStringLiteral("result"), QStringLiteral("same-site")}, {QStringLiteral("site"), site}});
}

QByteArray filledReply(const QString &password)
{
    // The password goes out as a JSON text in this reply, escaped by the toolkit's writer.
    return compact({{QStringLiteral("result"), QStringLiteral("filled")}, {QStringLiteral("password"), password}});
}

QByteArray cancelledReply()
{
    return compact({{QStringLiteral("result"), QStringLiteral("cancelled")}});
}

QByteArray errorReply(const QString &message)
{
    // The message is carried as given, as the reply's message member.
    return compact({{QStringLiteral("result"), QStringLiteral("error")}, {QStringLiteral("message"), message}});
}
