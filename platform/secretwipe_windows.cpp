#include "secretwipe.h"

#include <windows.h>

void wipeSecret(void *bytes, std::size_t size)
{
    // Unlike memset, never dropped by the compiler as a dead store.
    SecureZeroMemory(bytes, size);
}
