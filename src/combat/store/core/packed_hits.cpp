#include "combat/store/core/packed_hits.h"

namespace ky::combat {

namespace {

std::uint64_t fold(std::int64_t before, std::int64_t item)
{
    std::uint64_t const step = static_cast<std::uint64_t>(item) - static_cast<std::uint64_t>(before);
    std::uint64_t const sign = (step >> 63) != 0 ? ~std::uint64_t { 0 } : 0;
    return (step << 1) ^ sign;
}

std::int64_t unfold(std::int64_t before, std::uint64_t folded)
{
    std::uint64_t const step = (folded >> 1) ^ (std::uint64_t { 0 } - (folded & 1));
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(before) + step);
}

void put(std::vector<std::uint8_t>& bytes, std::uint64_t value)
{
    while (value >= 0x80) {
        bytes.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    bytes.push_back(static_cast<std::uint8_t>(value));
}

// A number the writer never cut short; should `end` come first, it reads as far
// as the bytes go.
std::uint64_t take(std::uint8_t const*& at, std::uint8_t const* end)
{
    std::uint64_t value = 0;
    for (unsigned shift = 0; at != end && shift < 64; shift += 7) {
        std::uint8_t const byte = *at++;
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            break;
    }
    return value;
}

}

void TimeSteps::write(std::vector<std::uint8_t>& bytes, Item before, Item item) { put(bytes, fold(before, item)); }

TimeSteps::Item TimeSteps::read(std::uint8_t const*& at, std::uint8_t const* end, Item before) { return unfold(before, take(at, end)); }

void HealSteps::write(std::vector<std::uint8_t>& bytes, Item const& before, Item const& item)
{
    put(bytes, fold(before.at, item.at));
    put(bytes, fold(0, item.amount));
}

HealSteps::Item HealSteps::read(std::uint8_t const*& at, std::uint8_t const* end, Item const& before)
{
    HealHit hit;
    hit.at = unfold(before.at, take(at, end));
    hit.amount = unfold(0, take(at, end));
    return hit;
}

}
