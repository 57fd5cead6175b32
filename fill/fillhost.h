#ifndef VELTRIN_FILLHOST_H
#define VELTRIN_FILLHOST_H

#include "hostmanifest.h"

// veltrin started by a browser as its native-messaging host: reads the one
// fill request, opens the fill window, answers with the password or that
// the user cancelled, and ends. A request it cannot take gets an error
// reply. Returns the program's exit code.
int runFillHost(int &argc, char **argv, HostCaller caller);

#endif
