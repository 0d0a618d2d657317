/*
 * Turns raw stat numbers into JSON for the character export, in two layers. stat_entry scales one
 * raw value by the table's power of ten, and both named_stats and stat_rows build on it.
 * calculated_stats then works from the object named_stats returns: it looks its inputs up by
 * display name, so the strings in the tables below must match the stat table's names exactly.
 * Nothing is kept between calls.
 */
#include "character_sheets/stat_rows.h"

#include <array>
#include <cmath>
#include <fmt/format.h>
#include <optional>
#include <string_view>

namespace ky::character_sheets {

namespace {

constexpr std::array<std::string_view, 7> GRADE_NAMES { "None", "Common", "Rare", "Legend", "Unique", "Epic", "Mythic" };

// A grade past the end of the table reads "None" instead of indexing out of range; stat_rows still
// exports the number itself as gradeId.
std::string_view grade_name(std::uint8_t grade) { return grade < GRADE_NAMES.size() ? GRADE_NAMES[grade] : GRADE_NAMES[0]; }

// The value of a named stat when it is has_named with a number.
std::optional<double> named_value(nlohmann::json const& named, std::string_view name)
{
    // An empty name stands for "no such part" in BOOSTED, so it ends here without a lookup.
    if (name.empty())
        return std::nullopt;
    auto member = named.find(name);
    if (member == named.end() || !member->is_object())
        return std::nullopt;
    auto value = member->find("value");
    if (value == member->end() || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

// An absent part counts as 0, which lets the sums below run on whatever parts are present.
double value_or_zero(nlohmann::json const& named, std::string_view name) { return named_value(named, name).value_or(0.0); }

bool has_named(nlohmann::json const& named, std::string_view name) { return named_value(named, name).has_value(); }

// Drops the binary noise that scaling and multiplying leave behind: 0.1 + 0.2 comes out as 0.3.
double rounded_to_six_places(double value) { return std::round(value * 1'000'000.0) / 1'000'000.0; }

nlohmann::json calculated(double value, bool percent) { return { { "percent", percent }, { "value", rounded_to_six_places(value) } }; }

// One total of the form (name + bonus) * (1 + increase / 100), each member being a display name to
// look up.
struct Boosted {
    std::string_view name;
    std::string_view bonus; // empty: none
    std::string_view increase;
};

constexpr std::array<Boosted, 9> BOOSTED { {
    { "Accuracy", "Accuracy Bonus", "Accuracy increase" },
    { "Block", "", "Block increase" },
    { "Critical Hit", "", "Critical Hit increase" },
    { "Critical Hit Resist", "", "Critical Hit Resist increase" },
    { "Defense", "Defense Bonus", "Defense increase" },
    { "Evasion", "Evasion Bonus", "Evasion increase" },
    { "HP", "", "HP increase" },
    { "MP", "", "MP increase" },
    // Block's own increase: the game has no separate one for PvP.
    { "PvP Block", "", "Block increase" },
} };

// Each total is the first stat plus the second. The plain regeneration counts in and out of combat
// alike: with Natural HP Regen 50 and Combat Natural HP Regen 20 the totals are 70 in combat and
// 50 out of it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> REGENERATION { {
    { "Combat Natural HP Regen", "Natural HP Regen" },
    { "Combat Natural MP Regen", "Natural MP Regen" },
    { "Out-of-Combat Natural HP Regen", "Natural HP Regen" },
    { "Out-of-Combat Natural MP Regen", "Natural MP Regen" },
} };

}

std::pair<std::string, nlohmann::json> stat_entry(std::uint16_t id, std::int64_t raw, game_tables::StatNames const& stat_names)
{
    auto known = stat_names.find(id);
    if (known == stat_names.end()) {
        nlohmann::json entry { { "divide", 0 }, { "id", id }, { "percent", false }, { "raw", raw }, { "value", raw } };
        return { fmt::format("Stat {}", id), std::move(entry) };
    }
    game_tables::StatName const& stat = known->second;
    // With divide 2, a raw 1550 becomes 15.5. The result is a float even when divide is 0, unlike
    // the integer an unknown id gets above.
    double const value = static_cast<double>(raw) / std::pow(10.0, static_cast<double>(stat.divide));
    nlohmann::json entry {
        { "divide", stat.divide },
        { "id", id },
        { "key", stat.key },
        { "percent", stat.percent },
        { "raw", raw },
        { "value", value },
    };
    return { stat.name, std::move(entry) };
}

nlohmann::json named_stats(StatMap const& stats, game_tables::StatNames const& stat_names)
{
    auto named = nlohmann::json::object();
    for (auto const& [id, raw] : stats) {
        auto known = stat_names.find(id);
        if (known == stat_names.end())
            continue;
        // The bindings hold copies, so renaming below leaves the stat table as it was.
        auto [name, entry] = stat_entry(id, raw, stat_names);
        // Without the key suffix the second stat of that name would overwrite the first.
        if (named.contains(name))
            name = fmt::format("{} ({})", name, known->second.key);
        named[name] = std::move(entry);
    }
    return named;
}

nlohmann::json calculated_stats(nlohmann::json const& named)
{
    auto result = nlohmann::json::object();
    for (auto const& row : BOOSTED) {
        // An increase alone makes no row, since there is nothing for it to raise.
        if (!has_named(named, row.name) && !has_named(named, row.bonus))
            continue;
        // Defense 1000 with Defense Bonus 200 and Defense increase 15 gives 1200 * 1.15 = 1380.
        double const base = value_or_zero(named, row.name) + value_or_zero(named, row.bonus);
        result[std::string(row.name)] = calculated(base * (value_or_zero(named, row.increase) / 100.0 + 1.0), false);
    }
    for (auto const& [name, plus] : REGENERATION) {
        if (has_named(named, name) || has_named(named, plus))
            result[std::string(name)] = calculated(value_or_zero(named, name) + value_or_zero(named, plus), false);
    }
    // The reduction is subtracted, so a reduction of 10 with no Cooldown stat gives -10.
    if (has_named(named, "Cooldown") || has_named(named, "Cooldown Reduction"))
        result["Cooldown"] = calculated(value_or_zero(named, "Cooldown") - value_or_zero(named, "Cooldown Reduction"), true);
    if (has_named(named, "Attack") || has_named(named, "Attack Bonus") || has_named(named, "Max Attack") || has_named(named, "Min Attack")) {
        // The range counts by its midpoint: Attack 100, Attack Bonus 20, Min Attack 40 and Max
        // Attack 60 give 120 + 50 = 170, and an Attack increase of 10 makes that 187.
        double const base = value_or_zero(named, "Attack") + value_or_zero(named, "Attack Bonus")
            + (value_or_zero(named, "Max Attack") + value_or_zero(named, "Min Attack")) * 0.5;
        result["Attack"] = calculated(base * (value_or_zero(named, "Attack increase") / 100.0 + 1.0), false);
    }
    return result;
}

nlohmann::json stat_rows(Line const& line, game_tables::StatNames const& stat_names)
{
    auto named_entry = stat_entry(line.stat, line.value, stat_names);
    std::string& name = named_entry.first;
    nlohmann::json const& entry = named_entry.second;
    // An unknown stat's entry has no "key"; it becomes null here, so every row carries the same
    // members.
    auto copied = [&entry](char const* member) { return entry.contains(member) ? entry.at(member) : nlohmann::json(nullptr); };
    return {
        { "divide", copied("divide") },
        { "empty", false },
        { "grade", grade_name(line.grade) },
        { "gradeId", line.grade },
        { "locked", line.locked },
        { "percent", copied("percent") },
        { "raw", line.value },
        { "slot", line.slot },
        { "stat", std::move(name) },
        { "statId", line.stat },
        { "statKey", copied("key") },
        { "value", copied("value") },
    };
}

}
