#include "capture/messages/hit_tail.h"

#include "base/varint.h"
#include "capture/messages/hit_bytes.h"

#include <algorithm>

namespace ky::capture {

namespace {

// Where a record may end: the message's end, a separator, or the next 04 38.
bool at_record_end(std::span<const std::uint8_t> message, std::size_t position)
{
    return position >= message.size() || is_record_separator(message, position) || bytes_at(message, position, 0x04, 0x38);
}

}

std::optional<HitTail> parse_hit_tail(std::span<const std::uint8_t> message, std::size_t position, std::uint32_t nibble,
    std::uint32_t kind, std::uint32_t amount)
{
    HitTail tail;
    tail.amount = amount;
    if (nibble == 4) {
        auto hint = varint::message_field_at(message, position);
        if (!hint || hint->value < 1 || hint->value > 25)
            return std::nullopt;
        tail.hint = hint->value;
        position += hint->length;
    }
    if ((kind & 0x20) != 0) {
        auto count = varint::message_field_at(message, position);
        if (!count || count->value < 1 || count->value > 25)
            return std::nullopt;
        position += count->length;
        std::uint64_t sum = 0;
        for (std::uint32_t i = 0; i < count->value; ++i) {
            auto part = varint::message_field_at(message, position);
            if (!part)
                return std::nullopt;
            sum += part->value;
            position += part->length;
        }
        if (sum >= amount)
            return std::nullopt;
        tail.parts = count->value;
        tail.part_sum = sum;
    }
    if ((kind & 0x40) != 0) {
        auto groups = varint::message_field_at(message, position);
        if (!groups || groups->value < 1 || groups->value > 8)
            return std::nullopt;
        position += groups->length;
        std::size_t skipped = static_cast<std::size_t>(groups->value) * 4;
        if (message.size() - std::min(position, message.size()) < skipped)
            return std::nullopt;
        position += skipped;
    }
    if (!at_record_end(message, position))
        return std::nullopt;
    tail.end = position;
    return tail;
}

std::optional<HitTail> parse_heuristic_tail(std::span<const std::uint8_t> message, std::size_t position, std::uint32_t kind,
    std::uint32_t amount)
{
    auto remains = [&] { return position < message.size(); };
    HitTail tail;

    // A value the game puts before the hint on these kinds.
    if ((kind & 0x10) != 0 && (kind & 0x20) != 0 && remains()) {
        if (auto skipped = varint::message_field_at(message, position))
            position += skipped->length;
    }

    // The hit-count hint.
    std::uint32_t hint = 0;
    if (remains() && !is_record_separator(message, position)) {
        std::size_t before = position;
        if (auto first = varint::message_field_at(message, position)) {
            hint = first->value;
            position += first->length;
            if (hint >= 26) {
                hint = 0;
                if (!is_record_separator(message, position)) {
                    auto second = varint::message_field_at(message, position);
                    if (second && second->value < 26) {
                        hint = second->value;
                        position += second->length;
                    } else if (second) {
                        position = before;
                    }
                }
            }
        }
    }
    tail.hint = hint;

    // An implausible amount ends the record before its parts are read.
    if (amount > MAX_HIT_AMOUNT)
        return std::nullopt;

    // Part values.
    bool complete = false;
    bool all_equal = true;
    std::uint32_t first_value = 0;
    std::uint64_t sum = 0;
    std::uint32_t parts = 0;
    if (hint >= 1 && remains()) {
        std::uint64_t const cap = std::max<std::uint32_t>(amount, 500'000);
        auto at_boundary = [&] { return is_record_separator(message, position) || bytes_at(message, position, 0x04, 0x38); };
        std::optional<varint::Varint> first;
        if (!at_boundary())
            first = varint::message_field_at(message, position);
        if (first)
            position += first->length;
        if (first && first->value >= 50 && first->value <= cap) {
            first_value = first->value;
            parts = 1;
            sum = first_value;
            if (hint <= 1 || !remains()) {
                complete = true;
            } else {
                while (true) {
                    if (parts >= hint || !remains()) {
                        complete = true;
                        break;
                    }
                    if (at_boundary()) {
                        complete = true;
                        break;
                    }
                    auto next = varint::message_field_at(message, position);
                    if (!next) {
                        complete = true;
                        break;
                    }
                    position += next->length;
                    if (next->value < 50 || next->value > cap) {
                        sum = 0;
                        break;
                    }
                    sum += next->value;
                    parts += 1;
                    if (next->value != first_value)
                        all_equal = false;
                }
            }
        }
    }

    // One part value standing for M equal parts, and amounts that carry the
    // parts' sum besides the main hit.
    if (kind == 0x36) {
        if (parts == 1 && hint >= 2 && complete) {
            parts = hint;
            sum = static_cast<std::uint64_t>(first_value) * hint;
        }
        if (complete && parts > 0 && all_equal) {
            std::int64_t rest = static_cast<std::int64_t>(amount) - static_cast<std::int64_t>(parts) * first_value;
            if (rest <= static_cast<std::int64_t>(first_value) && amount / 10 == first_value)
                amount = first_value;
        }
    }

    tail.parts = parts;
    tail.part_sum = sum;
    tail.amount = amount;
    tail.end = position;
    return tail;
}

}
