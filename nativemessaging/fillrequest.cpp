#include "fillrequest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

// Browsers give an origin's host lowercase, in punycode: letters, digits,
// hyphens, labels of 1 to 63 characters.
bool isDnsName(const QString &host)
{
    for (const QString &label : host.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > 63)
            return false;
        for (QChar c : label) {
            if (!(isAsciiDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('-')))
                return false;
        }
    }
    return true;
}

// "[" hex digits, colons and dots "]", as browsers write an IPv6 host.
bool isBracketedIpv6(const QString &host)
{
    if (host.size() < 4 || !host.startsWith(QLatin1Char('[')) || !host.endsWith(QLatin1Char(']')))
        return false;
    for (QChar c : host.mid(1, host.size() - 2)) {
        if (!(isHexDigit(c) || c == QLatin1Char(':') || c == QLatin1Char('.')))
            return false;
    }
    return true;
}

// Parses "scheme://host[:port]" into request, or says what is wrong.
void parseOrigin(const QString &origin, FillRequest &request)
{
    const QString separator = QStringLiteral("://");
    const int schemeEnd = origin.indexOf(separator);
    const QString scheme = origin.left(qMax(0, schemeEnd));
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        request.problem = QStringLiteral("the origin is not an http or https address");
        return;
    }
    QString host = origin.mid(schemeEnd + separator.size());
    // The port follows the host's last colon, after the brackets of an IPv6 host.
    const int portColon = host.lastIndexOf(QLatin1Char(':'));
    if (portColon >= 0 && portColon > host.lastIndexOf(QLatin1Char(']'))) {
        const QString digits = host.mid(portColon + 1);
        bool ok = !digits.isEmpty() && digits.size() <= 5 && digits.at(0) != QLatin1Char('0');
        for (QChar c : digits)
            ok = ok && isAsciiDigit(c);
        const int port = ok ? digits.toInt() : 0;
        if (port < 1 || port > 65535) {
            request.problem = QStringLiteral("the origin's port is not a number from 1 to 65535");
            return;
        }
        request.port = port;
        host.truncate(portColon);
    }
    if (host.isEmpty() || host.size() > maximumHostLength) {
        request.problem = QStringLiteral("the origin's host is empty or longer than %1 characters").arg(maximumHostLength);
        return;
    }
    if (!isDnsName(host) && !isBracketedIpv6(host)) {
        request.problem = QStringLiteral("the origin's host is not a host name or an IP address");
        return;
    }
    request.scheme = scheme;
    request.host = host;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QString FillRequest::origin() const
{
    QString text = scheme + QStringLiteral("://") + host;
    if (port != -1)
        text += QLatin1Char(':') + QString::number(port);
    return text;
}

FillRequest parseFillRequest(const QByteArray &json)
{
    FillRequest request;
    QJsonParseError error;
    // The parser refuses malformed UTF-8, trailing bytes and all that is not JSON.
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        request.problem = QStringLiteral("the message is not JSON in UTF-8: %1 at byte %2")
                              .arg(error.errorString()).arg(error.offset);
        return request;
    }
    if (!document.isObject()) {
        request.problem = QStringLiteral("the message is not a JSON object");
        return request;
    }
    const QJsonObject object = document.object();
    const QStringList known{QStringLiteral("request"), QStringLiteral("origin")};
    for (auto member = object.constBegin(); member != object.constEnd(); ++member) {
        if (!known.contains(member.key())) {
            request.problem = QStringLiteral("the message has an unknown member");
            return request;
        }
        if (!member.value().isString()) {
            request.problem = QStringLiteral("the message's \"%1\" is not a text").arg(member.key());
            return request;
        }
    }
    if (object.value(QStringLiteral("request")).toString() != QLatin1String("fill")) {
        request.problem = QStringLiteral("the message asks for nothing this program does");
        return request;
    }
    if (!object.contains(QStringLiteral("origin"))) {
        request.problem = QStringLiteral("the message names no origin");
        return request;
    }
    parseOrigin(object.value(QStringLiteral("origin")).toString(), request);
    return request;
}

QByteArray waitingReply(bool focusTaken)
{
    return compact({{QStringLiteral("result"), QStringLiteral("waiting")},
                    {QStringLiteral("focusTaken"), focusTaken}});
}

QByteArray filledReply(const QString &password)
{
    return compact({{QStringLiteral("result"), QStringLiteral("filled")}, {QStringLiteral("password"), password}});
}

QByteArray cancelledReply()
{
    return compact({{QStringLiteral("result"), QStringLiteral("cancelled")}});
}

QByteArray errorReply(const QString &message)
{
    return compact({{QStringLiteral("result"), QStringLiteral("error")}, {QStringLiteral("message"), message}});
}
