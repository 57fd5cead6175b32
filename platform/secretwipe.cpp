/*
 * Picks one zeroing call per platform at compile time: SecureZeroMemory, memset_s or
 * explicit_bzero.
 */
#include "secretwipe.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#define __STDC_WANT_LIB_EXT1__ 1
#include <string.h>
#else
#include <string.h>
#endif

void wipeSecret(void *bytes, std::size_t size)
{
#if defined(_WIN32)
    SecureZeroMemory(bytes, size);
#elif defined(__APPLE__)
    memset_s(bytes, size, 0, size);
#else
    explicit_bzero(bytes, size);
#endif
}
