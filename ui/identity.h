#ifndef VELTRIN_IDENTITY_H
#define VELTRIN_IDENTITY_H

// The names and icon by which the desktop knows the program's windows.
// Called once the application object exists.
void setApplicationIdentity();

#endif
