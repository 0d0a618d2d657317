#include "base/hash_map.h"

#include <mutex>
#include <random>

namespace ky {

std::uint64_t fresh_hash_seed()
{
    static std::mutex mutex;
    static std::mt19937_64 generator { std::random_device {}() };
    std::lock_guard lock(mutex);
    return generator();
}

}
