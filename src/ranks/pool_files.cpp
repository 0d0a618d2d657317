/*
 * Reads the two kinds of pools file from JSON text and ranks DPS values against them. Both read
 * functions parse the text, let read_pools_header check the version and the "pools" object, then
 * hand that object to read_bosses with a reader for one class entry. A bad header fails the whole
 * read, while a bad boss or class is just left out. OverallPools puts its pools in one vector and
 * hands out indexes into it; CpPools keeps a curve beside each pool and ranks the distance from
 * that curve. Lookups change nothing, so the finished objects can be shared as const.
 */
#include "ranks/pool_files.h"

#include "json/parse.h"

#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <string>

namespace ky::ranks {

namespace {

using json::Value;
using ValueKind = json::Value::Kind;

// The last member of that name: a repeated key reads as the later one.
Value const* member(Value const& object, std::string_view key)
{
    Value const* found = nullptr;
    for (auto const& item : object.members()) {
        if (item.key == key)
            found = &item.value;
    }
    return found;
}

// Integers become doubles, so those beyond 2^53 may be rounded.
std::optional<double> number(Value const& value)
{
    switch (value.kind()) {
    case ValueKind::Integer:
        return static_cast<double>(value.as_integer());
    case ValueKind::Unsigned:
        return static_cast<double>(value.as_unsigned());
    case ValueKind::Float:
        return value.as_float();
    default:
        return std::nullopt;
    }
}

// A decimal i32 with an optional sign and nothing else.
std::optional<std::int32_t> parse_i32(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // Refuses trailing text, as in "12x", and digits that overflow 64 bits.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // The negative side reaches one further: "-2147483648" reads, "2147483648" does not.
    std::uint64_t const limit = negative ? 2'147'483'648ull : 2'147'483'647ull;
    if (magnitude > limit)
        return std::nullopt;
    // Negated in 64 bits, because 2147483648 does not fit a positive int32.
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude));
}

// "123:45" gives { 123, 45 }, mob code first, the order in which find_pool and CpPools::find build
// their keys. The split is at the first colon, so "1:2:3" fails on its second part, "2:3".
std::optional<BossKey> parse_boss_key(std::string_view text)
{
    auto const colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    auto first = parse_i32(text.substr(0, colon));
    auto second = parse_i32(text.substr(colon + 1));
    if (!first || !second)
        return std::nullopt;
    return BossKey { *first, *second };
}

// Numbers sorted ascending; anything else gives none.
std::optional<std::vector<double>> sorted_numbers(Value const& value)
{
    if (value.kind() != ValueKind::Array)
        return std::nullopt;
    std::vector<double> values;
    values.reserve(value.items().size());
    for (auto const& item : value.items()) {
        auto read = number(item);
        // Equal neighbours are fine: [1, 2, 2] reads and [2, 1] does not. The binary search in
        // RankPool relies on this order.
        if (!read || (!values.empty() && *read < values.back()))
            return std::nullopt;
        values.push_back(*read);
    }
    return values;
}

