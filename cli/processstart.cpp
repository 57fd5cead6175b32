/*
 * Runs the start-up steps in order: hardening, standard streams, then toolkit message handling.
 */
#include "processstart.h"

#include "commandline.h"
#include "processhardening.h"
#include "standardstreams.h"

void startCommandLineProcess(ToolkitFailure onFailure)
{
    hardenProcess(programName);
    keepClosedStandardStreamsClosed();
    useUntranslatedStandardStreams();
    silenceToolkitMessages(onFailure);
}
