#ifndef VELTRIN_BROWSERWINDOW_H
#define VELTRIN_BROWSERWINDOW_H

#include <QStringList>

class QWidget;

// The fill window and the browser window it fills for. Chromium on Windows
// names its window on the host's command line (--parent-window=HANDLE);
// there the shown fill window is made that window's owned window, which
// keeps it in front of the browser and lets it take the keyboard focus from
// it, and is centred over it. A handle that names no visible top-level window
// of another program is ignored. On X11 no browser names its window: the
// fill window is centred over the window manager's active window, or the
// topmost window it lists, of the browser that started this process (found
// by _NET_WM_PID among this process's ancestors), inside the screen. Without
// such a window, and on Wayland, where clients place no windows, the window
// system places it.
void keepOverBrowserWindow(QWidget *window, const QStringList &arguments);

#endif
