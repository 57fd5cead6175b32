#ifndef VELTRIN_TOOLKITMESSAGES_H
#define VELTRIN_TOOLKITMESSAGES_H

// The toolkit's own messages (a session without XDG_RUNTIME_DIR, a platform
// plugin that would not load) speak to developers, and its fatal ones end the
// process with an abort that tells a user to reinstall. A program decides
// what its user sees instead.

// Called instead of the toolkit's abort, with the toolkit's own text; it
// tells the user what went wrong and ends the process. Must not return.
using ToolkitFailure = void (*)(const char *toolkitMessage);

// Until releaseToolkitMessages(), the toolkit's messages are held back, and a
// fatal one calls onFailure instead. For a program that shows the toolkit's
// messages once it has started well.
void holdToolkitMessages(ToolkitFailure onFailure);

// Hands on what was held to the toolkit's own handling, and everything after.
void releaseToolkitMessages();

// From now on nothing of the toolkit's reaches standard error; a fatal message
// calls onFailure. For a command-line program, whose output is its own.
void silenceToolkitMessages(ToolkitFailure onFailure);

#endif
