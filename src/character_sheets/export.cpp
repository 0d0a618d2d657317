/*
 * Builds the export from small parts: helpers turn ids and optional values into names, numbers or
 * null, the object builders assemble character, buffs, skills and genus from them, and export_json
 * joins the results. share_code sends that document through compact text, gzip and base64url
 * behind the prefix; share_code_text undoes the last three steps and hands back the text without
 * parsing it. A skill, buff, speciality or server name that the tables lack becomes null instead
 * of failing the export. No state is kept between calls.
 */
#include "character_sheets/export.h"

#include "character_sheets/stat_rows.h"
#include "json/tree_text.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <fmt/format.h>
#include <sodium.h>
#include <zlib.h>

namespace ky::character_sheets {

namespace {

// The order here is the order of "types" in genus_object, which writes one entry per row even when
// the sheet has no such insight.
constexpr std::array<std::pair<std::uint8_t, std::string_view>, 5> GENUS_TYPES { {
    { 2, "Cogni" },
    { 3, "Fera" },
    { 4, "Natura" },
    { 5, "Varian" },
    { 6, "Special" },
} };

// A read-back share code never inflates past this; a real export is a few KB.
constexpr std::size_t MAX_SHARED_TEXT = 16 * 1024 * 1024;

// "?" can only show up in the "insights" list; "types" takes its names straight from the table.
std::string_view genus_type_name(std::uint8_t id)
{
    for (auto const& [type, name] : GENUS_TYPES) {
        if (type == id)
            return name;
    }
    return "?";
}

// Also serves the class, which is text: T may be whatever nlohmann::json can be built from.
template<typename T>
nlohmann::json number_or_null(std::optional<T> const& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// The tables are keyed by decimal text, so id 1234 is looked up as "1234".
nlohmann::json text_or_null(game_tables::TextTable const& table, std::uint64_t id)
{
    auto found = table.find(fmt::format("{}", id));
    return found == table.end() ? nlohmann::json(nullptr) : nlohmann::json(found->second);
}

nlohmann::json copied_at(std::int64_t now_ms)
{
    // Division truncates toward zero, so a time before 1970 needs one second less to round down:
    // -1500 gives -1 with remainder -500, hence -2, while 1500 gives 1.
    std::int64_t seconds = now_ms / 1000;
    if (now_ms % 1000 < 0)
        seconds -= 1;
    std::time_t const time = static_cast<std::time_t>(seconds);
    std::tm calendar {};
    if (gmtime_r(&time, &calendar) == nullptr)
        return nullptr;
    std::array<char, 64> text {};
    std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &calendar);
    if (length == 0)
        return nullptr;
    return std::string(text.data(), length);
}

// Null when the server is not listed or has no "en" name; the numeric serverId is exported beside
// it either way.
nlohmann::json server_name(game_tables::ServerNames const& servers, std::uint16_t server_id)
{
    auto server = servers.find(fmt::format("{}", server_id));
    if (server == servers.end())
        return nullptr;
    auto english = server->second.find("en");
    return english == server->second.end() ? nlohmann::json(nullptr) : nlohmann::json(english->second);
}

// The character id goes out as decimal text, which keeps all digits of a 64-bit number for readers
// that hold numbers as doubles, exact only up to 2^53.
nlohmann::json character_object(Sheet const& sheet, ExportTables const& tables, std::string_view region)
{
    return {
        { "characterId", sheet.character_id ? nlohmann::json(fmt::format("{}", *sheet.character_id)) : nlohmann::json(nullptr) },
        { "class", number_or_null(sheet.character_class) },
        { "combatPower", number_or_null(sheet.combat_power) },
        { "gearScore", number_or_null(sheet.gear_score) },
        { "level", number_or_null(sheet.level) },
        { "name", sheet.name },
        { "region", region },
        { "server", server_name(tables.server_names, sheet.server_id) },
        { "serverId", sheet.server_id },
    };
}

nlohmann::json buff_objects(Sheet const& sheet, ExportTables const& tables)
{
    // Started as an explicit array: a default-built json value is null, so a sheet without buffs
    // would otherwise export null instead of [].
    auto buffs = nlohmann::json::array();
    for (std::uint32_t id : sheet.buffs_at_stats)
        buffs.push_back({ { "id", id }, { "name", text_or_null(tables.abnormal_names, id) } });
    return buffs;
}

nlohmann::json skill_objects(Sheet const& sheet, ExportTables const& tables)
{
    std::vector<SkillLevel> kept;
    for (SkillLevel const& skill : sheet.skills) {
        if (game_tables::is_base_skill(skill.skill, tables.skill_names))
            kept.push_back(skill);
    }
    // unique drops only neighbours, so the sort must come first; being stable, it lets the entry
    // listed first in the sheet win. Skills 20 (level 3), 10, 20 (level 5) end as 10, 20 (level
    // 3).
    std::stable_sort(kept.begin(), kept.end(), [](SkillLevel const& a, SkillLevel const& b) { return a.skill < b.skill; });
    kept.erase(std::unique(kept.begin(), kept.end(), [](SkillLevel const& a, SkillLevel const& b) { return a.skill == b.skill; }), kept.end());

    auto skills = nlohmann::json::array();
    for (SkillLevel const& skill : kept) {
        auto entry = std::find_if(sheet.specialities.begin(), sheet.specialities.end(),
            [&](Specialities const& each) { return each.skill == skill.skill; });
        auto chosen = nlohmann::json::array();
        // Null slots mean the sheet has no speciality entry for the skill. An entry with nothing
        // chosen gives its slot count and an empty list instead.
        nlohmann::json slots = nullptr;
        if (entry != sheet.specialities.end()) {
            slots = entry->slots;
            auto pairs = entry->chosen;
            std::stable_sort(pairs.begin(), pairs.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
            for (auto const& [slot, code] : pairs)
                chosen.push_back({ { "id", code }, { "slot", slot }, { "text", text_or_null(tables.speciality_texts, code) } });
        }
        skills.push_back({
            { "baseLevel", skill.base_level },
            { "id", skill.skill },
            { "level", skill.level },
            { "name", text_or_null(tables.skill_names, skill.skill) },
            { "slots", std::move(slots) },
            { "specialities", std::move(chosen) },
        });
    }
    return skills;
}

// Only filled slots are listed, ordered by slot. An insight without a preset of the active id
// gives an empty array.
nlohmann::json active_lines(Insight const& insight, std::uint8_t active, game_tables::StatNames const& stat_names)
{
    auto lines = nlohmann::json::array();
    auto preset = std::find_if(insight.presets.begin(), insight.presets.end(), [&](Preset const& each) { return each.id == active; });
    if (preset == insight.presets.end())
        return lines;
    auto ordered = preset->lines;
    std::stable_sort(ordered.begin(), ordered.end(), [](Line const& a, Line const& b) { return a.slot < b.slot; });
    for (Line const& line : ordered)
        lines.push_back(stat_rows(line, stat_names));
    return lines;
}

// Walks the slot numbers, not the lines, so that gaps show: 3 slots with lines in 0 and 2 give a
// line, an "empty" entry for slot 1, and a line.
nlohmann::json preset_object(Preset const& preset, std::uint8_t active, game_tables::StatNames const& stat_names)
{
    auto slots = nlohmann::json::array();
    for (unsigned slot = 0; slot < preset.slots; ++slot) {
        auto line = std::find_if(preset.lines.begin(), preset.lines.end(), [&](Line const& each) { return each.slot == slot; });
        if (line == preset.lines.end())
            slots.push_back({ { "empty", true }, { "slot", slot } });
        else
            slots.push_back(stat_rows(*line, stat_names));
    }
    return {
        { "active", preset.id == active },
        { "id", preset.id },
        { "slotCount", preset.slots },
        { "slots", std::move(slots) },
    };
}

// Gives two views of the same insights. "insights" follows the sheet's order and carries the
// active preset's lines; "types" follows GENUS_TYPES and carries every preset. An insight whose id
// is not in that table appears in the first view alone.
nlohmann::json genus_object(Genus const& genus, game_tables::StatNames const& stat_names)
{
    auto insights = nlohmann::json::array();
    for (Insight const& insight : genus.insights) {
        insights.push_back({
            { "exp", insight.exp },
            { "genus", genus_type_name(insight.genus) },
            { "genusId", insight.genus },
            { "level", insight.level },
            { "lines", active_lines(insight, genus.preset, stat_names) },
        });
    }
    auto types = nlohmann::json::array();
    for (auto const& [id, name] : GENUS_TYPES) {
        auto insight = std::find_if(genus.insights.begin(), genus.insights.end(), [id = id](Insight const& each) { return each.genus == id; });
        if (insight == genus.insights.end()) {
            types.push_back({ { "genus", name }, { "genusId", id }, { "present", false } });
            continue;
        }
        auto presets = nlohmann::json::array();
        for (Preset const& preset : insight->presets)
            presets.push_back(preset_object(preset, genus.preset, stat_names));
        types.push_back({
            { "exp", insight->exp },
            { "genus", name },
            { "genusId", id },
            { "level", insight->level },
            { "present", true },
            { "presets", std::move(presets) },
        });
    }
    return { { "insights", std::move(insights) }, { "preset", genus.preset }, { "types", std::move(types) } };
}

std::string base64url(std::span<std::uint8_t const> bytes)
{
    constexpr int VARIANT = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string text(sodium_base64_encoded_len(bytes.size(), VARIANT), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), VARIANT);
    // The encoded length counts the terminating NUL sodium writes, which must not end up in the
    // code: 4 bytes reserve 7 characters here and leave 6.
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

std::optional<std::vector<std::uint8_t>> from_base64url(std::string_view text)
{
    // Four characters carry three bytes, and the extra 3 covers an unfinished last group: 10
    // characters reserve 9 bytes and decode to 7.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    char const* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
        return std::nullopt;
    // Given an end pointer, sodium stops at the first foreign character and still reports success,
    // so the whole text counts as read only if the end was reached. No characters are ignored: a
    // line break inside the code makes it fail.
    if (end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

std::optional<std::string> gunzip(std::span<std::uint8_t const> bytes)
{
    z_stream stream {};
    // 15 + 16 accepts a gzip wrapper only; a bare zlib stream fails in inflate.
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return std::nullopt;
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    std::string text;
    std::array<char, 16384> chunk {};
    int status = Z_OK;
    // Each pass yields up to 16 KiB. Input that is cut short ends the loop too: once inflate can
    // make no progress it returns Z_BUF_ERROR.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        text.append(chunk.data(), chunk.size() - stream.avail_out);
        // Checked after each chunk, so a small code that inflates enormously is stopped at most
        // one chunk past the limit. The error status ends the loop and also overrides a stream end
        // reached in this same pass.
        if (text.size() > MAX_SHARED_TEXT)
            status = Z_MEM_ERROR;
    }
    // Z_STREAM_END means zlib has also checked the CRC-32 and length; leftover input means bytes
    // follow the member, and the text is refused.
    bool const whole = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!whole)
        return std::nullopt;
    return text;
}

}

// The order must match the members of ExportTables: three of them share the type TextTable, so a
// swap would compile and give wrong names. The struct holds references, so the tables must outlive
// it.
ExportTables ExportTables::built_in()
{
    return { game_tables::stat_names(), game_tables::skill_names(), game_tables::abnormal_names(), game_tables::speciality_texts(),
        game_tables::server_names() };
}

// The offset is the one in force at that moment, daylight saving included, positive east of UTC:
// UTC+09:00 gives 32400. A time that cannot be converted gives 0.
std::int64_t local_utc_offset(std::int64_t now_ms)
{
    std::time_t const time = static_cast<std::time_t>(now_ms / 1000);
    std::tm calendar {};
    if (localtime_r(&time, &calendar) == nullptr)
        return 0;
    return calendar.tm_gmtoff;
}

std::string_view server_region(std::uint16_t server_id, std::int64_t utc_offset_s)
{
    // Higher digits do not matter: 1203 / 100 is 12, and 12 % 10 is 2, so "naw". For digit 0 the
    // id alone does not settle the region, and the PC's offset decides.
    switch (server_id / 100 % 10) {
    case 0:
        return utc_offset_s == 9 * 3600 ? "kr" : "tw";
    case 1:
        return "nae";
    case 2:
        return "naw";
    case 3:
        return "eu";
    case 4:
        return "sa";
    case 5:
        return "asia";
    default:
        return "";
    }
}

nlohmann::json export_json(Sheet const& sheet, std::int64_t now, ExportTables const& tables, std::int64_t utc_offset_s)
{
    std::string_view const region = server_region(sheet.server_id, utc_offset_s);
    // Every other region, the empty one included, belongs to "global".
    std::string_view const build = region == "kr" || region == "tw" ? region : "global";
    // Named once and used twice: calculated_stats works on these named stats, not on the sheet's
    // raw map.
    nlohmann::json const stats = named_stats(sheet.stats, tables.stat_names);
    nlohmann::json const buffs = buff_objects(sheet, tables);
    // The order of members here has no effect, as nlohmann::json keeps an object sorted by name.
    return {
        { "baseStats", sheet.base_stats.empty() ? nlohmann::json(nullptr) : named_stats(sheet.base_stats, tables.stat_names) },
        { "baseStatsAt", number_or_null(sheet.base_stats_at) },
        { "buffs", buffs },
        { "buffsInStats", buffs },
        { "build", build },
        { "calculatedStats", calculated_stats(stats) },
        { "character", character_object(sheet, tables, region) },
        { "copiedAt", copied_at(now) },
        { "format", "kyrdane-character" },
        { "genus", sheet.genus ? genus_object(*sheet.genus, tables.stat_names) : nlohmann::json(nullptr) },
        { "genusAt", number_or_null(sheet.genus_at) },
        { "meter", "1.0.0" },
        { "skills", skill_objects(sheet, tables) },
        { "skillsAt", number_or_null(sheet.skills_at) },
        { "stats", stats },
        { "statsAt", number_or_null(sheet.stats_at) },
        { "version", 2 },
    };
}

// On failure the result is empty, which cannot be mistaken for success: even empty input gives a
// header and trailer.
std::vector<std::uint8_t> gzip_member(std::string_view bytes)
{
    z_stream stream {};
    // 15 + 16: a gzip wrapper around a full window.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // The zeroed header leaves the time at 0, and the fixed system byte replaces the one zlib
    // would pick per platform. zlib keeps a pointer to this header, so it must live until deflate
    // is done.
    gz_header header {};
    header.os = 255; // unknown
    deflateSetHeader(&stream, &header);
    // Asked after the header is set, so the bound covers the gzip wrapper; with that much room a
    // single Z_FINISH call completes the member.
    std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int const status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        return {};
    return out;
}

// `now` enters the text as "copiedAt" in whole seconds, so the code changes with time even when
// the sheet does not.
std::string share_code(Sheet const& sheet, std::int64_t now, ExportTables const& tables, std::int64_t utc_offset_s)
{
    std::string const text = json::tree_text(export_json(sheet, now, tables, utc_offset_s));
    return std::string(SHARE_CODE_PREFIX) + base64url(gzip_member(text));
}

std::optional<std::string> share_code_text(std::string_view code)
{
    // The prefix must match exactly from the first character; a leading blank already gives none.
    if (!code.starts_with(SHARE_CODE_PREFIX))
        return std::nullopt;
    auto bytes = from_base64url(code.substr(SHARE_CODE_PREFIX.size()));
    if (!bytes)
        return std::nullopt;
    return gunzip(*bytes);
}

}
