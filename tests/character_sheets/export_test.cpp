// The character export, its share code and the plugin form of a sheet, over
// game tables of the test's own.

#include "character_sheets/export.h"
#include "character_sheets/sheet_json.h"
#include "character_sheets/stat_rows.h"

#include "json/tree_text.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace ky::character_sheets {
namespace {

// Offsets are seconds east of UTC, so SEOUL is 32400. The region rule compares exactly: one second
// more already counts as another place.
constexpr std::int64_t SEOUL = 9 * 3600;
constexpr std::int64_t UTC = 0;
// 2026-03-01T18:05:09Z
constexpr std::int64_t NOW = 1'772'388'309'000;

// Names for the exports to look up, with gaps and twins on purpose: two stats share a name, some
// skills have a name but must not be exported, and one server has no English name.
struct Tables {
    // Each entry is the stat's key, its display name, whether it is a percentage and its number of
    // decimal places. With two places a raw 215 reads 2.15, with one a raw 43 reads 4.3. Ids 8 and
    // 9 are both called "Attack", so whichever comes second needs a longer name in the export.
    game_tables::StatNames stats {
        { 1, { "STR", "Might", false, 0 } },
        { 8, { "PhysicalAttack", "Attack", false, 0 } },
        { 9, { "PhysicalAttackBonus", "Attack", false, 0 } },
        { 26, { "AmplifyPhysicDamage", "Physical Damage Boost", true, 2 } },
        { 30, { "Critical", "Critical Hit", false, 0 } },
        { 31, { "CriticalUp", "Critical Hit increase", true, 0 } },
        { 40, { "CoolTime", "Cooldown", true, 0 } },
        { 41, { "CoolTimeDown", "Cooldown Reduction", true, 1 } },
        { 50, { "MaxAttack", "Max Attack", false, 0 } },
        { 51, { "MinAttack", "Min Attack", false, 0 } },
    };
    // The last two have names and are still dropped from the export, which shows that the id is
    // judged as well as the name.
    game_tables::TextTable skills { { "11010000", "Rending Blow" }, { "11020000", "Second Blow" }, { "9990000", "Too Low" }, { "11010001", "Odd" } };
    game_tables::TextTable abnormals { { "100", "Stun" } };
    game_tables::TextTable specialities { { "11010010", "-20% MP consumed" } };
    // Server 1150 is known here, but only in Korean. The export then gives null as the server name
    // and does not fall back to another language.
    game_tables::ServerNames servers { { "2014", { { "en", "Siel" }, { "ko", "시엘" } } }, { "1150", { { "ko", "X" } } } };

    ExportTables view() const { return { stats, skills, abnormals, specialities, servers }; }
};

// Sets only who the sheet belongs to and when it was seen, so each other part keeps its default.
// The seen_at of 5 does not show up in an export; copiedAt comes from the time passed in.
Sheet bare_sheet(std::uint16_t server = 2014)
{
    Sheet sheet;
    sheet.name = "Ayla";
    sheet.server_id = server;
    sheet.seen_at = 5;
    return sheet;
}

// Compares exports as text, which also pins the order of members and the way numbers are written;
// comparing trees would miss both.
std::string export_text(Sheet const& sheet, std::int64_t offset = SEOUL)
{
    Tables const tables;
    return ky::json::tree_text(export_json(sheet, NOW, tables.view(), offset));
}

TEST(CharacterExport, a_bare_sheet_exports_its_empty_parts)
{
    // Single values that are unknown become null, while lists and maps stay present as [] and {}.
    // Base stats are the exception among the maps: null here, where stats is {}. No member is left
    // out, so a reader can rely on each name being there.
    EXPECT_EQ(export_text(bare_sheet()),
        R"({"baseStats":null,"baseStatsAt":null,"buffs":[],"buffsInStats":[],"build":"kr","calculatedStats":{},)"
        R"("character":{"characterId":null,"class":null,"combatPower":null,"gearScore":null,"level":null,"name":"Ayla","region":"kr",)"
        R"("server":"Siel","serverId":2014},"copiedAt":"2026-03-01T18:05:09Z","format":"kyrdane-character","genus":null,"genusAt":null,)"
        R"("meter":"1.0.0","skills":[],"skillsAt":null,"stats":{},"statsAt":null,"version":2})");
}

TEST(CharacterExport, regions_follow_the_server_and_the_pc_clock)
{
    // Server 2014 needs the clock to tell kr from tw, while 1150 stays nae even under Seoul time.
    // Server 700 fits no region and gets an empty text, not null, with the global build.
    struct Case {
        std::uint16_t server;
        std::int64_t offset;
        std::string_view region;
        std::string_view build;
    } const cases[] = {
        { 2014, SEOUL, "kr", "kr" },
        { 2014, UTC, "tw", "tw" },
        { 2014, SEOUL + 1, "tw", "tw" },
        { 1150, SEOUL, "nae", "global" },
        { 1250, UTC, "naw", "global" },
        { 1350, UTC, "eu", "global" },
        { 1450, UTC, "sa", "global" },
        { 1512, UTC, "asia", "global" },
        { 700, SEOUL, "", "global" },
    };
    Tables const tables;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.server);
        auto document = export_json(bare_sheet(c.server), NOW, tables.view(), c.offset);
        EXPECT_EQ(document["character"]["region"], c.region);
        EXPECT_EQ(document["build"], c.build);
    }
    EXPECT_EQ(export_json(bare_sheet(1150), NOW, tables.view(), UTC)["character"]["server"], nullptr) << "no English name";
}

