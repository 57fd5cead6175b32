#ifndef VELTRIN_PROCESSSTART_H
#define VELTRIN_PROCESSSTART_H

#include "toolkitmessages.h"

// What veltrin-cli and its --copy helper do first: keep other processes out
// of their memory, keep the standard streams as they were handed over, and
// keep the toolkit's chatter out of their output (a fatal message calls
// onFailure).
void startCommandLineProcess(ToolkitFailure onFailure);

#endif
