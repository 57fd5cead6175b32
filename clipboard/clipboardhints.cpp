/*
 * Builds the clipboard payload for a secret. currentClipboardPlatform picks the platform at
 * compile time, and clipboardSecrecyHints gives that platform's extra formats. secretMimeData puts
 * the plain text and those formats into a new QMimeData.
 */
#include "clipboardhints.h"

#include <QMimeData>

QVector<ClipboardHint> clipboardSecrecyHints(ClipboardPlatform platform, const QString &secret)
{
    switch (platform) {
    case ClipboardPlatform::Unix:
        return {{QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret")}};
    case ClipboardPlatform::Windows: {
        // Four zero bytes, a 32-bit zero value, for the two formats that allow history and cloud
        // upload.
        const QByteArray dwordZero(4, '\0');
        return {{QStringLiteral("ExcludeClipboardContentFromMonitorProcessing"), QByteArrayLiteral("1")},
                {QStringLiteral("CanIncludeInClipboardHistory"), dwordZero},
                {QStringLiteral("CanUploadToCloudClipboard"), dwordZero}};
    }
    case ClipboardPlatform::MacOS:
        // This marker carries the text itself.
        return {{QStringLiteral("application/x-nspasteboard-concealed-type"), secret.toUtf8()}};
    }
    // Reached only for a value outside the enum, which then gets no hints.
    return {};
}

ClipboardPlatform currentClipboardPlatform()
{
#if defined(Q_OS_MACOS)
    return ClipboardPlatform::MacOS;
#elif defined(Q_OS_WIN)
    return ClipboardPlatform::Windows;
#else
    return ClipboardPlatform::Unix;
#endif
}

QMimeData *secretMimeData(const QString &secret)
{
    // Returned unparented; whoever receives it owns it.
    QMimeData *data = new QMimeData;
    data->setText(secret);
    for (const ClipboardHint &hint : clipboardSecrecyHints(currentClipboardPlatform(), secret))
        data->setData(hint.format, hint.value);
    return data;
}
