#include "browserwindow.h"

#include <QWidget>

#include <windows.h>

namespace {

// The window named by --parent-window=HANDLE (decimal, as Chromium writes
// it), if it is a visible top-level window of another process, and not the
// desktop's own.
HWND browserWindow(const QStringList &arguments)
{
    const QLatin1String option("--parent-window=");
    for (const QString &argument : arguments) {
        if (!argument.startsWith(option))
            continue;
        bool valid = false;
        const quint64 handle = argument.mid(option.size()).toULongLong(&valid, 10);
        const HWND window = reinterpret_cast<HWND>(quintptr(handle));
        DWORD process = 0;
        if (!valid || !window || !IsWindow(window) || !IsWindowVisible(window)
            || (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) || window == GetDesktopWindow()
            || window == GetShellWindow())
            return nullptr;
        GetWindowThreadProcessId(window, &process);
        return process == GetCurrentProcessId() ? nullptr : window;
    }
    return nullptr;
}

} // namespace

void keepOverBrowserWindow(QWidget *window, const QStringList &arguments)
{
    const HWND browser = browserWindow(arguments);
    if (!browser)
        return;
    // Set on the shown window: showing it sets the owner the toolkit knows of.
    const HWND fill = reinterpret_cast<HWND>(window->winId());
    SetWindowLongPtrW(fill, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(browser));

    // Centred over the browser window, inside the work area of its monitor.
    RECT over = {};
    RECT own = {};
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    if (!GetWindowRect(browser, &over) || !GetWindowRect(fill, &own)
        || !GetMonitorInfoW(MonitorFromWindow(browser, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    const LONG width = own.right - own.left;
    const LONG height = own.bottom - own.top;
    const RECT &work = monitor.rcWork;
    const LONG x = qBound(work.left, (over.left + over.right - width) / 2, qMax(work.left, work.right - width));
    const LONG y = qBound(work.top, (over.top + over.bottom - height) / 2, qMax(work.top, work.bottom - height));
    SetWindowPos(fill, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
