#include "browserregistration.h"
#include "fillhost.h"
#include "identity.h"
#include "mainwindow.h"
#include "processhardening.h"
#include "secrettextaccessibility.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

namespace {

QStringList argumentList(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// --register-browsers and --unregister-browsers: says what was written or
// removed, one line each, or what failed.
int registerBrowsersCommand(int &argc, char *argv[], bool add)
{
    QCoreApplication application(argc, argv);
    const RegistrationOutcome outcome = add ? registerBrowsers(QCoreApplication::applicationFilePath())
                                            : unregisterBrowsers();
    for (const QString &done : outcome.done)
        std::printf("%s %s\n", add ? "wrote" : "removed", qUtf8Printable(done));
    if (!outcome.problem.isEmpty()) {
        std::fprintf(stderr, "veltrin: %s\n", qUtf8Printable(outcome.problem));
        return 1;
    }
    if (outcome.done.isEmpty())
        std::printf("nothing to remove: no browser was registered\n");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    hardenProcess("veltrin");
    const QStringList arguments = argumentList(argc, argv);
    if (arguments.size() == 2 && arguments.at(1) == QLatin1String("--register-browsers"))
        return registerBrowsersCommand(argc, argv, true);
    if (arguments.size() == 2 && arguments.at(1) == QLatin1String("--unregister-browsers"))
        return registerBrowsersCommand(argc, argv, false);
    const HostCaller caller = hostCaller(arguments);
    if (caller != HostCaller::None)
        return runFillHost(argc, argv, caller);

    QApplication application(argc, argv);
    installSecretTextMasking();
    setApplicationIdentity();
    MainWindow window(nullptr);
    window.show();
    return application.exec();
}
