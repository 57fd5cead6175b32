#ifndef VELTRIN_BROWSERREGISTRATION_H
#define VELTRIN_BROWSERREGISTRATION_H

#include <QString>
#include <QStringList>

// Per-user host manifests for a copy of veltrin that is not installed
// system-wide: on Linux files in each browser's folder of the user's, on
// Windows a registry key per browser naming a manifest file.

struct RegistrationOutcome
{
    QStringList done;  // each file or key written or removed
    QString problem;   // empty when everything went through
};

RegistrationOutcome registerBrowsers(const QString &executablePath);
// Removes only what registerBrowsers writes; missing entries are no error.
RegistrationOutcome unregisterBrowsers();

#endif
