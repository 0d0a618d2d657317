/*
 * Turns JSON texts into lookup tables. Each accessor hands a built-in text to its parser on first
 * use and keeps the result in a function-local static, so the parsers hold no state and work on
 * other texts too. Most parsers are all or nothing: a wrong row makes them return an empty table.
 * parse_boss_data instead skips what it cannot use and keeps the rest. Numbers go through
 * integer_in_range where an oversized value must be refused, and through low_32_bits where it is
 * cut down.
 */
#include "data_files/game_tables.h"

#include "data_files/decimal_key.h"
#include "data_files/game_tables_builtin.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

namespace ky::game_tables {

namespace {

using nlohmann::json;

// Strict parse: white space around the value and nothing else.
json parse_document(std::string_view text)
{
    // With exceptions off, bad text gives a discarded value, which is not an object, so the
    // callers' is_object test covers syntax errors as well.
    return json::parse(text, nullptr, /*allow_exceptions=*/false);
}

template<typename T>
std::optional<T> integer_in_range(const json& value)
{
    // The parser stores non-negative integers as unsigned, so this branch has to come first;
    // is_number_integer is true for both kinds.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return std::nullopt;
        return static_cast<T>(number);
    }
    if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        // The `number > 0` guard matters because a negative number cast to unsigned would look
        // huge and be refused for signed types. For an unsigned T the minimum is 0, so negatives
        // fail the first half.
        if (number < static_cast<std::int64_t>(std::numeric_limits<T>::min()) || (number > 0 && static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
            return std::nullopt;
        return static_cast<T>(number);
    }
    return std::nullopt;
}

// An integer that fits a signed 64-bit number, taken as its low 32 bits.
std::optional<std::uint32_t> low_32_bits(const json& value)
{
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::uint32_t>(number);
    }
    // Only signed values get here; -1 becomes 4,294,967,295, which read_code_list turns back into
    // -1.
    if (value.is_number_integer())
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value.get<std::int64_t>()));
    return std::nullopt;
}

std::optional<StatName> read_stat_name(const json& value)
{
    if (!value.is_object())
        return std::nullopt;
    auto key = value.find("key");
    auto name = value.find("name");
    auto percent = value.find("percent");
    auto divide = value.find("divide");
    if (key == value.end() || !key->is_string() || name == value.end() || !name->is_string())
        return std::nullopt;
    if (percent == value.end() || !percent->is_boolean() || divide == value.end())
        return std::nullopt;
    // A negative, fractional or over-32-bit divisor makes the row invalid, and with it the
    // document in parse_stat_names.
    auto divide_value = integer_in_range<std::uint32_t>(*divide);
    if (!divide_value)
        return std::nullopt;
    return StatName { key->get<std::string>(), name->get<std::string>(), percent->get<bool>(), *divide_value };
}

CodeSet read_code_list(const json& list)
{
    CodeSet codes;
    for (const auto& element : list) {
        // Elements that give no number are skipped, and larger ones wrap: 4,294,967,297 is stored
        // as code 1.
        if (auto code = low_32_bits(element))
            codes.insert(static_cast<std::int32_t>(*code));
    }
    return codes;
}

}

std::uint8_t BossData::tier_of(std::int32_t dungeon_id) const
{
    auto it = tiers.find(dungeon_id);
    // Uses find rather than operator[], which would insert a row and cannot be called on a const
    // map.
    return it == tiers.end() ? 0 : it->second;
}

StatNames parse_stat_names(std::string_view text)
{
    auto document = parse_document(text);
    if (!document.is_object())
        return {};
    StatNames stats;
    for (const auto& [key, value] : document.items()) {
        auto id = data_files::parse_u16_key(key);
        auto stat = read_stat_name(value);
        // One bad row fails the whole document.
        if (!id || !stat)
            return {};
        // "+5" and "5" are the same id, so the later row replaces the earlier one.
        stats[*id] = std::move(*stat);
    }
    return stats;
}

TextTable parse_text_table(std::string_view text)
{
    auto document = parse_document(text);
    if (!document.is_object())
        return {};
    TextTable table;
    for (const auto& [key, value] : document.items()) {
        if (!value.is_string())
            return {};
        table[key] = value.get<std::string>();
    }
    return table;
}

