#ifndef VELTRIN_SECRETIO_H
#define VELTRIN_SECRETIO_H

#include <cstddef>

// Reading and writing secrets with read(2) and write(2), past any stdio
// buffer that would keep a copy of them.

// How reading one line ended. Ended: the input ended before a line ending.
// NoInput: the input ended before a single byte came. TooLong: the line did
// not fit.
enum class LineStatus { Read, Ended, NoInput, TooLong, Failed };

// Reads one line from fd into bytes, which has room for capacity bytes, and
// sets length to the line's length without its line ending (a carriage
// return before the line feed goes too, and one that ends the input).
// End of input ends the line with Ended; what came before it is kept.
// Whatever was read after the line ending is wiped; on TooLong and Failed
// the whole of bytes is.
LineStatus readSecretLine(int fd, char *bytes, std::size_t capacity, std::size_t &length);

// Writes all of bytes to fd. False on an error. Safe in a signal handler.
bool writeAll(int fd, const char *bytes, std::size_t size);

#endif