// A list of results, or {"n": results, "q": breakpoints}.
std::optional<RankPool> read_pool(Value const& value)
{
    if (value.kind() == ValueKind::Array) {
        auto values = sorted_numbers(value);
        if (!values)
            return std::nullopt;
        return RankPool { std::move(*values), std::nullopt };
    }
    if (value.kind() != ValueKind::Object)
        return std::nullopt;
    Value const* n = member(value, "n");
    Value const* q = member(value, "q");
    // The upper limit is checked here because the cast to 32 bits below would cut off a larger
    // count without notice.
    if (!n || !q || n->kind() != ValueKind::Unsigned || n->as_unsigned() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    auto values = sorted_numbers(*q);
    if (!values)
        return std::nullopt;
    return RankPool { std::move(*values), static_cast<std::uint32_t>(n->as_unsigned()) };
}

// [[cp, dps], …]: positive and finite, combat power strictly rising and DPS
// never falling. Kept as logarithms, which must rise strictly too, so that no
// stretch of the curve is flat in combat power.
std::optional<CpCurve> read_curve(Value const& value)
{
    if (value.kind() != ValueKind::Array || value.items().empty())
        return std::nullopt;
    CpCurve curve;
    double last_cp = 0;
    double last_dps = 0;
    for (auto const& point : value.items()) {
        // Elements after the first two are ignored.
        if (point.kind() != ValueKind::Array || point.items().size() < 2)
            return std::nullopt;
        auto cp = number(point.items()[0]);
        auto dps = number(point.items()[1]);
        // Written as !(x > 0) so that a NaN is refused as well; zero and negative values have no
        // usable logarithm.
        if (!cp || !dps || !(*cp > 0) || !(*dps > 0) || !std::isfinite(*cp) || !std::isfinite(*dps))
            return std::nullopt;
        if (!curve.ln_cp.empty() && (*cp <= last_cp || *dps < last_dps))
            return std::nullopt;
        double const ln_cp = std::log(*cp);
        // Two different combat powers can round to the same logarithm, and CpCurve::value_at
        // divides by the difference between neighbours.
        if (!curve.ln_cp.empty() && ln_cp <= curve.ln_cp.back())
            return std::nullopt;
        curve.ln_cp.push_back(ln_cp);
        curve.ln_dps.push_back(std::log(*dps));
        last_cp = *cp;
        last_dps = *dps;
    }
    return curve;
}

// An entry needs both its curve "t" and its pool "r", since the pool's values mean nothing without
// the curve they were measured from.
std::optional<CpPools::Entry> read_cp_entry(Value const& value)
{
    if (value.kind() != ValueKind::Object)
        return std::nullopt;
    Value const* t = member(value, "t");
    Value const* r = member(value, "r");
    if (!t || !r)
        return std::nullopt;
    auto curve = read_curve(*t);
    auto pool = read_pool(*r);
    if (!curve || !pool)
        return std::nullopt;
    return CpPools::Entry { std::move(*curve), std::move(*pool) };
}

// The pools of every boss whose key reads and that keeps a class that reads.
template<typename T, typename ReadClass>
std::map<BossKey, std::map<std::int32_t, T>> read_bosses(Value const& pools, ReadClass read_class)
{
    std::map<BossKey, std::map<std::int32_t, T>> bosses;
    for (auto const& boss : pools.members()) {
        auto key = parse_boss_key(boss.key);
        if (!key)
            continue;
        // A boss given twice is the later one, whatever it holds.
        bosses.erase(*key);
        if (boss.value.kind() != ValueKind::Object)
            continue;
        std::map<std::int32_t, T> classes;
        for (auto const& entry : boss.value.members()) {
            auto class_code = parse_i32(entry.key);
            if (!class_code)
                continue;
            // The later entry of a class wins even when it does not read: it then removes the
            // earlier one. Keys are compared as numbers, so "7" and "+7" are the same class.
            if (auto read = read_class(entry.value))
                classes.insert_or_assign(*class_code, std::move(*read));
            else
                classes.erase(*class_code);
        }
        // A boss left without classes is not stored, so boss_count counts those with at least one
        // usable pool.
        if (!classes.empty())
            bosses.emplace(*key, std::move(classes));
    }
    return bosses;
}

// The document's root with its version checked; the caller reads "pools".
Result<PoolsHeader> read_pools_header(Value const& root, std::uint64_t version)
{
    if (root.kind() != ValueKind::Object)
        return Error("the pools file is not a JSON object");
    Value const* v = member(root, "v");
    // OverallPools asks for version 1 and CpPools for version 2, so a file of one kind is refused
    // by the other.
    if (!v || v->kind() != ValueKind::Unsigned || v->as_unsigned() != version)
        return Error(fmt::format("the pools file is not of version {}", version));
    Value const* pools = member(root, "pools");
    if (!pools || pools->kind() != ValueKind::Object)
        return Error("the pools file has no \"pools\" object");
    PoolsHeader header;
    // From here on the members are optional: one that is missing or of the wrong kind or range
    // keeps the default from PoolsHeader instead of failing the file.
    if (Value const* built = member(root, "built_ms")) {
        if (built->kind() == ValueKind::Integer)
            header.built_ms = built->as_integer();
        else if (built->kind() == ValueKind::Unsigned && built->as_unsigned() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            header.built_ms = static_cast<std::int64_t>(built->as_unsigned());
    }
    if (Value const* points = member(root, "points")) {
        // Zero is refused because the percentile of a breakpoint pool divides by the points.
        if (points->kind() == ValueKind::Unsigned && points->as_unsigned() != 0 && points->as_unsigned() <= std::numeric_limits<std::uint32_t>::max())
            header.points = static_cast<std::uint32_t>(points->as_unsigned());
    }
    if (Value const* least = member(root, "min_ranked")) {
        // A value too large is capped rather than dropped: 3000000000 becomes 2147483647, which
        // still means that hardly any pool is big enough.
        if (least->kind() == ValueKind::Unsigned)
            header.min_ranked = static_cast<std::int32_t>(
                std::min<std::uint64_t>(least->as_unsigned(), static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())));
    }
    return header;
}

}

Result<std::shared_ptr<OverallPools const>> OverallPools::read(std::string_view text)
{
    Value root = KY_TRY(json::parse_text(text));
    auto pools = std::make_shared<OverallPools>();
    pools->m_header = KY_TRY(read_pools_header(root, 1));
    // The dereference relies on read_pools_header having succeeded, which proves that "pools"
    // exists and is an object.
    auto bosses = read_bosses<RankPool>(*member(root, "pools"), read_pool);
    for (auto& [key, classes] : bosses) {
        auto& index = pools->m_index[key];
        for (auto& [class_code, pool] : classes) {
            // The size before push_back is the position the pool is about to take, so these two
            // lines must stay in this order.
            index.emplace(class_code, static_cast<std::int32_t>(pools->m_pools.size()));
            pools->m_pools.push_back(std::move(pool));
        }
    }
    return std::shared_ptr<OverallPools const>(std::move(pools));
}