ServerNames parse_server_names(std::string_view text)
{
    auto document = parse_document(text);
    if (!document.is_object())
        return {};
    auto servers = document.find("servers");
    if (servers == document.end() || !servers->is_object())
        return {};
    ServerNames names;
    for (const auto& [id, languages] : servers->items()) {
        if (!languages.is_object())
            return {};
        // Creates the row even when the server lists no languages, so its id is still present with
        // an empty map.
        auto& row = names[id];
        for (const auto& [language, name] : languages.items()) {
            // Returning here drops the servers already read as well, so callers never see a
            // half-filled table.
            if (!name.is_string())
                return {};
            row[language] = name.get<std::string>();
        }
    }
    return names;
}

CodeSet parse_code_table(std::string_view text, std::string_view list_member)
{
    auto document = parse_document(text);
    if (!document.is_object())
        return {};
    auto list = document.find(list_member);
    if (list == document.end() || !list->is_array())
        return {};
    CodeSet codes;
    for (const auto& element : *list) {
        // Unlike read_code_list, this does not wrap: 2,147,483,648 empties the whole set.
        auto code = integer_in_range<std::int32_t>(element);
        if (!code)
            return {};
        codes.insert(*code);
    }
    return codes;
}

BossData parse_boss_data(std::string_view text)
{
    // Text that is not JSON counts as null: every part stays empty.
    auto document = parse_document(text);
    BossData data;
    if (!document.is_object())
        return data;

    // Each part is looked up on its own, so a missing or mistyped member leaves only that part
    // empty.
    if (auto bosses = document.find("finalBosses"); bosses != document.end() && bosses->is_array())
        data.final_bosses = read_code_list(*bosses);
    if (auto raids = document.find("raids"); raids != document.end() && raids->is_array())
        data.raids = read_code_list(*raids);
    if (auto tiers = document.find("tiers"); tiers != document.end() && tiers->is_object()) {
        for (const auto& [key, value] : tiers->items()) {
            auto dungeon = data_files::parse_i32_key(key);
            if (!dungeon || !value.is_number_integer())
                continue;
            // Negative tiers are skipped before the unsigned read below, which would turn them
            // into large numbers.
            if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0)
                continue;
            // Only the low 8 bits are kept: 258 is stored as 2, and 256 as 0, which tier_of also
            // returns for a dungeon with no tier.
            data.tiers[*dungeon] = static_cast<std::uint8_t>(value.get<std::uint64_t>() & 0xff);
        }
    }
    return data;
}

const StatNames& stat_names()
{
    // An empty result is kept like any other, so a failed parse is not tried again.
    static const StatNames table = parse_stat_names(data_files::BUILTIN_STAT_NAMES);
    return table;
}

const TextTable& skill_names()
{
    static const TextTable table = parse_text_table(data_files::BUILTIN_SKILL_NAMES);
    return table;
}

const TextTable& abnormal_names()
{
    static const TextTable table = parse_text_table(data_files::BUILTIN_ABNORMAL_NAMES);
    return table;
}

const TextTable& speciality_texts()
{
    static const TextTable table = parse_text_table(data_files::BUILTIN_SPECIALITY_TEXTS);
    return table;
}

const ServerNames& server_names()
{
    static const ServerNames table = parse_server_names(data_files::BUILTIN_SERVER_NAMES);
    return table;
}

const CodeSet& summon_npcs()
{
    // The second argument has to match the name of the list's member in the document, or the set
    // comes out empty.
    static const CodeSet table = parse_code_table(data_files::BUILTIN_SUMMON_NPCS, "npcs");
    return table;
}

const CodeSet& overworld_maps()
{
    static const CodeSet table = parse_code_table(data_files::BUILTIN_OVERWORLD_MAPS, "maps");
    return table;
}

const CodeSet& resource_skills()
{
    static const CodeSet table = parse_code_table(data_files::BUILTIN_RESOURCE_SKILLS, "skills");
    return table;
}

const BossData& boss_data()
{
    static const BossData table = parse_boss_data(data_files::BUILTIN_BOSS_DATA);
    return table;
}

bool is_base_skill(std::uint32_t code) { return is_base_skill(code, skill_names()); }

bool is_base_skill(std::uint32_t code, const TextTable& english_skill_names)
{
    // The number tests come first and spare the string lookup for most codes: 11,020,000 goes on
    // to the lookup, while 11,020,001 and 9,990,000 stop here.
    if (code < 10'000'000 || code % 10'000 != 0)
        return false;
    // The table is keyed by text, and to_string writes no sign or leading zeros, so only a key in
    // that plain form matches.
    return english_skill_names.contains(std::to_string(code));
}

}
