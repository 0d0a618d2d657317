#pragma once

#include <cstdint>

namespace ky::platform {

// Caps the C library's heap arenas. Its allocator gives a thread that meets a busy
// arena one of its own, up to eight per core, and each keeps the memory its
// thread freed for that thread alone: with some forty threads (capture, the
// dispatcher, the pools, the toolkit's and the web engine's) the meter held a
// few dozen arenas, each with its own unused pages. A few arenas serve the same
// threads: the per-thread caches in front of them take the small allocations
// without a lock. Call once at start, before the program's threads.
void limit_heap_arenas();

// Hands the heap's free pages back to the system: a burst of packets or a
// cleared store leaves freed memory that the allocator otherwise keeps for the
// rest of the run. Takes each arena's lock in turn for a moment. Any thread.
void release_free_heap();

// How many times release_free_heap ran in this process. Any thread.
std::uint64_t heap_releases();

}
