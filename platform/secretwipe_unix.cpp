#include "secretwipe.h"

#include <string.h>

void wipeSecret(void *bytes, std::size_t size)
{
    // Unlike memset, never dropped by the compiler as a dead store.
    explicit_bzero(bytes, size);
}
