#include "platform/memory/freed_memory.h"

#include <malloc.h>

void FreedMemory::release()
{
    // The C runtime's heap gives its unused committed pages back.
    _heapmin();
}