TEST(CharacterExport, the_local_offset_decides_kr_under_seoul_time)
{
    char const* const before = std::getenv("TZ");
    // The value is copied before the loop because setenv may invalidate the pointer that getenv
    // returned. After that, the old pointer serves only to tell whether TZ was set at all.
    std::string const saved = before ? before : "";
    for (auto const& [zone, offset] : { std::pair { "Asia/Seoul", SEOUL }, std::pair { "UTC", UTC } }) {
        setenv("TZ", zone, 1);
        // The C library keeps its own copy of the zone, so it has to be told to read TZ again
        // after each change.
        tzset();
        EXPECT_EQ(local_utc_offset(NOW), offset) << zone;
    }
    // TZ belongs to the whole process and would leak into later tests. An unset TZ and an empty
    // one mean different things, hence the two ways back.
    if (before)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(CharacterExport, character_buffs_and_skills)
{
    Sheet sheet = bare_sheet();
    // Larger than 32 bits can hold, so a narrowing on the way to the export would change the
    // digits.
    sheet.character_id = 12'345'678'901ull;
    // Buff 101 has no name in the tables. Buffs are kept with a null name in that case, unlike
    // skills, which are dropped.
    sheet.buffs_at_stats = { 100, 101 };
    // Out of order and with a repeat. The export sorts by id and keeps the first entry of a
    // repeated skill, so 11010000 has level 5 and base level 3, not 9 and 9. Skill 11030000 goes
    // because it has no name, 9990000 and 11010001 go in spite of theirs.
    sheet.skills = {
        { 11'020'000, 2, 1 },
        { 11'010'000, 5, 3 },
        { 11'010'001, 1, 1 },
        { 9'990'000, 1, 1 },
        { 11'030'000, 1, 1 },
        { 11'010'000, 9, 9 },
    };
    // The pairs are slot and speciality id, and the 4 is the slot count. The export orders them by
    // slot and leaves pairs of the same slot as they came, so 11010010 stays before 8. Ids without
    // a text are kept with null. Skill 11020000 has no such record and gets null slots and an
    // empty list.
    sheet.specialities = { { 11'010'000, { { 3, 7 }, { 1, 11'010'010 }, { 1, 8 } }, 4 } };
    Tables const tables;
    auto document = export_json(sheet, NOW, tables.view(), SEOUL);
    EXPECT_EQ(document["character"]["characterId"], "12345678901") << "a text, never a number";
    EXPECT_EQ(ky::json::tree_text(document["buffs"]), R"([{"id":100,"name":"Stun"},{"id":101,"name":null}])");
    // The sheet holds one buff list, the one taken with the stats, and it fills both members.
    EXPECT_EQ(document["buffsInStats"], document["buffs"]);
    EXPECT_EQ(ky::json::tree_text(document["skills"]),
        R"([{"baseLevel":3,"id":11010000,"level":5,"name":"Rending Blow","slots":4,"specialities":[)"
        R"({"id":11010010,"slot":1,"text":"-20% MP consumed"},{"id":8,"slot":1,"text":null},{"id":7,"slot":3,"text":null}]},)"
        R"({"baseLevel":1,"id":11020000,"level":2,"name":"Second Blow","slots":null,"specialities":[]}])");
}

TEST(CharacterExport, stats_are_named_divided_and_totalled)
{
    Tables const tables;
    // The value is the raw number with its decimal point moved by the divide: 215 with 2 gives
    // 2.15.
    EXPECT_EQ(ky::json::tree_text(stat_entry(26, 215, tables.stats).second), R"({"divide":2,"id":26,"key":"AmplifyPhysicDamage","percent":true,"raw":215,"value":2.15})");
    // A known stat gets a floating value even when nothing is divided, so the text reads 5000.0.
    EXPECT_EQ(ky::json::tree_text(stat_entry(1, 5000, tables.stats).second), R"({"divide":0,"id":1,"key":"STR","percent":false,"raw":5000,"value":5000.0})");
    EXPECT_EQ(stat_entry(1, 5000, tables.stats).first, "Might");
    // An unknown stat is named after its id, has no key member and keeps its value as an integer:
    // 7, not 7.0.
    auto unknown = stat_entry(999, 7, tables.stats);
    EXPECT_EQ(unknown.first, "Stat 999");
    EXPECT_EQ(ky::json::tree_text(unknown.second), R"({"divide":0,"id":999,"percent":false,"raw":7,"value":7})");

    // Stat 8 takes the plain name "Attack", so stat 9 has its key added in brackets; without that
    // one would overwrite the other. Stat 999 is left out here, although stat_entry alone can
    // describe it. The second literal needs its own delimiter because the bracketed name contains
    // the characters that would end a plain raw string.
    auto named = named_stats({ { 8, 10 }, { 9, 20 }, { 999, 1 } }, tables.stats);
    EXPECT_EQ(ky::json::tree_text(named),
        R"({"Attack":{"divide":0,"id":8,"key":"PhysicalAttack","percent":false,"raw":10,"value":10.0},)"
        R"x("Attack (PhysicalAttackBonus)":{"divide":0,"id":9,"key":"PhysicalAttackBonus","percent":false,"raw":20,"value":20.0}})x");

    // The totals are worked out from the output of named_stats, so they go by display names and
    // divided values. Cooldown is 10 less 43 / 10, which is 5.7; with no cooldown known it starts
    // from 0 and gives -4.3. Attack is the middle of its extremes, (300 + 200) / 2 = 250.
    struct Case {
        char const* name;
        StatMap stats;
        std::string expected;
    } const cases[] = {
        { "nothing", {}, "{}" },
        { "a boosted stat with its increase", { { 30, 100 }, { 31, 10 } },
            R"({"Critical Hit":{"percent":false,"value":110.0}})" },
        { "a boosted stat alone", { { 30, 100 } }, R"({"Critical Hit":{"percent":false,"value":100.0}})" },
        { "cooldown less its reduction", { { 40, 10 }, { 41, 43 } }, R"({"Cooldown":{"percent":true,"value":5.7}})" },
        { "only the reduction", { { 41, 43 } }, R"({"Cooldown":{"percent":true,"value":-4.3}})" },
        { "attack from its extremes", { { 50, 300 }, { 51, 200 } }, R"({"Attack":{"percent":false,"value":250.0}})" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ky::json::tree_text(calculated_stats(named_stats(c.stats, tables.stats))), c.expected);
    }
    // Built by hand to get a value with endless decimals, which the total cuts to six.
    auto third = nlohmann::json { { "Cooldown", { { "value", 1.0 / 3.0 } } } };
    EXPECT_EQ(ky::json::tree_text(calculated_stats(third)["Cooldown"]["value"]), "0.333333");
}

TEST(CharacterExport, genus_lays_out_insights_types_and_presets)
{
    Tables const tables;
    // Fields are slot, grade, stat, value and locked. Neither grade 9 nor stat 999 is known, so
    // this line shows the fallbacks: grade "None", a null stat key and an undivided value.
    Line const locked { 0, 9, 999, 12, true };
    Line const boost { 2, 3, 26, 215, false };
    Genus genus;
    genus.preset = 2;
    // The active preset is 2. Genus 3 has it, with lines given in the order slot 2, slot 0 and
    // nothing in slot 1; genus 4 has only preset 5; genus 9 is an id without a name.
    genus.insights = {
        Insight { 3, 10, 100, { Preset { 1, 1, {} }, Preset { 2, 3, { boost, locked } } } },
        Insight { 4, 20, 200, { Preset { 5, 1, { Line { 0, 1, 1, 4, false } } } } },
        Insight { 9, 1, 1, {} },
    };
    Sheet sheet = bare_sheet();
    sheet.genus = genus;
    auto document = export_json(sheet, NOW, tables.view(), SEOUL)["genus"];
    std::string const locked_row
        = R"({"divide":0,"empty":false,"grade":"None","gradeId":9,"locked":true,"percent":false,"raw":12,"slot":0,"stat":"Stat 999","statId":999,"statKey":null,"value":12})";
    std::string const boost_row
        = R"({"divide":2,"empty":false,"grade":"Legend","gradeId":3,"locked":false,"percent":true,"raw":215,"slot":2,"stat":"Physical Damage Boost","statId":26,"statKey":"AmplifyPhysicDamage","value":2.15})";
    // An insight shows just the lines of the active preset, sorted by slot. The unused slot 1 is
    // not mentioned here, unlike in the types below.
    EXPECT_EQ(ky::json::tree_text(document["insights"][0]), R"({"exp":100,"genus":"Fera","genusId":3,"level":10,"lines":[)" + locked_row + "," + boost_row + "]}");
    EXPECT_EQ(ky::json::tree_text(document["insights"][1]["lines"]), "[]") << "no preset with the active id";
    EXPECT_EQ(document["insights"][2]["genus"], "?");
    EXPECT_EQ(document["preset"], 2);
    // The types are a fixed list of five, whatever the sheet holds, and begin at id 2. Index 1 is
    // therefore genus 3 and index 2 genus 4, while the unknown genus 9 appears only among the
    // insights.
    ASSERT_EQ(document["types"].size(), 5u);
    EXPECT_EQ(ky::json::tree_text(document["types"][0]), R"({"genus":"Cogni","genusId":2,"present":false})");
    // Here all three slots of the preset are laid out, with an empty marker where no line names
    // the slot, so a reader can draw the row without filling gaps.
    EXPECT_EQ(ky::json::tree_text(document["types"][1]["presets"][1]),
        R"({"active":true,"id":2,"slotCount":3,"slots":[)" + locked_row + R"(,{"empty":true,"slot":1},)" + boost_row + "]}");
    EXPECT_EQ(document["types"][1]["presets"][0]["active"], false);
    EXPECT_EQ(document["types"][2]["present"], true);
    EXPECT_EQ(document["types"][2]["presets"][0]["active"], false) << "every preset listed, none active";
    for (int i : { 3, 4 })
        EXPECT_EQ(document["types"][i]["present"], false);
}

// What a reader outside the program does: base64url, gunzip, JSON.
std::string gunzip_outside(std::vector<std::uint8_t> const& bytes)
{
    z_stream stream {};
    // Window bits of 15 plus 16 make zlib accept only a gzip wrapper, so a bare deflate or zlib
    // stream would fail.
    inflateInit2(&stream, 15 + 16);
    // One MiB has to hold the whole text, since inflate is called just once. A longer text would
    // not reach the end of the stream and the check below would fail.
    std::string out(1 << 20, '\0');
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    // Cuts off the zero bytes that inflate did not fill.
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

std::vector<std::uint8_t> base64url_outside(std::string_view text)
{
    // The order of the letters gives their values. The last two are - and _, where plain base64
    // has + and /.
    constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::vector<std::uint8_t> bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        auto index = ALPHABET.find(c);
        EXPECT_NE(index, std::string_view::npos) << c;
        // Older bits are never cleared: they move out at the top of the unsigned number, and the
        // cast to a byte below drops what remains above the lowest eight.
        bits = (bits << 6) | static_cast<std::uint32_t>(index);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    // Fewer than eight bits may be left over, and they are dropped. Two closing letters carry 12
    // bits, one byte and 4 spare bits; three carry 18, two bytes and 2 spare bits.
    return bytes;
}

TEST(ShareCode, decodes_outside_the_program_to_the_export)
{
    Tables const tables;
    // A longer name can change the compressed length, and with it how many letters the last base64
    // group has.
    for (std::size_t extra = 0; extra < 3; ++extra) {
        Sheet sheet = bare_sheet();
        sheet.name += std::string(extra, 'x');
        sheet.stats = { { 1, 5000 }, { 26, 215 } };
        std::string const code = share_code(sheet, NOW, tables.view(), SEOUL);
        // These thirteen letters are 78 bits, nearly all of the ten-byte gzip header compared
        // below. The final _ already shows the URL alphabet, since plain base64 would have a slash
        // there.
        ASSERT_TRUE(code.starts_with("KYRDANE_CHAR_V1:H4sIAAAAAAAC_")) << code;
        EXPECT_EQ(code.find_first_of("=+/"), std::string::npos);
        auto bytes = base64url_outside(std::string_view(code).substr(SHARE_CODE_PREFIX.size()));
        // A gzip file has at least a ten-byte header and an eight-byte trailer. Stopping here also
        // keeps the range in the next check inside the vector.
        ASSERT_GE(bytes.size(), 18u);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 10),
            (std::vector<std::uint8_t> { 0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xFF }));
        std::string const text = gunzip_outside(bytes);
        // Both sides use the same NOW; another time would change copiedAt and the texts would
        // differ.
        EXPECT_EQ(text, ky::json::tree_text(export_json(sheet, NOW, tables.view(), SEOUL)));
        EXPECT_NE(text.find(R"("value":5000.0)"), std::string::npos);
        EXPECT_EQ(share_code_text(code), text);
    }
    // A code needs both its prefix and letters of the alphabet. The first text fails on @, the
    // second has no prefix. Either gives no text at all.
    EXPECT_FALSE(share_code_text("KYRDANE_CHAR_V1:@@"));
    EXPECT_FALSE(share_code_text("H4sIAAAAAAAC_"));
}

