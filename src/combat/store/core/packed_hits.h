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

// How a hit time is packed: its step from the time before, modulo 2^64,
// zigzag-folded (0, -1, 1, -2 ... become 0, 1, 2, 3 ...) and written in 7-bit
// groups, lowest first. A hit a few seconds after the one before takes two
// bytes; any two i64 times, however far apart or out of order, come back exact.
struct TimeSteps {
    using Item = std::int64_t;
    static void write(std::vector<std::uint8_t>& bytes, Item before, Item item);
    // Reads one item at `at` and moves `at` past it, never past `end`.
    static Item read(std::uint8_t const*& at, std::uint8_t const* end, Item before);
};

// How a heal is packed: its time as TimeSteps packs it, then its amount folded
// the same way from 0. A heal tick takes about five bytes instead of sixteen.
struct HealSteps {
    using Item = HealHit;
    static void write(std::vector<std::uint8_t>& bytes, Item const& before, Item const& item);
    static Item read(std::uint8_t const*& at, std::uint8_t const* end, Item const& before);
};

// A list of hits kept as packed bytes in the order they were added, each
// written as a step from the one before (Steps says how). It reads like a
// vector that is walked from the front: the items come back exactly as added.
template<typename Steps>
class PackedList {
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
        if (m_bytes.capacity() == 0)
            m_bytes.reserve(FIRST_BYTES);
        Steps::write(m_bytes, m_last, item);
        m_last = item;
        m_count += 1;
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
        m_bytes.clear();
        m_last = Item {};
        m_count = 0;
    }

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    Iterator begin() const { return Iterator(m_bytes.data(), m_bytes.data() + m_bytes.size()); }
    Iterator end() const { return Iterator(m_bytes.data() + m_bytes.size(), m_bytes.data() + m_bytes.size()); }
    std::vector<Item> to_vector() const
    {
        std::vector<Item> items;
        items.reserve(m_count);
        items.insert(items.end(), begin(), end());
        return items;
    }
    // The bytes the packed items hold on the heap, spare capacity included.
    std::size_t heap_bytes() const { return m_bytes.capacity(); }

    // The packing is canonical: equal lists have equal bytes.
    bool operator==(PackedList const&) const = default;
    bool operator==(std::vector<Item> const& items) const
    {
        if (items.size() != m_count)
            return false;
        auto item = items.begin();
        for (Item const& mine : *this) {
            if (!(mine == *item++))
                return false;
        }
        return true;
    }

private:
    // The room a list starts with. The allocator's smallest block holds 24
    // bytes, so this costs no more memory than a list of one byte, and the
    // first item, written byte by byte, does not grow the list four times.
    static constexpr std::size_t FIRST_BYTES = 24;

    std::vector<std::uint8_t> m_bytes;
    Item m_last {};
    std::size_t m_count { 0 };
};

using HitTimes = PackedList<TimeSteps>;
using HealHits = PackedList<HealSteps>;

}
