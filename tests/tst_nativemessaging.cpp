// The host's side of the browser protocol: every malformed, oversized or
// truncated message is refused with a reason, and only the one known request
// shape is taken.

#include "fillrequest.h"
#include "hostcaller.h"
#include "hostmanifest.h"
#include "knownpasswords.h"
#include "messageframe.h"
#include "registrabledomain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cstring>

namespace {

// Hands out its bytes a few at a time, as a pipe may.
class BufferSource : public ByteSource
{
public:
    // Keeps its own copy of the bytes; position starts at 0, so the first read begins at the first
    // byte.
    explicit BufferSource(const QByteArray &bytes) : bytes(bytes) {}
    // Gives at most 7 bytes per call, so a reader that assumes one read fills its buffer is
    // caught. Once every byte is handed out it returns 0, which the reader must take as the end of
    // input.
    qint64 read(char *data, qint64 size) override
    {
        // The count is the smallest of the size asked for, 7 and what is left. For example, asking
        // for 4 with 10 bytes left gives 4, and asking for 100 with 50 left gives 7.
        const qint64 count = qMin<qint64>(qMin<qint64>(size, 7), bytes.size() - position);
        // When nothing is left, count is 0 and this copies nothing.
        std::memcpy(data, bytes.constData() + position, size_t(count));
        position += int(count);
        // Records the largest size ever asked for, whether or not that many bytes were there. A
        // test can then see how big a read the reader dared to make.
        requested = qMax(requested, size);
        return count;
    }
    // The number of bytes handed out so far. The tests compare it with how much of the input a
    // reader should have used.
    int position = 0;
    qint64 requested = 0;  // the largest read asked for

private:
    QByteArray bytes;
};

// Copies the 32-bit length in the machine's own byte order, as memcpy of the integer gives. On a
// little-endian machine, 0x30 becomes the bytes 30 00 00 00.
QByteArray lengthBytes(quint32 length)
{
    QByteArray bytes(4, Qt::Uninitialized);
    std::memcpy(bytes.data(), &length, 4);
    return bytes;
}

// Builds one frame: four length bytes, then the body. A body of 2 bytes gives a frame of 6.
QByteArray framed(const QByteArray &json)
{
    return lengthBytes(quint32(json.size())) + json;
}

} // namespace

// QtTest runs the private slots in the order they are declared. Each slot ending in _data fills
// the table of rows for the slot of the same name without it.
class TestNativeMessaging : public QObject
{
    Q_OBJECT

private slots:
    void readMessage_data();
    void readMessage();
    void oversizedLengthAllocatesNothing();
    void parseFillRequest_data();
    void parseFillRequest();
    void isRaiseRequest_data();
    void isRaiseRequest();
    void parseOrigin_data();
    void parseOrigin();
    void replies();
    void replyTooLarge();
    void registrableDomain_data();
    void registrableDomain();
    void hostCaller_data();
    void hostCaller();
    void hostManifests();
};

// Each row gives raw input bytes, what the reader should return, and how many bytes it should have
// taken from the source.
void TestNativeMessaging::readMessage_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("json");    // what is read, when it is
    QTest::addColumn<QString>("problem");    // a word of the reason, when not
    // Counts bytes taken from the source, so it shows whether the reader stopped at the end of its
    // frame.
    QTest::addColumn<int>("consumed");

    const QByteArray request = R"({"request":"fill","origin":"https://example.com"})";
    // A complete frame is read whole: the 4 length bytes plus the body.
    QTest::newRow("whole") << framed(request) << request << QString() << 4 + request.size();
    // The reader stops at the end of its own body, so the second frame stays in the source for the
    // next call.
    QTest::newRow("the next message stays unread") << framed(request) + framed("{}") << request << QString()
                                                   << 4 + request.size();
    // Empty input: the first read returns 0, nothing is taken, and the reason says there was no
    // message.
    QTest::newRow("nothing") << QByteArray() << QByteArray() << QStringLiteral("no message") << 0;
    // Only 2 of the 4 length bytes come before the end, so the problem is named as the length, not
    // the body.
    QTest::newRow("length cut short") << QByteArray("\x10\x00", 2) << QByteArray() << QStringLiteral("length") << 2;
    // A length of 0 is refused as empty after all four length bytes are read.
    QTest::newRow("zero length") << lengthBytes(0) << QByteArray() << QStringLiteral("empty") << 4;
    // The length says 100 but fewer bytes follow. The reader takes all that came and reports that
    // the input ended before the body did.
    QTest::newRow("body cut short") << lengthBytes(100) + request << QByteArray() << QStringLiteral("ended before")
                                    << 4 + request.size();
    // 65536 bytes are still taken, so the limit includes the boundary.
    QTest::newRow("64 KiB exactly") << framed(QByteArray(64 * 1024, ' ')) << QByteArray(64 * 1024, ' ') << QString()
                                    << 4 + 64 * 1024;
    // 65537 is refused after only the length bytes are read: the body is never fetched.
    QTest::newRow("one byte over 64 KiB") << framed(QByteArray(64 * 1024 + 1, ' ')) << QByteArray()
                                          << QStringLiteral("longer than 65536") << 4;
    // Read as little-endian, these bytes are 0x30000000, far over 65536, so the frame is refused
    // as too long, after 4 bytes.
    QTest::newRow("length in the other byte order") << QByteArray("\x00\x00\x00\x30", 4) + request << QByteArray()
                                                    << QStringLiteral("longer") << 4;
}

