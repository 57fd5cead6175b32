#ifndef VELTRIN_OPENGLOFF_H
#define VELTRIN_OPENGLOFF_H

// Nothing in Veltrin draws with OpenGL, yet on X11 Qt 5 loads the machine's
// OpenGL driver as the first window is made: half the instructions of the
// start and some 50 MB. Called before the QApplication is made, this keeps
// the toolkit's OpenGL integration off, unless the user chose one.
void leaveOpenGLOff();

#endif