TEST(SheetJson, adds_key_class_name_and_code)
{
    Tables const tables;
    Sheet sheet = bare_sheet();
    sheet.name = "Ayla ";
    // Class names are looked up exactly: a small first letter or a trailing space finds nothing.
    // The class itself is passed on as it stands, found or not.
    struct Case {
        std::optional<std::string> character_class;
        nlohmann::json class_name;
    } const cases[] = {
        { "Elementalist", "정령성" },
        { "Gladiator", "검성" },
        { "elementalist", nullptr },
        { "Elementalist ", nullptr },
        { std::nullopt, nullptr },
    };
    for (Case const& c : cases) {
        sheet.character_class = c.character_class;
        auto object = sheet_json(sheet, NOW, tables.view(), SEOUL);
        EXPECT_EQ(object["className"], c.class_name);
        EXPECT_EQ(object["class"], c.character_class ? nlohmann::json(*c.character_class) : nlohmann::json(nullptr));
    }
    // The last case left the sheet without a class, and the list of names below shows that class
    // and className are still present then.
    auto object = sheet_json(sheet, NOW, tables.view(), SEOUL);
    // The key is built from the trimmed name, while the name member keeps its space.
    EXPECT_EQ(object["key"], "2014:Ayla");
    EXPECT_EQ(object["name"], "Ayla ");
    // Skills and specialities stay out of the object itself; the share code is what carries the
    // skills.
    EXPECT_FALSE(object.contains("skills") || object.contains("skillsAt") || object.contains("specialities"));
    EXPECT_EQ(object["code"], share_code(sheet, NOW, tables.view(), SEOUL));
    std::vector<std::string> names;
    // The JSON object iterates by name, so this list is sorted and any added or lost member breaks
    // the comparison.
    for (auto const& [name, value] : object.items())
        names.push_back(name);
    EXPECT_EQ(names,
        (std::vector<std::string> { "class", "className", "code", "combatPower", "gearScore", "genus", "genusAt", "key", "level", "name", "seenAt",
            "serverId", "stats", "statsAt" }));

    // Each sheet in a list carries a code of its own, and all are stamped with the time given to
    // the one call.
    std::vector<Sheet> const three { bare_sheet(1001), bare_sheet(1002), bare_sheet(2014) };
    auto list = sheets_json(three, NOW, tables.view(), SEOUL);
    ASSERT_EQ(list.size(), 3u);
    for (auto const& each : list) {
        auto text = share_code_text(each["code"].get<std::string>());
        ASSERT_TRUE(text);
        EXPECT_NE(text->find(R"("copiedAt":"2026-03-01T18:05:09Z")"), std::string::npos);
    }
}

}
}