// Runs each row through the reader. An empty problem means success and must come back empty;
// otherwise the reason must contain the expected word.
void TestNativeMessaging::readMessage()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, json);
    QFETCH(QString, problem);
    QFETCH(int, consumed);

    BufferSource source(input);
    // The leading :: reaches the free function, which the slot of the same name would otherwise
    // hide.
    const IncomingMessage message = ::readMessage(source);
    QCOMPARE(message.json, json);
    if (problem.isEmpty())
        QCOMPARE(message.problem, QString());
    else
        QVERIFY2(message.problem.contains(problem), qPrintable(message.problem));
    // Checks that the reader took exactly the expected number of bytes from the source, no more
    // and no less.
    QCOMPARE(source.position, consumed);
}

// A length of 4 GiB would ask for 4 GiB before a byte of the body came.
void TestNativeMessaging::oversizedLengthAllocatesNothing()
{
    // 0xffffffff as a length, with 100 body bytes after it, more than enough for a reader that
    // trusts the length.
    BufferSource source(lengthBytes(0xffffffffu) + QByteArray(100, 'x'));
    const IncomingMessage message = ::readMessage(source);
    QVERIFY(!message.problem.isEmpty());
    // A largest request of 4 means only the length field was ever asked for. The refusal came
    // before any read, or buffer, sized by the claimed length.
    QCOMPARE(source.requested, qint64(4));
}

