#ifndef VELTRIN_BROWSERREGISTRATION_H
#define VELTRIN_BROWSERREGISTRATION_H

#include <QString>
#include <QStringList>

// Per-user host manifests for a copy of veltrin that is not installed
// system-wide: on Linux files in each browser's folder of the user's, on
// Windows a registry key per browser naming a manifest file. Either command
// changes everything it names or, when something fails, nothing.

struct RegistrationOutcome
{
    QStringList done;  // each file or key written or removed
    QStringList kept;  // each one left alone, and why
    QString problem;   // empty when everything went through
};

RegistrationOutcome registerBrowsers(const QString &executablePath);
// Removes only what registerBrowsers writes for this program: a manifest
// naming another copy stays. Missing entries are no error.
RegistrationOutcome unregisterBrowsers(const QString &executablePath);

// Whether a manifest names this program (the same path, or the same file).
bool manifestNamesProgram(const QByteArray &manifest, const QString &executablePath);

// Why a manifest cannot name this program (its path is not valid UTF-8, or
// not Unicode at all, which the manifests need), or empty.
QString programPathProblem(const QString &executablePath);

#endif
