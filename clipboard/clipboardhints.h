#ifndef VELTRIN_CLIPBOARDHINTS_H
#define VELTRIN_CLIPBOARDHINTS_H

#include <QByteArray>
#include <QString>
#include <QVector>

class QMimeData;

// Desktops whose clipboard managers and histories honour a "do not record"
// hint of their own.
enum class ClipboardPlatform { Unix, Windows, MacOS };

struct ClipboardHint
{
    QString format;
    QByteArray value;
};

// The extra formats that ask a platform's clipboard history and clipboard
// managers not to keep the copied secret.
QVector<ClipboardHint> clipboardSecrecyHints(ClipboardPlatform platform, const QString &secret);

ClipboardPlatform currentClipboardPlatform();

// The password as plain text, together with the current platform's hints.
QMimeData *secretMimeData(const QString &secret);

#endif
