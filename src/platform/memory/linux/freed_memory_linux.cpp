#include "platform/memory/freed_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void FreedMemory::release()
{
#if defined(__GLIBC__)
    // Also returns whole free pages inside the heap, not only at its end.
    malloc_trim(0);
#endif
}
