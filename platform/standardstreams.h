#ifndef VELTRIN_STANDARDSTREAMS_H
#define VELTRIN_STANDARDSTREAMS_H

// The standard streams of veltrin-cli, as the operating system hands them over.

// Whether standard input is an interactive terminal, where the phrase is asked for.
bool standardInputIsTerminal();

// Whether standard error is an interactive terminal, where a countdown may be shown.
bool standardErrorIsTerminal();

// Switches off any translation of the standard streams (line endings,
// end-of-file characters): the phrase's bytes arrive as they were sent, and
// every line written ends in a line feed on every system.
void useUntranslatedStandardStreams();

// A standard stream that was closed when the program started stays unusable:
// something the toolkit opens later would otherwise take its place, and a
// password or help text meant for standard output would go there, or vanish
// while the program reports success. Writing to a closed stream then fails.
void keepClosedStandardStreamsClosed();

// On a console of its own (opened with a double click rather than from a
// Command Prompt), which closes as the program ends and takes its messages
// along: shows hint, then waits for a key. Anywhere else (input from a pipe
// or a file included), and on Unix, does nothing.
void holdOwnConsole(const char *hint);

#endif
