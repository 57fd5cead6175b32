#ifndef VELTRIN_UTF8_H
#define VELTRIN_UTF8_H

#include <cstddef>

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing above
// U+10FFFF. Decoding anything else would silently replace characters and so
// derive a different password.
bool isValidUtf8(const char *data, std::size_t size);

#endif
