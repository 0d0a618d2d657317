/*
 * Scans two kinds of inventory message for item stacks and passes what it finds to the progress
 * store. Both scanners try read_stack at one offset after another, going one byte on after a miss
 * and STACK_STEP bytes after a hit. Each adds its own test: the bag goes by the stack's place, the
 * changes by a kind and a flag byte ahead of the stack. The parsers touch no store; the two
 * decode_and_apply functions write to it once parsing has succeeded.
 */
#include "capture/messages/inventory_decoders.h"

#include "base/byte_reader.h"
#include "capture/messages/item_ids.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/progress/progress_write.h"

namespace ky::capture {

namespace {

constexpr std::size_t ITEM_AFTER_SLOT = 8;
constexpr std::uint32_t MAX_SLOT = 16'777'215;
constexpr std::int64_t MAX_COUNT = (std::int64_t { 1 } << 40) - 1;
// A stack's fields from its item on: item, count and place.
constexpr std::size_t STACK_FROM_ITEM = 13;
// The expiry time sits somewhere in the bytes after the place.
constexpr std::size_t EXPIRY_SEARCH = 12;
constexpr std::int64_t EXPIRY_FIRST = 1'750'000'000'000;
constexpr std::int64_t EXPIRY_END = 1'900'000'000'000;
// A stack read moves on this far; the expiry bytes may hold the next stack.
constexpr std::size_t STACK_STEP = 12;
constexpr std::size_t BAG_MIN_BODY = 8;
// A bag body this short holds no stack.
constexpr std::size_t BAG_EMPTY_BODY = 20;
constexpr std::size_t CHANGES_EMPTY_BODY = 23;
constexpr std::size_t CHANGE_KIND_BEFORE_ITEM = 10;
constexpr std::size_t CHANGE_FLAG_BEFORE_ITEM = 9;
constexpr std::uint8_t KIND_REMOVED = 2;

bool kept_place(std::uint8_t place) { return place == 1 || place == 2 || place == 15; }

std::optional<std::uint64_t> expiry_after(std::span<const std::uint8_t> body, std::size_t from)
{
    // Twelve overlapping eight-byte windows are tried, each one byte further on, and the first
    // value in range wins. With the item at q they start at q+13 to q+24, so the last one reads up
    // to q+31.
    for (std::size_t at = from; at < from + EXPIRY_SEARCH; ++at) {
        auto const value = u64_le_at(body, at);
        if (!value)
            return std::nullopt; // every later offset runs past the body too
        auto const time = static_cast<std::int64_t>(*value);
        if (time >= EXPIRY_FIRST && time < EXPIRY_END)
            return *value;
    }
    return std::nullopt;
}

}

std::optional<combat::ItemStack> read_stack(std::span<const std::uint8_t> body, std::size_t q, StackChange change)
{
    // The slot lies eight bytes before the item, so with a smaller q the subtraction below would
    // wrap around.
    if (q < ITEM_AFTER_SLOT || q > body.size())
        return std::nullopt;
    ByteReader reader(body.subspan(q - ITEM_AFTER_SLOT));
    auto const slot = reader.u32_le();
    auto const before = reader.u8();
    (void)reader.skip(2); // not read
    auto const after = reader.u8();
    auto const item = reader.u32_le();
    auto const count = reader.i64_le();
    auto const place = reader.u8();
    // A body that ends inside the stack shows up here as an empty optional, before any of the
    // values is dereferenced.
    if (!slot || !before || !after || !item || !count || !place)
        return std::nullopt;
    if (*slot < 1 || *slot > MAX_SLOT || *before != 0 || *after != 0 || !is_item_id(*item))
        return std::nullopt;
    // The count is signed, so a negative one fails both branches.
    bool const count_fits = change == StackChange::Removed ? *count == 0 : *count >= 1 && *count <= MAX_COUNT;
    if (!count_fits)
        return std::nullopt;
    return combat::ItemStack { *slot, *item, static_cast<std::uint64_t>(*count), *place, expiry_after(body, q + STACK_FROM_ITEM) };
}

Result<std::map<std::uint32_t, combat::ItemStack>> parse_bag(Message const& message)
{
    std::span<const std::uint8_t> const body = message.body();
    if (body.size() < BAG_MIN_BODY)
        return Error("truncated");
    std::map<std::uint32_t, combat::ItemStack> stacks;
    if (body.size() <= BAG_EMPTY_BODY)
        return stacks;
    // The place byte at q+12 must still be inside the body: with 21 bytes, q = 8 is the single
    // position tried.
    for (std::size_t q = ITEM_AFTER_SLOT; q + STACK_FROM_ITEM <= body.size();) {
        auto const stack = read_stack(body, q, StackChange::Kept);
        if (!stack || !kept_place(stack->place)) {
            q += 1;
            continue;
        }
        stacks.insert_or_assign(stack->slot, *stack);
        q += STACK_STEP;
    }
    return stacks;
}

std::vector<combat::ItemStack> parse_changes(Message const& message)
{
    std::span<const std::uint8_t> const body = message.body();
    std::vector<combat::ItemStack> stacks;
    if (body.size() <= CHANGES_EMPTY_BODY)
        return stacks;
    // Starts at 11, so the kind byte is body[1] at the earliest and both look-back reads stay
    // inside the body. A body of 24 bytes gives this one position.
    for (std::size_t q = CHANGE_KIND_BEFORE_ITEM + 1; q + STACK_FROM_ITEM <= body.size();) {
        std::uint8_t const kind = body[q - CHANGE_KIND_BEFORE_ITEM];
        if (kind > KIND_REMOVED) {
            q += 1;
            continue;
        }
        auto const stack = read_stack(body, q, kind == KIND_REMOVED ? StackChange::Removed : StackChange::Kept);
        std::uint8_t const flag = body[q - CHANGE_FLAG_BEFORE_ITEM];
        // Unlike in the bag, the stack's place is not tested: a change counts wherever the item
        // lies.
        if (!stack || flag > 1) {
            q += 1;
            continue;
        }
        stacks.push_back(*stack);
        q += STACK_STEP;
    }
    return stacks;
}

Result<void> decode_and_apply_bag(Message const& message, Context&, combat::DataStorage& store)
{
    // KY_TRY returns a parse error before the store is touched. An empty bag is no error and is
    // still handed over.
    store.progress().set_inventory(KY_TRY(parse_bag(message)));
    return {};
}

Result<void> decode_and_apply_inventory_changes(Message const& message, Context&, combat::DataStorage& store)
{
    std::vector<combat::ItemStack> const stacks = parse_changes(message);
    if (stacks.empty())
        return Error("no_stacks");
    store.progress().change_inventory(stacks);
    return {};
}

}
