#ifndef VELTRIN_HOSTFRAMES_H
#define VELTRIN_HOSTFRAMES_H

#include "programwait.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <cstring>

// veltrin's fill mode as the browser talks to it: frames of four length
// bytes in the machine's byte order and JSON.
namespace HostFrames {

inline QByteArray framed(const QByteArray &json)
{
    const quint32 length = quint32(json.size());
    QByteArray frame(4, Qt::Uninitialized);
    std::memcpy(frame.data(), &length, 4);
    return frame + json;
}

// The next whole frame the host wrote, from what is pending and what comes;
// its length must match its JSON. Anything else is an answer whose result
// says what was wrong.
inline QJsonObject nextAnswer(QProcess &host, QByteArray &pending)
{
    QElapsedTimer waited;
    waited.start();
    quint32 length = 0;
    while (waited.elapsed() < programWaitMs) {
        if (pending.size() >= 4) {
            std::memcpy(&length, pending.constData(), 4);
            if (quint32(pending.size()) >= 4 + length)
                break;
        }
        if (!host.waitForReadyRead(200) && host.state() == QProcess::NotRunning && host.bytesAvailable() == 0)
            break;
        pending += host.readAllStandardOutput();
    }
    if (pending.size() < 4 || quint32(pending.size()) < 4 + length)
        return QJsonObject{{QStringLiteral("result"), QStringLiteral("no whole frame: ") + QString::fromLatin1(pending.toHex())}};
    QJsonParseError error;
    const QJsonDocument answer = QJsonDocument::fromJson(pending.mid(4, int(length)), &error);
    pending.remove(0, int(4 + length));
    if (error.error != QJsonParseError::NoError)
        return QJsonObject{{QStringLiteral("result"), QStringLiteral("not JSON")}};
    return answer.object();
}

// The request a login page at https://login.example.co.uk makes.
const char loginRequest[] = R"({"request":"fill","origin":"https://login.example.co.uk"})";

// Starts veltrin as a browser starts its host, with arguments, and sends it
// one framed request; what went wrong in starting it, if anything.
inline QByteArray startHost(QProcess &host, const QString &veltrin, const QStringList &arguments,
                            const QByteArray &json)
{
    host.setProcessChannelMode(QProcess::SeparateChannels);
    host.start(veltrin, arguments);
    const QByteArray problem = startProblem(host);
    if (problem.isEmpty())
        host.write(framed(json));
    return problem;
}

// The host's last answer is result, with password where it fills, and it
// then ends cleanly having written nothing more; secret, a password the
// test could have made it derive, is not in its error output.
inline void checkLastAnswer(QProcess &host, QByteArray &pending, const QString &result, const QString &password,
                            const QByteArray &secret)
{
    const QJsonObject answer = nextAnswer(host, pending);
    QCOMPARE(answer.value(QStringLiteral("result")).toString(), result);
    QCOMPARE(answer.value(QStringLiteral("password")).toString(), password);
    QCOMPARE(answer.size(), password.isEmpty() ? 1 : 2);
    QVERIFY2(finishProblem(host).isEmpty(), "veltrin did not end after answering");
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    QCOMPARE(pending + host.readAllStandardOutput(), QByteArray());
    QVERIFY2(!host.readAllStandardError().contains(secret), "a password went to the error output");
}

// veltrin started as a host for a request it answers before any window
// opens: given input, it writes one reply of result ("error", or "same-site"
// for the "site" request) whose message or site contains text, and ends at
// once, with status 1 for an error, 0 otherwise.
inline void checkAnsweredAtOnce(const QString &veltrin, const QStringList &arguments, const QByteArray &input,
                                const QString &result, const QString &text)
{
    QProcess host;
    host.start(veltrin, arguments);
    QVERIFY2(startProblem(host).isEmpty(), "veltrin did not start");
    host.write(input);
    host.closeWriteChannel();
    QVERIFY2(finishProblem(host).isEmpty(), "veltrin did not end");
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    const bool error = result == QLatin1String("error");
    QCOMPARE(host.exitCode(), error ? 1 : 0);
    QByteArray pending = host.readAllStandardOutput();
    const QJsonObject answer = nextAnswer(host, pending);
    QCOMPARE(answer.value(QStringLiteral("result")).toString(), result);
    const QString said = answer.value(error ? QStringLiteral("message") : QStringLiteral("site")).toString();
    QVERIFY2(said.contains(text), qPrintable(said));
    QCOMPARE(pending, QByteArray());
}

// The same for a request it must refuse, with reason in its error reply.
inline void checkRefused(const QString &veltrin, const QStringList &arguments, const QByteArray &input,
                         const QString &reason)
{
    checkAnsweredAtOnce(veltrin, arguments, input, QStringLiteral("error"), reason);
}

} // namespace HostFrames

#endif
