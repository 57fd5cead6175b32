#ifndef VELTRIN_IDENTITY_H
#define VELTRIN_IDENTITY_H

// The names by which the desktop knows the program's windows. Called once
// the application object exists, before the first window is made.
void setApplicationIdentity();

// The windows' icon. Called once the first window is shown: X11 takes every
// size of the icon each time it is set, and the toolkit sets it twice on a
// window made while the application has one.
void setApplicationIcon();

#endif
