#ifndef VELTRIN_BROWSERWINDOW_H
#define VELTRIN_BROWSERWINDOW_H

#include <QStringList>

class QWidget;

// The fill window and the browser window it fills for. Chromium on Windows
// names its window on the host's command line (--parent-window=HANDLE);
// there the shown fill window is made that window's owned window, which
// keeps it in front of the browser and lets it take the keyboard focus from
// it, and is centred over it. A handle that names no visible top-level window
// of another program is ignored, and so is everything on the other platforms,
// whose browsers name no window.
void keepOverBrowserWindow(QWidget *window, const QStringList &arguments);

#endif