void TestNativeMessaging::parseFillRequest_data()
{
    // Each row is a message body as JSON bytes, with what the parser should make of it.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("origin");   // as understood, then " in " and the frame's; empty when refused
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("problem");  // a part of the reason, when refused

    // Splices the origin into the text as raw bytes, with no JSON escaping, so rows can plant bad
    // bytes and escapes inside it.
    auto request = [](const char *origin) {
        return QByteArray(R"({"request":"fill","origin":")") + origin + "\"}";
    };
    QTest::newRow("https") << request("https://login.example.co.uk") << QStringLiteral("https://login.example.co.uk")
                           << QStringLiteral("login.example.co.uk") << QString();
    // The port stays in the origin but not in the host.
    QTest::newRow("http with a port") << request("http://127.0.0.1:8080") << QStringLiteral("http://127.0.0.1:8080")
                                      << QStringLiteral("127.0.0.1") << QString();
    // An IPv6 host keeps its brackets in the host column.
    QTest::newRow("IPv6") << request("https://[::1]:8443") << QStringLiteral("https://[::1]:8443")
                          << QStringLiteral("[::1]") << QString();
    QTest::newRow("members in the other order") << QByteArray(R"({"origin":"https://a.org","request":"fill"})")
                                                << QStringLiteral("https://a.org") << QStringLiteral("a.org") << QString();
    QTest::newRow("whitespace around") << QByteArray(" {\"request\" : \"fill\", \"origin\":\"https://a.org\"}\n")
                                       << QStringLiteral("https://a.org") << QStringLiteral("a.org") << QString();
    // Four labels of 63, 63, 63 and 61 characters with three dots between them: 253 characters,
    // each label at the longest a label may be.
    const QByteArray longest = QByteArray(63, 'a') + '.' + QByteArray(63, 'b') + '.' + QByteArray(63, 'c') + '.'
                               + QByteArray(61, 'd');
    QTest::newRow("host of 253 characters") << request("https://" + longest) << QStringLiteral("https://") + QString::fromLatin1(longest)
                                            << QString::fromLatin1(longest) << QString();
    QTest::newRow("escaped characters in a text")
        << QByteArray(R"({"request":"f\u0069ll","origin":"https:\/\/a.org"})") << QStringLiteral("https://a.org")
        << QStringLiteral("a.org") << QString();
    auto inFrame = [](const char *asked, const char *frame) {
        return QByteArray(R"({"request":")") + asked + R"(","origin":"https://login.example.co.uk","frame":")" + frame
               + "\"}";
    };
    // The frame has another host and port but the same registrable domain, example.co.uk, so it is
    // taken. The host column stays the page's host.
    QTest::newRow("a frame of the same site") << inFrame("fill", "https://auth.example.co.uk:8443")
                                              << QStringLiteral("https://login.example.co.uk in https://auth.example.co.uk:8443")
                                              << QStringLiteral("login.example.co.uk") << QString();
    // A site request is taken with a frame of the same site, even over http and at the bare
    // domain.
    QTest::newRow("the site of a frame") << inFrame("site", "http://example.co.uk")
                                         << QStringLiteral("https://login.example.co.uk in http://example.co.uk")
                                         << QStringLiteral("login.example.co.uk") << QString();

    // Refused: the reason names what was wrong, so that each check is seen to
    // act, not a later one that happens to refuse the same request.
    const QString notUtf8 = QStringLiteral("bytes that are not UTF-8");
    // These are pieces of the reasons. Each is shared by every row that must fail at the same
    // check.
    const QString originNotText = QStringLiteral("the member \"origin\" is not a text");
    const QString requestNotText = QStringLiteral("the member \"request\" is not a text");
    const QString nameNotText = QStringLiteral("a member's name is not a text");
    const QString badHost = QStringLiteral("the origin's host is not");
    const QString badPort = QStringLiteral("the origin's port");
    const QString notHttp = QStringLiteral("not an http or https address");
    const QString nothingToDo = QStringLiteral("asks for nothing");
    // One more d makes 254 characters. The length check has its own reason, separate from the one
    // for a bad host.
    QTest::newRow("host of 254 characters") << request("https://" + longest + "d") << QString() << QString()
                                            << QStringLiteral("the origin's host is empty or longer");
    // A label of 64 characters is over the 63 allowed, though the whole host is short.
    QTest::newRow("label of 64 characters") << request("https://" + QByteArray(64, 'a') + ".org") << QString()
                                            << QString() << badHost;
    // Any member beyond the known ones refuses the request, even when the request is otherwise
    // complete.
    QTest::newRow("unknown member") << QByteArray(R"({"request":"fill","origin":"https://a.org","site":"a.org"})")
                                    << QString() << QString() << QStringLiteral("unknown member");
    QTest::newRow("no origin") << QByteArray(R"({"request":"fill"})") << QString() << QString()
                               << QStringLiteral("names no origin");
    // Without a request member the message asks for nothing. An unknown request value such as copy
    // gets the same reason.
    QTest::newRow("no request") << QByteArray(R"({"origin":"https://a.org"})") << QString() << QString() << nothingToDo;
    QTest::newRow("another request") << QByteArray(R"({"request":"copy","origin":"https://a.org"})") << QString()
                                     << QString() << nothingToDo;
    QTest::newRow("origin not a text") << QByteArray(R"({"request":"fill","origin":["https://a.org"]})") << QString()
                                       << QString() << originNotText;
    // Valid JSON that is not an object is refused as having no object, like text that is not JSON
    // at all.
    QTest::newRow("array") << QByteArray(R"(["fill","https://a.org"])") << QString() << QString()
                           << QStringLiteral("no object");
    QTest::newRow("not JSON") << QByteArray("request=fill") << QString() << QString() << QStringLiteral("no object");
    // The origin's text never closes. The parser names the member it was reading rather than
    // calling the whole message malformed.
    QTest::newRow("cut off") << QByteArray(R"({"request":"fill","origin":"https://a.or)") << QString() << QString()
                             << originNotText;
    // Two objects back to back: everything after the first object must be whitespace.
    QTest::newRow("two objects") << request("https://a.org") + request("https://b.org") << QString() << QString()
                                 << QStringLiteral("more after the object");
    // Each of these rows puts a different malformed UTF-8 sequence inside the origin, and all must
    // be refused for encoding, not for the host.
    QTest::newRow("bad UTF-8: stray continuation byte") << request("https://a.org\x80") << QString() << QString()
                                                        << notUtf8;
    QTest::newRow("bad UTF-8: overlong slash") << QByteArray("{\"request\":\"fill\",\"origin\":\"https:\xc0\xaf\"}")
                                               << QString() << QString() << notUtf8;
    QTest::newRow("bad UTF-8: encoded surrogate") << request("https://a.org\xed\xa0\x80") << QString() << QString()
                                                  << notUtf8;
    QTest::newRow("bad UTF-8: cut sequence") << request("https://a.org\xe2\x82") << QString() << QString() << notUtf8;
    // The stray byte sits after a complete object. The reason is still the encoding, not text
    // after the object, so the encoding check runs over all the bytes before the JSON is looked
    // at.
    QTest::newRow("bad UTF-8 outside a text") << QByteArray("{\"request\":\"fill\",\"origin\":\"https://a.org\"}\xff")
                                              << QString() << QString() << notUtf8;
    // Where the origin's own checks would not see it.
    QTest::newRow("bad UTF-8 in the request") << QByteArray("{\"request\":\"fill\xff\",\"origin\":\"https://a.org\"}")
                                              << QString() << QString() << notUtf8;
    // The bad sequence sits inside a member's name, where no check on a member's value would reach
    // it.
    QTest::newRow("bad UTF-8 in a member's name")
        << QByteArray("{\"request\":\"fill\",\"orig\xc0\xafin\":\"https://a.org\"}") << QString() << QString() << notUtf8;
    // A host written with non-ASCII letters is refused. So is one with an uppercase letter (the
    // next row), since browsers write hosts lowercase.
    QTest::newRow("non-ASCII host") << request("https://b\xc3\xbc" "cher.de") << QString() << QString() << badHost;
    QTest::newRow("uppercase host") << request("https://Example.com") << QString() << QString() << badHost;
    // Only http and https are taken. A file origin and the opaque origin null both fail the scheme
    // check.
    QTest::newRow("file scheme") << request("file://") << QString() << QString() << notHttp;
    QTest::newRow("opaque origin") << request("null") << QString() << QString() << notHttp;
    // An origin is scheme, host and optional port only, so a path or user info makes the host
    // invalid.
    QTest::newRow("path") << request("https://a.org/login") << QString() << QString() << badHost;
    QTest::newRow("user info") << request("https://me@a.org") << QString() << QString() << badHost;
    // The port must be a number from 1 to 65535. A colon with no digits is refused too.
    QTest::newRow("port 0") << request("https://a.org:0") << QString() << QString() << badPort;
    QTest::newRow("port 65536") << request("https://a.org:65536") << QString() << QString() << badPort;
    QTest::newRow("empty port") << request("https://a.org:") << QString() << QString() << badPort;
    QTest::newRow("empty label") << request("https://a..org") << QString() << QString() << badHost;
    // The escape decodes to a NUL inside a valid text, so it passes the text checks and must be
    // stopped by the host check instead.
    QTest::newRow("escaped NUL") << request("https://a.org\\u0000") << QString() << QString() << badHost;
    // Two members of one name: which one counts would be anybody's guess.
    QTest::newRow("origin named twice") << QByteArray(R"({"request":"fill","origin":"https://a.org","origin":"https://b.org"})")
                                        << QString() << QString() << QStringLiteral("named twice");
    // An object where a text belongs is refused as not a text, even though its own members are
    // well formed.
    QTest::newRow("nested object") << QByteArray(R"({"request":"fill","origin":{"":"","":""}})") << QString()
                                   << QString() << originNotText;
    // A surrogate escape without its partner cannot become a valid character. The text holding it
    // is refused, whether it is the origin or the request.
    QTest::newRow("lone high surrogate escape") << request("https://a.org\\ud800") << QString() << QString()
                                                << originNotText;
    QTest::newRow("lone low surrogate escape") << request("https://a.org\\udc00") << QString() << QString()
                                               << originNotText;
    QTest::newRow("lone low surrogate escape in the request")
        << QByteArray(R"({"request":"fill\udc00","origin":"https://a.org"})") << QString() << QString() << requestNotText;
    QTest::newRow("unknown escape") << request("https://a.org\\q") << QString() << QString() << originNotText;
    // A raw control character inside a text is refused as not a text. This differs from the
    // escaped NUL above, which decodes first and is caught by the host check.
    QTest::newRow("control character in a text") << request("https://a.org\t") << QString() << QString()
                                                 << originNotText;
    QTest::newRow("control character in the request")
        << QByteArray("{\"request\":\"fill\n\",\"origin\":\"https://a.org\"}") << QString() << QString() << requestNotText;
    // A control character in a name is reported as a bad name, not as an unknown member.
    QTest::newRow("control character in a member's name")
        << QByteArray("{\"request\":\"fill\",\"origin\x01\":\"https://a.org\"}") << QString() << QString() << nameNotText;
    // An empty object asks for nothing, the same reason as a missing request member.
    QTest::newRow("empty object") << QByteArray("{}") << QString() << QString() << nothingToDo;
    // The frame's registrable domain differs from the page's, and the reason names both domains.
    QTest::newRow("a frame of another site") << inFrame("fill", "https://login.example.net") << QString() << QString()
                                             << QStringLiteral("the field is in a frame of example.net, another site than example.co.uk");
    // Both hosts end in the public suffix co.uk, yet evil.co.uk and example.co.uk are different
    // sites. Sharing a suffix alone is not enough.
    QTest::newRow("a frame of another site under the same public suffix")
        << inFrame("site", "https://evil.co.uk") << QString() << QString()
        << QStringLiteral("the field is in a frame of evil.co.uk, another site than example.co.uk");
    // A frame must name an origin other than the page's own; naming the same origin is refused.
    QTest::newRow("a frame that is the page") << inFrame("fill", "https://login.example.co.uk") << QString() << QString()
                                              << QStringLiteral("the frame is the page's own origin");
    // The frame's origin goes through the same checks as the page's, and its reason is prefixed
    // with "the frame: ".
    QTest::newRow("a frame with a path") << inFrame("fill", "https://auth.example.co.uk/login") << QString() << QString()
                                         << QStringLiteral("the frame: the origin's host is not");
    QTest::newRow("frame named twice")
        << QByteArray(R"({"request":"fill","origin":"https://a.org","frame":"https://b.a.org","frame":"https://c.a.org"})")
        << QString() << QString() << QStringLiteral("the member \"frame\" is named twice");
    QTest::newRow("frame not a text")
        << QByteArray(R"({"request":"fill","origin":"https://a.org","frame":["https://b.a.org"]})") << QString()
        << QString() << QStringLiteral("the member \"frame\" is not a text");
    // A site request makes sense only for a field in a frame, so without one it is refused.
    QTest::newRow("the site of no frame") << QByteArray(R"({"request":"site","origin":"https://a.org"})") << QString()
                                          << QString() << QStringLiteral("names no frame");
    // After the comma the parser expects a member's name and finds a brace, so the reason is a bad
    // name.
    QTest::newRow("trailing comma") << QByteArray(R"({"request":"fill","origin":"https://a.org",})") << QString()
                                    << QString() << nameNotText;
}

// A row with an empty origin must be refused; any other row must parse, and its origin and host
// are compared.
void TestNativeMessaging::parseFillRequest()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, origin);
    QFETCH(QString, host);
    QFETCH(QString, problem);

    const FillRequest request = ::parseFillRequest(json);
    if (origin.isEmpty()) {
        QVERIFY2(request.problem.contains(problem), qPrintable(request.problem));
        // Guards the table itself: an empty problem would make the contains check above pass for
        // any reason at all.
        QVERIFY(!problem.isEmpty());
        return;
    }
    QCOMPARE(request.problem, QString());
    // An empty frameScheme marks a request with no frame. Otherwise the expected text joins
    // origin() and fieldOrigin() with " in ", as the table writes it.
    QCOMPARE(request.frameScheme.isEmpty() ? request.origin() : request.origin() + QStringLiteral(" in ") + request.fieldOrigin(),
             origin);
    QCOMPARE(request.host, host);
}

// Only an object whose one member is request set to raise counts. Spacing is allowed, but any
// other shape is not a raise request.
void TestNativeMessaging::isRaiseRequest_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("raise");

    QTest::newRow("raise") << QByteArray(R"({"request":"raise"})") << true;
    QTest::newRow("raise, spaced") << QByteArray(R"( { "request" : "raise" } )") << true;
    QTest::newRow("another request") << QByteArray(R"({"request":"fill"})") << false;
    QTest::newRow("a second fill request")
        << QByteArray(R"({"request":"fill","origin":"https://example.com"})") << false;
    // An extra member stops a raise request from counting, even though the request value is raise.
    QTest::newRow("another member too") << QByteArray(R"({"request":"raise","origin":"https://example.com"})") << false;
    QTest::newRow("another member only") << QByteArray(R"({"raise":"request"})") << false;
    // A request member named twice is not a raise request, even when both copies agree.
    QTest::newRow("named twice") << QByteArray(R"({"request":"raise","request":"raise"})") << false;
    // The value is compared with its exact letter case.
    QTest::newRow("letter case") << QByteArray(R"({"request":"Raise"})") << false;
    QTest::newRow("not JSON") << QByteArray("raise") << false;
    // Empty input is simply not a raise request; there is no reason text to check.
    QTest::newRow("empty") << QByteArray() << false;
}

void TestNativeMessaging::isRaiseRequest()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, raise);

    // The leading :: reaches the free function rather than this slot.
    QCOMPARE(::isRaiseRequest(json), raise);
}

// Origins as browsers write them, and the hosts and ports none writes: the
// reason names what was wrong.
void TestNativeMessaging::parseOrigin_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("host");     // as understood; empty when refused
    QTest::addColumn<QString>("problem");  // a word of the reason when refused

    const QString notAnAddress = QStringLiteral("not an IP address as browsers write one");
    const QString defaultPort = QStringLiteral("default port");
    // A trailing dot on the host is taken and kept as written, port and all.
    QTest::newRow("origin: trailing dot") << QStringLiteral("http://login.example.co.uk.:8080")
                                          << QStringLiteral("login.example.co.uk.") << QString();
    QTest::newRow("origin: underscore in a label") << QStringLiteral("https://my_site.example.co.uk")
                                                   << QStringLiteral("my_site.example.co.uk") << QString();
    QTest::newRow("origin: IPv4") << QStringLiteral("https://10.0.0.255") << QStringLiteral("10.0.0.255") << QString();
    // IPv6 is taken only in the shortest lowercase form: the longest run of zero pieces
    // compressed, and no leading zeros.
    QTest::newRow("origin: IPv6 compressed") << QStringLiteral("https://[2001:db8::1]")
                                             << QStringLiteral("[2001:db8::1]") << QString();
    QTest::newRow("origin: IPv6 all zeros") << QStringLiteral("https://[::]") << QStringLiteral("[::]") << QString();
    QTest::newRow("origin: IPv6 in full") << QStringLiteral("https://[2001:db8:1:2:3:4:5:6]")
                                          << QStringLiteral("[2001:db8:1:2:3:4:5:6]") << QString();
    // A single zero piece is written as 0 rather than compressed, so this full form is the
    // expected one.
    QTest::newRow("origin: IPv6 one zero piece") << QStringLiteral("https://[2001:db8:0:1:1:1:1:1]")
                                                 << QStringLiteral("[2001:db8:0:1:1:1:1:1]") << QString();
    // The last label is not numeric, so the host is a name even though it starts with four
    // numbers.
    QTest::newRow("origin: a name that ends in a name") << QStringLiteral("https://1.2.3.4.example")
                                                        << QStringLiteral("1.2.3.4.example") << QString();

    // A host that is only a dot, or ends in two dots, fails as a host name.
    QTest::newRow("origin: only a dot") << QStringLiteral("https://.") << QString() << QStringLiteral("host name");
    QTest::newRow("origin: two trailing dots") << QStringLiteral("https://example.com..") << QString()
                                               << QStringLiteral("host name");
    // Each of these brackets holds text that fails the strict IPv6 form, from stray colons to
    // uppercase letters and nine pieces.
    QTest::newRow("origin: colons only") << QStringLiteral("https://[:::::]") << QString() << notAnAddress;
    QTest::newRow("origin: dots in brackets") << QStringLiteral("https://[....]") << QString() << notAnAddress;
    QTest::newRow("origin: IPv4 in brackets") << QStringLiteral("https://[1.2.3.4]") << QString() << notAnAddress;
    QTest::newRow("origin: IPv4-mapped, dotted") << QStringLiteral("https://[::ffff:1.2.3.4]") << QString()
                                                 << notAnAddress;
    QTest::newRow("origin: IPv6 with a leading zero") << QStringLiteral("https://[2001:0db8::1]") << QString()
                                                      << notAnAddress;
    // Zero pieces written out in full are refused because a browser would compress them.
    QTest::newRow("origin: IPv6 uncompressed zeros") << QStringLiteral("https://[2001:db8:0:0:0:0:0:1]") << QString()
                                                     << notAnAddress;
    // The run compressed here is the shorter one; the four zeros at the end are the longer run and
    // should be the compressed one.
    QTest::newRow("origin: IPv6 compressing the shorter run") << QStringLiteral("https://[1::1:0:0:0:0]") << QString()
                                                              << notAnAddress;
    QTest::newRow("origin: IPv6 uppercase") << QStringLiteral("https://[2001:DB8::1]") << QString() << notAnAddress;
    QTest::newRow("origin: IPv6 two gaps") << QStringLiteral("https://[1::2::3]") << QString() << notAnAddress;
    QTest::newRow("origin: IPv6 nine pieces") << QStringLiteral("https://[1:2:3:4:5:6:7:8:9]") << QString()
                                              << notAnAddress;
    // Once a host is read as an IPv4 address, it must have exactly four decimal numbers of 0 to
    // 255, with no leading zeros and no trailing dot.
    QTest::newRow("origin: IPv4 number over 255") << QStringLiteral("https://999.1.1.1") << QString() << notAnAddress;
    QTest::newRow("origin: five numbers") << QStringLiteral("https://1.2.3.4.5") << QString() << notAnAddress;
    QTest::newRow("origin: leading zeros") << QStringLiteral("https://01.02.03.04") << QString() << notAnAddress;
    QTest::newRow("origin: two numbers") << QStringLiteral("https://127.1") << QString() << notAnAddress;
    QTest::newRow("origin: IPv4 with a trailing dot") << QStringLiteral("https://1.2.3.4.") << QString()
                                                      << notAnAddress;
    // A last label that is numeric, or hexadecimal like 0x1f, makes the host read as an address,
    // which then fails.
    QTest::newRow("origin: hexadecimal last label") << QStringLiteral("https://example.0x1f") << QString()
                                                    << notAnAddress;
    QTest::newRow("origin: numeric last label") << QStringLiteral("https://example.123") << QString()
                                                << notAnAddress;
    // A browser leaves out a scheme's default port, so writing 443 for https or 80 for http is
    // refused.
    QTest::newRow("origin: https on 443") << QStringLiteral("https://a.org:443") << QString() << defaultPort;
    QTest::newRow("origin: http on 80") << QStringLiteral("http://a.org:80") << QString() << defaultPort;
    QTest::newRow("origin: IPv6 on its default port") << QStringLiteral("https://[::1]:443") << QString() << defaultPort;
}

// Wraps each origin in a minimal fill request, so origins are checked through the public parser.
void TestNativeMessaging::parseOrigin()
{
    QFETCH(QString, origin);
    QFETCH(QString, host);
    QFETCH(QString, problem);

    // toLatin1 is enough here because every origin in the table is ASCII.
    const FillRequest request = ::parseFillRequest(QByteArray(R"({"request":"fill","origin":")") + origin.toLatin1() + "\"}");
    if (host.isEmpty()) {
        QVERIFY2(request.problem.contains(problem), qPrintable(request.problem));
        return;
    }
    QCOMPARE(request.problem, QString());
    QCOMPARE(request.host, host);
    // origin() rebuilds exactly the text it was given, trailing dot and port included.
    QCOMPARE(request.origin(), origin);
}

void TestNativeMessaging::replies()
{
    // The password value comes from knownpasswords.h; only its round trip through the reply is
    // checked.
    const QByteArray filled = frameMessage(filledReply(QString::fromLatin1(exampleCoUkPassword)));
    quint32 length;
    std::memcpy(&length, filled.constData(), 4);
    // The 4-byte length, read in the machine's byte order, counts the body alone and not itself.
    QCOMPARE(int(length), filled.size() - 4);
    const QJsonObject answer = QJsonDocument::fromJson(filled.mid(4)).object();
    QCOMPARE(answer.value(QStringLiteral("result")).toString(), QStringLiteral("filled"));
    QCOMPARE(answer.value(QStringLiteral("password")).toString(), QString::fromLatin1(exampleCoUkPassword));
    // Exactly two members: the result and the password, nothing else.
    QCOMPARE(answer.size(), 2);

    // errorReply is parsed directly with no length to strip. The quotes must survive JSON escaping
    // and come back unchanged.
    const QJsonObject error = QJsonDocument::fromJson(errorReply(QStringLiteral("a \"quoted\" reason"))).object();
    QCOMPARE(error.value(QStringLiteral("message")).toString(), QStringLiteral("a \"quoted\" reason"));
}

void TestNativeMessaging::replyTooLarge()
{
    // 1048575 body bytes plus 4 length bytes makes 1048579, which is 1024 * 1024 + 3. That is the
    // largest reply that is framed.
    QCOMPARE(frameMessage(QByteArray(1024 * 1024 - 1, ' ')).size(), 1024 * 1024 + 3);
    // A body of a full MiB is over the limit, and frameMessage returns an empty array instead of a
    // frame.
    QCOMPARE(frameMessage(QByteArray(1024 * 1024, ' ')), QByteArray());
}

// Each host maps to its registrable domain: one label below its public suffix, or the host
// unchanged where there is no such label.
void TestNativeMessaging::registrableDomain_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("domain");

    QTest::newRow("two-label suffix") << QStringLiteral("login.example.co.uk") << QStringLiteral("example.co.uk");
    QTest::newRow("already registrable") << QStringLiteral("example.co.uk") << QStringLiteral("example.co.uk");
    QTest::newRow("one-label suffix") << QStringLiteral("www.example.com") << QStringLiteral("example.com");
    QTest::newRow("deep") << QStringLiteral("a.b.c.example.org") << QStringLiteral("example.org");
    // github.io is expected to be treated as a suffix, so the registrable domain keeps the user's
    // own label.
    QTest::newRow("private suffix") << QStringLiteral("someone.github.io") << QStringLiteral("someone.github.io");
    // The wildcard row keeps one label more than kawasaki.jp. The exception row stops at
    // city.kawasaki.jp itself.
    QTest::newRow("wildcard rule") << QStringLiteral("www.shop.ward.kawasaki.jp") << QStringLiteral("shop.ward.kawasaki.jp");
    QTest::newRow("exception to a wildcard") << QStringLiteral("www.city.kawasaki.jp") << QStringLiteral("city.kawasaki.jp");
    // Punycode labels are taken as plain ASCII labels.
    QTest::newRow("punycode") << QStringLiteral("www.xn--bcher-kva.de") << QStringLiteral("xn--bcher-kva.de");
    // A top-level domain missing from the list acts as a one-label suffix, so the last two labels
    // are kept.
    QTest::newRow("unlisted top-level domain") << QStringLiteral("nas.home.lan") << QStringLiteral("home.lan");
    QTest::newRow("unlisted top-level domain, two labels") << QStringLiteral("router.local") << QStringLiteral("router.local");
    // A host that is itself a public suffix, or a single label, comes back unchanged.
    QTest::newRow("public suffix itself") << QStringLiteral("co.uk") << QStringLiteral("co.uk");
    QTest::newRow("localhost") << QStringLiteral("localhost") << QStringLiteral("localhost");
    // Addresses, IPv6 brackets included, come back whole rather than being cut into labels.
    QTest::newRow("IPv4") << QStringLiteral("192.168.1.20") << QStringLiteral("192.168.1.20");
    QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << QStringLiteral("127.0.0.1");
    QTest::newRow("IPv6") << QStringLiteral("[2001:db8::1]") << QStringLiteral("[2001:db8::1]");
    // The trailing dot is dropped from the result, even for a single label.
    QTest::newRow("trailing dot") << QStringLiteral("login.example.co.uk.") << QStringLiteral("example.co.uk");
    QTest::newRow("trailing dot, single label") << QStringLiteral("localhost.") << QStringLiteral("localhost");
    QTest::newRow("underscore") << QStringLiteral("my_site.example.co.uk") << QStringLiteral("example.co.uk");
    // Five numbers make a name, not an address, so the usual suffix rule applies.
    QTest::newRow("five numbers are a name") << QStringLiteral("1.2.3.4.example.com") << QStringLiteral("example.com");
}

void TestNativeMessaging::registrableDomain()
{
    QFETCH(QString, host);
    QFETCH(QString, domain);
    QCOMPARE(::registrableDomain(host), domain);
}

// Each row is the program's arguments with the caller they should identify. Browsers pass
// different arguments, so the shape tells which browser started the host.
void TestNativeMessaging::hostCaller_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("caller");

    // The only Chromium origin taken is the one built from chromiumExtensionId().
    const QString chromium = QStringLiteral("chrome-extension://%1/").arg(chromiumExtensionId());
    const QString program = QStringLiteral("veltrin");
    QTest::newRow("no arguments") << QStringList{program} << int(HostCaller::None);
    QTest::newRow("Chromium") << QStringList{program, chromium} << int(HostCaller::Chromium);
    // The extra window argument Chromium adds on Windows must not change the answer.
    QTest::newRow("Chromium on Windows") << QStringList{program, chromium, QStringLiteral("--parent-window=1234")}
                                         << int(HostCaller::Chromium);
    // An extension origin with any other id is an Unknown caller, not None, so it can be told
    // apart from a plain start.
    QTest::newRow("another Chromium extension")
        << QStringList{program, QStringLiteral("chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/")}
        << int(HostCaller::Unknown);
    // The caller is taken as Firefox when a manifest path is followed by firefoxExtensionId();
    // another id there makes it Unknown.
    QTest::newRow("Firefox") << QStringList{program, QStringLiteral("/usr/lib/mozilla/native-messaging-hosts/x.json"),
                                            firefoxExtensionId()}
                             << int(HostCaller::Firefox);
    QTest::newRow("another Firefox extension")
        << QStringList{program, QStringLiteral("/home/u/.mozilla/native-messaging-hosts/x.json"), QStringLiteral("evil@example.com")}
        << int(HostCaller::Unknown);
    // A command-line option is not a browser, so no caller is identified.
    QTest::newRow("registering") << QStringList{program, QStringLiteral("--register-browsers")} << int(HostCaller::None);
}

void TestNativeMessaging::hostCaller()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, caller);
    // Compared as int because the table stores the enum as int.
    QCOMPARE(int(::hostCaller(arguments)), caller);
}

void TestNativeMessaging::hostManifests()
{
    // Each manifest is parsed back from its bytes and checked member by member.
    const QJsonObject chromium = QJsonDocument::fromJson(chromiumHostManifest(QStringLiteral("/usr/bin/veltrin"))).object();
    QCOMPARE(chromium.value(QStringLiteral("name")).toString(), hostName());
    QCOMPARE(chromium.value(QStringLiteral("path")).toString(), QStringLiteral("/usr/bin/veltrin"));
    QCOMPARE(chromium.value(QStringLiteral("type")).toString(), QStringLiteral("stdio"));
    QCOMPARE(chromium.value(QStringLiteral("allowed_origins")).toVariant().toStringList(),
             QStringList{QStringLiteral("chrome-extension://%1/").arg(chromiumExtensionId())});
    // Each manifest lists its browser's single allowed extension and only the key that browser
    // reads.
    QVERIFY(!chromium.contains(QStringLiteral("allowed_extensions")));

    const QJsonObject firefox = QJsonDocument::fromJson(firefoxHostManifest(QStringLiteral("/usr/bin/veltrin"))).object();
    QCOMPARE(firefox.value(QStringLiteral("allowed_extensions")).toVariant().toStringList(),
             QStringList{firefoxExtensionId()});
    QVERIFY(!firefox.contains(QStringLiteral("allowed_origins")));
}

// Runs the tests with a QCoreApplication, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestNativeMessaging)
#include "tst_nativemessaging.moc"
