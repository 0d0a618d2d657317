#include "platform/heap.h"

#include <atomic>

#include <malloc.h>

namespace ky::platform {

namespace {

// Enough that the capture threads, the dispatcher and the UI thread rarely meet
// in one arena; their small allocations go through per-thread caches anyway.
constexpr int HEAP_ARENAS = 4;

std::atomic<std::uint64_t> g_releases { 0 };

}

void limit_heap_arenas()
{
#ifdef __GLIBC__
    ::mallopt(M_ARENA_MAX, HEAP_ARENAS);
#endif
}

void release_free_heap()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
    g_releases.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t heap_releases() { return g_releases.load(std::memory_order_relaxed); }

}
