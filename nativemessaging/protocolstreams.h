#ifndef VELTRIN_PROTOCOLSTREAMS_H
#define VELTRIN_PROTOCOLSTREAMS_H

#include "messageframe.h"

// The standard input and output as the browser connects them to its host:
// raw bytes both ways, nothing but protocol frames on the output.

// Called once, before anything is read or written: bytes pass unchanged
// (Windows would otherwise turn line feeds into CR LF and stop at ^Z).
void prepareProtocolStreams();

// The standard input, read with no buffer of its own.
class StandardInput : public ByteSource
{
public:
    qint64 read(char *data, qint64 size) override;
};

// Writes all of frame to the standard output, unbuffered, so that no copy
// of a password stays in a stream buffer. False on an error.
bool writeToStandardOutput(const QByteArray &frame);

#endif
