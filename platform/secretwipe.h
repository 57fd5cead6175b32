#ifndef VELTRIN_SECRETWIPE_H
#define VELTRIN_SECRETWIPE_H

#include <cstddef>

// Overwrites size bytes at bytes with zeros, in a way the compiler may not
// drop as a dead store: for buffers that held a phrase or a password.
void wipeSecret(void *bytes, std::size_t size);

#endif
