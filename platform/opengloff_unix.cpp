#include "opengloff.h"

#include <QByteArray>
#include <QtGlobal>

void leaveOpenGLOff()
{
    // A value the user set, empty or not, is the user's choice.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", QByteArrayLiteral("none"));
    // Wayland keeps the toolkit's EGL integration: the toolkit draws window
    // decorations of its own only with one, and under a compositor that
    // leaves them to its clients the window would have no title bar.
}
