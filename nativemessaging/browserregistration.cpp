#include "browserregistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

bool manifestNamesProgram(const QByteArray &manifest, const QString &executablePath)
{
    const QString named = QJsonDocument::fromJson(manifest).object().value(QStringLiteral("path")).toString();
    if (named.isEmpty())
        return false;
    if (QDir::cleanPath(named) == QDir::cleanPath(executablePath))
        return true;
    const QString canonical = QFileInfo(named).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(executablePath).canonicalFilePath();
}

QString programPathProblem(const QString &executablePath)
{
    // A path whose bytes are not UTF-8 comes here with replacement
    // characters (Qt 5) or empty (Qt 6), and one with a lone surrogate
    // (Windows) does not survive UTF-8: a manifest naming it would name
    // nothing.
    if (QFileInfo(executablePath).isAbsolute() && !executablePath.contains(QChar::ReplacementCharacter)
        && QString::fromUtf8(executablePath.toUtf8()) == executablePath
        && QString::fromUtf8(QFile::encodeName(executablePath)) == executablePath)
        return QString();
    return QStringLiteral("the program's path is not valid UTF-8, which the browsers' manifests need; "
                          "move or rename it: %1").arg(executablePath);
}
