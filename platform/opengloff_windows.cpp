#include "opengloff.h"

// Qt's Windows platform loads no OpenGL driver for widgets.
void leaveOpenGLOff()
{
}
