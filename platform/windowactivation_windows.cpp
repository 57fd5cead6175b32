/*
 * Raises the window and, when it has a native handle, requests activation.
 */
#include "windowactivation.h"

#include <QWidget>
#include <QWindow>

void activateNow(QWidget *window)
{
    window->raise();
    if (QWindow *handle = window->windowHandle())
        handle->requestActivate();
}
