#pragma once

#include <chrono>

// The C allocator keeps the pages of freed blocks for later use; after a
// burst of work (a connection set up, a subscription read, a screen torn
// down) most of them stay unused for the rest of the run, often more than
// the client's live heap. This hands them back to the system.
class FreedMemory {
public:
    // At once (a few milliseconds for a heap of tens of MB).
    static void release();
    // Once, `delay` after the last of a run of calls: by then the burst's
    // temporaries (deferred deletes, finished coroutines) are freed too.
    static void releaseSoon(std::chrono::milliseconds delay = std::chrono::seconds(2));
};
