#include "base/hash_map.h"

#include <mutex>
#include <random>

namespace ky {

namespace {

struct SeedSource {
    std::mutex mutex;
    std::mt19937_64 generator { std::random_device {}() }; // guarded by mutex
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
    std::lock_guard lock(source.mutex);
    return source.generator();
}

void use_repeatable_hash_seeds(std::uint64_t seed)
{
    auto& source = seed_source();
    std::lock_guard lock(source.mutex);
    source.generator.seed(seed);
}

}
