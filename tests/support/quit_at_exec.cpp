// Preloaded into veltrin to time its start-up: the event loop handles what
// the start posted (the window's first show and paint) and returns at once,
// so the process ends right after it is ready for the user. The program
// itself carries no hook for this.
//   LD_PRELOAD=build/qt5/tests/support/libquit_at_exec.so build/qt5/app/veltrin -platform offscreen

#include <QApplication>

int QApplication::exec()
{
    QCoreApplication::processEvents();
    return 0;
}
