#include "windowactivation.h"

#include "x11connection.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

void activateNow(QWidget *window)
{
    window->raise();
    xcb_connection_t *connection =
        QGuiApplication::platformName() == QLatin1String("xcb") ? toolkitConnection() : nullptr;
    if (!connection) {
        if (QWindow *handle = window->windowHandle())
            handle->requestActivate();
        return;
    }
    // The current time, as a window manager gives the focus on a click.
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()), XCB_CURRENT_TIME);
    xcb_flush(connection);
}