std::optional<PoolEntryRef> OverallPools::find_pool(std::int32_t mob_code, std::int32_t dungeon_id, std::uint8_t class_code) const
{
    auto boss = m_index.find({ mob_code, dungeon_id });
    if (boss == m_index.end())
        return std::nullopt;
    auto found = boss->second.find(class_code);
    if (found == boss->second.end())
        return std::nullopt;
    return PoolEntryRef { found->second, m_pools[static_cast<std::size_t>(found->second)].count() };
}

// The entry is a bare index and must come from find_pool on this same object. The range check
// stops an index past the end, but one from other pools that happens to fit would rank against the
// wrong pool. The minimum and the points are the caller's, not those of the header.
std::optional<std::int32_t> OverallPools::percentile(PoolEntryRef entry, double value, std::int32_t min_results, std::uint32_t points) const
{
    if (entry.index < 0 || static_cast<std::size_t>(entry.index) >= m_pools.size())
        return std::nullopt;
    return m_pools[static_cast<std::size_t>(entry.index)].percentile(value, min_results, points);
}

Result<std::shared_ptr<CpPools const>> CpPools::read(std::string_view text)
{
    Value root = KY_TRY(json::parse_text(text));
    auto pools = std::make_shared<CpPools>();
    pools->m_header = KY_TRY(read_pools_header(root, 2));
    if (Value const* scale = member(root, "scale")) {
        auto read = number(*scale);
        // The scale must not be zero, as parse_percentile divides by it; a bad one leaves 1000.
        if (read && std::isfinite(*read) && *read > 0)
            pools->m_scale = *read;
    }
    if (Value const* reach = member(root, "reach")) {
        auto read = number(*reach);
        // The reach is a factor on combat power: with 1.25, a curve from 100000 to 200000 is
        // extended to 80000 and 250000, and values beyond are held at those ends. Below 1 it would
        // not extend anything.
        if (read && std::isfinite(*read) && *read >= 1.0)
            pools->m_reach = *read;
    }
    pools->m_entries = read_bosses<Entry>(*member(root, "pools"), read_cp_entry);
    return std::shared_ptr<CpPools const>(std::move(pools));
}

// The pointer leads into m_entries and is good as long as these pools live, so the caller must
// keep its reference to them.
CpPools::Entry const* CpPools::find(std::int32_t mob_code, std::int32_t dungeon_id, std::int32_t class_code) const
{
    auto boss = m_entries.find({ mob_code, dungeon_id });
    if (boss == m_entries.end())
        return nullptr;
    auto found = boss->second.find(class_code);
    return found == boss->second.end() ? nullptr : &found->second;
}

// Gives nothing without combat power or an entry for the boss and class. Otherwise the result
// carries the pool's count and build time, even when `pct` or `fig` stays absent.
std::optional<Parse> CpPools::parse_percentile(std::int32_t mob_code, std::int32_t dungeon_id, std::uint8_t class_code,
    std::int64_t combat_power, double dps, double damage, double total_damage, std::int32_t ranked_rows) const
{
    if (combat_power <= 0)
        return std::nullopt;
    Entry const* entry = find(mob_code, dungeon_id, class_code);
    if (!entry)
        return std::nullopt;
    // This is the natural logarithm of the typical DPS, not the DPS itself.
    std::optional<double> const typical = entry->curve.value_at(static_cast<double>(combat_power), m_reach);
    Parse parse;
    parse.n = entry->pool.count();
    parse.built_ms = m_header.built_ms;
    // A negative row count becomes 0; cast directly it would turn into a huge number and push the
    // required share towards nothing.
    std::uint64_t const actors = ranked_rows > 0 ? static_cast<std::uint64_t>(ranked_rows) : 0;
    // The share of damage must be at least 5%, or half an even share from 11 actors on: 2.5% with
    // 20.
    if (typical && share_is_ranked(damage, total_damage, actors) && dps > 0 && std::isfinite(dps)) {
        // With a typical DPS of 10000 and a scale of 1000, a DPS of 12000 gives ln(1.2) * 1000,
        // rounded to 182, which is then ranked among the pool's values.
        std::int64_t const z = round_saturated((std::log(dps) - *typical) * m_scale);
        parse.pct = entry->pool.percentile(static_cast<double>(z), m_header.min_ranked, m_header.points);
    }
    std::vector<double> const& values = entry->pool.values;
    // The figures describe the pool and not the actor, so they are given even when the actor's own
    // DPS or share was not ranked.
    if (typical && static_cast<std::int64_t>(parse.n) >= m_header.min_ranked && !values.empty()) {
        std::size_t const last = values.size() - 1;
        auto at = [&](double fraction) {
            // Picks the nearest stored value without interpolating: with 5 values the positions
            // are 2, 3 and 4 for 0.5, 0.75 and 0.9.
            auto const position = static_cast<std::size_t>(std::max<std::int64_t>(round_saturated(fraction * static_cast<double>(last)), 0));
            // Undoes the scaled logarithm: a pool value of 182 over a typical DPS of 10000 comes
            // back as about 11996.
            return round_saturated(std::exp(values[std::min(position, last)] / m_scale + *typical));
        };
        parse.fig = Figures { combat_power, at(0.5), at(0.75), at(0.9) };
    }
    return parse;
}

}
