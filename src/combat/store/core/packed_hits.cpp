/*
 * Packs hit times and heals into bytes of varying length and stores them. Writing runs fold, put
 * and PackedBytes::append; reading runs take and unfold over the same bytes. Each item is a step
 * from the one before, so a list decodes only from its front. m_size alone tells whether the union
 * holds inline bytes or a heap pointer, so the two must change together.
 */
#include "combat/store/core/packed_hits.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace ky::combat {

namespace {

// Unsigned arithmetic wraps where a signed difference could overflow. From 1000 to 998 the step is
// -2: shifted it is -4, and flipping all its bits gives 3. A step of +2 gives 4.
std::uint64_t fold(std::int64_t before, std::int64_t item)
{
    std::uint64_t const step = static_cast<std::uint64_t>(item) - static_cast<std::uint64_t>(before);
    std::uint64_t const sign = (step >> 63) != 0 ? ~std::uint64_t { 0 } : 0;
    return (step << 1) ^ sign;
}

// The lowest bit says whether to flip: 3 halves to 1, and flipped that is -2, so 1000 becomes 998
// again.
std::int64_t unfold(std::int64_t before, std::uint64_t folded)
{
    std::uint64_t const step = (folded >> 1) ^ (std::uint64_t { 0 } - (folded & 1));
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(before) + step);
}

void put(PackedBytes& bytes, std::uint64_t value)
{
    // Ten groups of seven bits are enough for 64 bits.
    std::uint8_t groups[10];
    std::size_t count = 0;
    // The high bit marks that another group follows. 300 becomes AC 02: its low seven bits, 2C,
    // with the mark, then 300 >> 7 = 2.
    while (value >= 0x80) {
        groups[count++] = static_cast<std::uint8_t>(value | 0x80);
        value >>= 7;
    }
    groups[count++] = static_cast<std::uint8_t>(value);
    bytes.append(groups, count);
}

// A number the writer never cut short; should `end` come first, it reads as far
// as the bytes go.
std::uint64_t take(std::uint8_t const*& at, std::uint8_t const* end)
{
    std::uint64_t value = 0;
    // The tenth group is read at shift 63; a further one would shift by 70, which is undefined for
    // 64 bits.
    for (unsigned shift = 0; at != end && shift < 64; shift += 7) {
        std::uint8_t const byte = *at++;
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            break;
    }
    return value;
}

}

PackedBytes::PackedBytes(PackedBytes const& other)
    : m_store(other.m_store)
    , m_size(other.m_size)
    , m_items(other.m_items)
{
    // The member copy took the other object's pointer, so a heap list needs its own block or both
    // destructors would free the same one.
    if (on_heap()) {
        m_store.heap = static_cast<std::uint8_t*>(std::malloc(room(m_size)));
        if (m_store.heap == nullptr) {
            m_size = 0;
            throw std::bad_alloc();
        }
        std::memcpy(m_store.heap, other.m_store.heap, m_size);
    }
}

PackedBytes::PackedBytes(PackedBytes&& other) noexcept
    : m_store(other.m_store)
    , m_size(other.m_size)
    , m_items(other.m_items)
{
    other.m_store = {};
    other.m_size = 0;
    other.m_items = 0;
}

PackedBytes& PackedBytes::operator=(PackedBytes const& other)
{
    if (this != &other) {
        // The copy allocates before anything here changes, so a failed allocation leaves this list
        // as it was.
        PackedBytes copy(other);
        *this = std::move(copy);
    }
    return *this;
}

PackedBytes& PackedBytes::operator=(PackedBytes&& other) noexcept
{
    if (this != &other) {
        if (on_heap())
            std::free(m_store.heap);
        m_store = other.m_store;
        m_size = other.m_size;
        m_items = other.m_items;
        other.m_store = {};
        other.m_size = 0;
        other.m_items = 0;
    }
    return *this;
}

PackedBytes::~PackedBytes()
{
    if (on_heap())
        std::free(m_store.heap);
}

// Sizes 9 to 24 give 24, 25 gives 32 and 33 gives 64. append reallocates only when this result
// changes.
std::size_t PackedBytes::room(std::size_t size) { return size <= 24 ? 24 : std::bit_ceil(size); }

// `bytes` must not point into this object, since growing can move or overwrite its storage.
void PackedBytes::append(std::uint8_t const* bytes, std::size_t count)
{
    if (count > std::numeric_limits<std::uint32_t>::max() - m_size)
        throw std::length_error("a packed list past 4 GiB");
    std::size_t const size = m_size + count;
    if (size > INLINE_BYTES) {
        if (!on_heap()) {
            auto* block = static_cast<std::uint8_t*>(std::malloc(room(size)));
            if (block == nullptr)
                throw std::bad_alloc();
            // The inline bytes share the union with the pointer, so they are copied out before the
            // pointer is set.
            std::memcpy(block, m_store.local, m_size);
            m_store.heap = block;
        } else if (room(size) != room(m_size)) {
            // A failed realloc leaves the old block valid and still owned here.
            auto* block = static_cast<std::uint8_t*>(std::realloc(m_store.heap, room(size)));
            if (block == nullptr)
                throw std::bad_alloc();
            m_store.heap = block;
        }
    }
    // Tests the new size, because on_heap() still answers for the old one.
    std::memcpy((size > INLINE_BYTES ? m_store.heap : m_store.local) + m_size, bytes, count);
    m_size = static_cast<std::uint32_t>(size);
}

void PackedBytes::clear()
{
    if (on_heap())
        std::free(m_store.heap);
    m_store = {};
    m_size = 0;
    m_items = 0;
}

bool PackedBytes::operator==(PackedBytes const& other) const
{
    return m_size == other.m_size && m_items == other.m_items && std::memcmp(data(), other.data(), m_size) == 0;
}

void TimeSteps::write(PackedBytes& bytes, Item before, Item item) { put(bytes, fold(before, item)); }

TimeSteps::Item TimeSteps::read(std::uint8_t const*& at, std::uint8_t const* end, Item before) { return unfold(before, take(at, end)); }

void HealSteps::write(PackedBytes& bytes, Item const& before, Item const& item)
{
    put(bytes, fold(before.at, item.at));
    put(bytes, fold(0, item.amount));
}

// The time must be taken before the amount, as write put them.
HealSteps::Item HealSteps::read(std::uint8_t const*& at, std::uint8_t const* end, Item const& before)
{
    HealHit hit;
    hit.at = unfold(before.at, take(at, end));
    hit.amount = unfold(0, take(at, end));
    return hit;
}

}
