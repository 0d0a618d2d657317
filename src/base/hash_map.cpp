#include "base/hash_map.h"

#include "base/rw_lock.h"

#include <mutex>
#include <random>

namespace ky {

namespace {

// A seed is drawn for every map and set made, one for each map load the
// game sends: the lock is an RwLock taken for writing only, whose free take
// and release are one atomic step each.
struct SeedSource {
    // Guards generator.
    RwLock lock;
    std::mt19937_64 generator { std::random_device {}() }; // guarded by lock
};

SeedSource& seed_source()
{
    static SeedSource source;
    return source;
}

}

std::uint64_t fresh_hash_seed()
{
    auto& source = seed_source();
    std::lock_guard guard(source.lock);
    return source.generator();
}

void use_repeatable_hash_seeds(std::uint64_t seed)
{
    auto& source = seed_source();
    std::lock_guard guard(source.lock);
    source.generator.seed(seed);
}

}
