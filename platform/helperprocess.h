#ifndef VELTRIN_HELPERPROCESS_H
#define VELTRIN_HELPERPROCESS_H

#include <cstddef>
#include <string>

// Runs a helper program of veltrin-cli and waits for its end: the secret goes
// to the helper's standard input through a pipe (never its command line or
// environment, which other processes may read); its standard output and
// error are the caller's. The pipe stays open while the caller lives, so the
// helper sees the end of its input when the caller is gone. While the helper
// runs, Ctrl+C, a hang-up or a termination request is the helper's to handle
// (Unix: passed on to it; Windows: the console tells it itself).
// Returns the helper's exit status (on Unix, 128 + N for a helper ended by
// signal N), or -1 with error saying why it could not be started.
int runHelper(const std::string &program, const std::string &argument, const char *secret, std::size_t size,
              std::string &error);

#endif
