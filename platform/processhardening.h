#ifndef VELTRIN_PROCESSHARDENING_H
#define VELTRIN_PROCESSHARDENING_H

// Keeps other processes of the same user, and crash dumps, out of this
// process's memory, where the master phrase will be. Called once, first thing
// in main, before any secret is read. A failure is reported once on stderr,
// prefixed with programName, and the program goes on: the user still needs
// the password. Debug builds skip it so that a debugger can attach.
void hardenProcess(const char *programName);

#endif
