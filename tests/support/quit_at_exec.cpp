// Preloaded into veltrin to measure its start-up: the event loop runs until
// every shown window is exposed, which paints it (a real window system
// exposes a window when it is ready to, not as it is shown), handles what is
// left and returns, so the process ends right after it is ready for the
// user. The program itself carries no hook for this.
//   LD_PRELOAD=build/qt5/tests/support/libquit_at_exec.so build/qt5/app/veltrin -platform offscreen

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>

namespace {

// However slow the machine (valgrind, say): a window system that never
// exposes a window does not keep the program waiting longer than this.
const int exposeWaitMs = 30000;

bool shownWindowUnexposed()
{
    for (const QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && !window->isExposed())
            return true;
    }
    return false;
}

} // namespace

int QApplication::exec()
{
    QElapsedTimer waited;
    waited.start();
    QTimer wake;  // ends the last wait
    wake.start(exposeWaitMs);
    QCoreApplication::processEvents();
    while (shownWindowUnexposed() && waited.elapsed() < exposeWaitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    return 0;
}
