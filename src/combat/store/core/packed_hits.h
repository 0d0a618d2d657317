#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace ky::combat {

// One heal: when, and how much.
struct HealHit {
    std::int64_t at { 0 };
    std::int64_t amount { 0 };

    bool operator==(HealHit const&) const = default;
};

// The bytes of one packed list: up to INLINE_BYTES of them inside the object
// itself (a skill that hit an add once or twice needs no block of its own),
// more in a heap block whose room doubles as it fills. Its room follows from
// its size, so that it keeps no capacity of its own.
class PackedBytes {
public:
    static constexpr std::size_t INLINE_BYTES = 8;

    PackedBytes() = default;
    PackedBytes(PackedBytes const& other);
    PackedBytes(PackedBytes&& other) noexcept;
    PackedBytes& operator=(PackedBytes const& other);
    PackedBytes& operator=(PackedBytes&& other) noexcept;
    ~PackedBytes();

    void append(std::uint8_t const* bytes, std::size_t count);
    void clear();

    std::uint8_t const* data() const { return on_heap() ? m_store.heap : m_store.local; }
    std::size_t size() const { return m_size; }
    // The bytes held on the heap, spare room included.
    std::size_t heap_bytes() const { return on_heap() ? room(m_size) : 0; }

    bool operator==(PackedBytes const& other) const;

private:
    bool on_heap() const { return m_size > INLINE_BYTES; }
    // The heap block's room for `size` bytes: the allocator's smallest block
    // holds 24, and from there the room doubles.
    static std::size_t room(std::size_t size);

    union Store {
        std::uint8_t* heap;
        std::uint8_t local[INLINE_BYTES];
    } m_store {};
    std::uint32_t m_size { 0 };

protected:
    // The number of items the bytes hold, kept by the list that owns them, in
    // what would be padding otherwise.
    std::uint32_t m_items { 0 };
};

// How a hit time is packed: its step from the time before, modulo 2^64,
// zigzag-folded (0, -1, 1, -2 ... become 0, 1, 2, 3 ...) and written in 7-bit
// groups, lowest first. A hit a few seconds after the one before takes two
// bytes; any two i64 times, however far apart or out of order, come back exact.
struct TimeSteps {
    using Item = std::int64_t;
    static void write(PackedBytes& bytes, Item before, Item item);
    // Reads one item at `at` and moves `at` past it, never past `end`.
    static Item read(std::uint8_t const*& at, std::uint8_t const* end, Item before);
};

// How a heal is packed: its time as TimeSteps packs it, then its amount folded
// the same way from 0. A heal tick takes about five bytes instead of sixteen.
struct HealSteps {
    using Item = HealHit;
    static void write(PackedBytes& bytes, Item const& before, Item const& item);
    static Item read(std::uint8_t const*& at, std::uint8_t const* end, Item const& before);
};

// A list of hits kept as packed bytes in the order they were added, each
// written as a step from the one before (Steps says how). It reads like a
// vector that is walked from the front: the items come back exactly as added.
template<typename Steps>
class PackedList : private PackedBytes {
public:
    using Item = typename Steps::Item;
    using value_type = Item;

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        using pointer = Item const*;
        using reference = Item const&;

        Iterator() = default;
        Item const& operator*() const { return m_value; }
        Item const* operator->() const { return &m_value; }
        Iterator& operator++()
        {
            m_at = m_next;
            load();
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(Iterator const& other) const { return m_at == other.m_at; }

    private:
        friend class PackedList;
        Iterator(std::uint8_t const* at, std::uint8_t const* end)
            : m_at(at)
            , m_next(at)
            , m_end(end)
        {
            load();
        }
        void load()
        {
            if (m_at == m_end)
                return;
            m_next = m_at;
            m_value = Steps::read(m_next, m_end, m_value);
        }

        std::uint8_t const* m_at { nullptr };
        std::uint8_t const* m_next { nullptr };
        std::uint8_t const* m_end { nullptr };
        Item m_value {};
    };
    using const_iterator = Iterator;

    PackedList() = default;
    PackedList(std::initializer_list<Item> items) { append(items.begin(), items.end()); }
    template<std::input_iterator It>
    PackedList(It first, It last)
    {
        append(first, last);
    }

    void push_back(Item const& item)
    {
        Steps::write(*this, m_last, item);
        m_last = item;
        m_items += 1;
    }
    template<std::input_iterator It>
    void append(It first, It last)
    {
        for (; first != last; ++first)
            push_back(*first);
    }
    // Adds `other`'s items after these, in their order.
    void append(PackedList const& other)
    {
        if (&other == this) {
            PackedList const copy = other;
            append(copy.begin(), copy.end());
            return;
        }
        append(other.begin(), other.end());
    }
    void clear()
    {
        PackedBytes::clear();
        m_last = Item {};
        m_items = 0;
    }

    std::size_t size() const { return m_items; }
    bool empty() const { return m_items == 0; }
    Iterator begin() const { return Iterator(data(), data() + PackedBytes::size()); }
    Iterator end() const { return Iterator(data() + PackedBytes::size(), data() + PackedBytes::size()); }
    std::vector<Item> to_vector() const
    {
        std::vector<Item> items;
        items.reserve(m_items);
        items.insert(items.end(), begin(), end());
        return items;
    }
    // The bytes the packed items hold on the heap, spare capacity included.
    using PackedBytes::heap_bytes;

    // The packing is canonical: equal lists have equal bytes.
    bool operator==(PackedList const&) const = default;
    bool operator==(std::vector<Item> const& items) const
    {
        if (items.size() != m_items)
            return false;
        auto item = items.begin();
        for (Item const& mine : *this) {
            if (!(mine == *item++))
                return false;
        }
        return true;
    }

private:
    Item m_last {};
};

using HitTimes = PackedList<TimeSteps>;
using HealHits = PackedList<HealSteps>;

}
