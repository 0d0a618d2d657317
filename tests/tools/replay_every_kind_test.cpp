// One capture that holds a message of every kind the day and week counters, the
// inventory, the character tables, the world tables and the loot logs decode,
// through the replay tool: what the store keeps, what it logs and what each
// kind-table row counted.

#include "replay.h"
#include "support/child_process.h"
#include "support/every_kind_capture.h"
#include "support/log_capture.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ky::replay {
namespace {

class ReplayEveryKind : public ::testing::Test {
protected:
    // Written once for the test program.
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<test::TempDir>();
        std::string error;
        ASSERT_TRUE(test::write_every_kind_capture(capture(), &error)) << error;
    }

    static void TearDownTestSuite() { s_dir.reset(); }

    static std::filesystem::path capture() { return *s_dir / "every_kind.pcap"; }

private:
    static inline std::unique_ptr<test::TempDir> s_dir;
};

// The rows whose messages the capture holds, each by its name; a name that
// several rows share (one per opcode) is checked on each of its rows, but for
// the six-byte prefix forms below.
constexpr std::string_view DECODED_ROWS[] = {
    "content counts",
    "content board",
    "membership",
    "daily duty given up",
    "daily duty taken",
    "daily duty board",
    "craft count",
    "shop limit",
    "craft counts",
    "shop limits",
    "Kinah at login",
    "Kinah",
    "Abyss Points",
    "Abyss Points with kill counts",
    "combat power",
    "gear score",
    "skill levels",
    "specialities",
    "genus",
    "actor row",
    "recent entry",
    "Abyss siege",
    "flight power",
    "life values",
    "black market",
    "loot roll",
    "inventory bag",
    "inventory changes",
    "item totals",
    "gathering",
    "loot drops",
    "reward cards",
    "supply boards",
};

// A row behind the six-byte length prefix of the table messages: it shares its
// name with the row of the plain opcode and looks at no opcode itself. Streams
// never frame such a prefix (frame lengths end within five bytes), so a capture
// cannot reach it.
bool behind_long_prefix(std::span<const capture::KindRow> rows, capture::KindRow const& row)
{
    return row.opcodes.empty() && std::any_of(rows.begin(), rows.end(), [&](capture::KindRow const& other) { return other.name == row.name && !other.opcodes.empty(); });
}

// The flight-power and life-value rows both read every 00 8D message: each
// refuses the other's form, and nothing else.
std::vector<std::string> allowed_rejections(std::string_view name)
{
    if (name == "flight power")
        return { "stat_out_of_range" };
    if (name == "life values")
        return { "not_the_life_form" };
    return {};
}

TEST_F(ReplayEveryKind, every_row_of_the_capture_decodes_and_refuses_nothing_else)
{
    auto result = run_pcap(capture());
    ASSERT_TRUE(result) << result.error().message();
    std::span<const capture::KindRow> const rows = result->kinds->rows();
    for (std::string_view name : DECODED_ROWS) {
        SCOPED_TRACE(name);
        std::size_t checked = 0;
        for (capture::KindRow const& row : rows) {
            if (row.name != name || behind_long_prefix(rows, row))
                continue;
            checked += 1;
            EXPECT_GE(row.counters.decoded, 1u) << "row " << checked;
            for (auto const& [rejection, count] : row.counters.rejected) {
                auto const allowed = allowed_rejections(name);
                EXPECT_NE(std::find(allowed.begin(), allowed.end(), rejection), allowed.end()) << "row " << checked << ": " << rejection << "=" << count;
            }
        }
        EXPECT_GE(checked, 1u);
    }
}

// The store's INFO lines for what the capture said, each a whole line, in the
// order the messages came.
TEST_F(ReplayEveryKind, the_store_logs_each_new_figure_in_order)
{
    using C = test::EveryKindCapture;
    test::LogCapture log;
    auto result = run_pcap(capture());
    ASSERT_TRUE(result) << result.error().message();

    std::vector<std::string> const expected = {
        "Odyle energy: 120 basic, 40 charged",
        "self record: local player 'Alda' -> entity 12345",
        "Combat power 54321 (+4321)",
        "Content time 701: " + std::to_string(C::START_MS + 3'600'000),
        "Content time 702: " + std::to_string(C::START_MS + 7'200'000),
        "Content time 702: " + std::to_string(C::START_MS - 600'000) + " added",
        "Membership ends: " + std::to_string(C::START_MS + 30 * 86'400'000LL) + " (unix ms; 0 none)",
        "Daily Duty: 1 of 2 offers taken (2=2)",
        "Daily Duty: offer 1 taken (quest 5001, number 8)",
        "Daily Duty: offer 2 given up",
        "Craft count 301: 4",
        "Craft count 302: 1",
        "Craft count 301: 5",
        "Shop limit 11: 1 bought (resets " + std::to_string(C::NEXT_DAY_MS) + ")",
        "Shop limit 12: 2 bought (resets 1760000000000)",
        "Shop limit 11: 3 bought (resets " + std::to_string(C::NEXT_DAY_MS) + ")",
        "Genus: 1 insights, preset 1",
        "Items: 2 stacks in the bag and warehouse, 1 in the Server Storage",
        "Reward cards: 1 read",
    };
    std::vector<std::string> const infos = log.messages(logging::Level::Info);
    auto next = infos.begin();
    for (std::string const& line : expected) {
        next = std::find(next, infos.end(), line);
        ASSERT_NE(next, infos.end()) << "missing or out of order: " << line << "\n"
                                     << ::testing::PrintToString(infos);
        ++next;
    }
}

// The whole road from the capture file to the printed documents, against the
// texts checked in under tests/tools/expected/.
TEST_F(ReplayEveryKind, the_program_prints_the_checked_in_documents)
{
    struct Case {
        char const* option;
        char const* expected;
    } const cases[] = {
        { "--state", "every_kind.state.json" },
        { "--events", "every_kind.events.json" },
        { "--counters", "every_kind.counters.txt" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.option);
        auto const expected = test::read_file(std::filesystem::path(KY_SOURCE_DIR) / "tests/tools/expected" / c.expected);
        ASSERT_FALSE(expected.empty());
        test::CommandResult printed = test::run_command({ KY_REPLAY_PROGRAM, c.option, capture().string() });
        EXPECT_EQ(printed.exit_code, 0);
        EXPECT_EQ(printed.output, expected);
    }
}

// The sheet of the capture's local character: its self record, genus, skill
// levels and specialities, with a share code that tools outside the program
// read back (base64url, gzip, JSON) to the export.
TEST_F(ReplayEveryKind, the_program_prints_the_sheet_and_its_share_code)
{
    test::CommandOptions in_utc;
    in_utc.environment = std::map<std::string, std::string> { { "TZ", "UTC" }, { "PATH", "/usr/bin:/bin" } };
    test::CommandResult printed = test::run_command({ KY_REPLAY_PROGRAM, "--sheets", capture().string() }, in_utc);
    ASSERT_EQ(printed.exit_code, 0);
    EXPECT_EQ(printed.output, test::read_file(std::filesystem::path(KY_SOURCE_DIR) / "tests/tools/expected/every_kind.sheets.json"));

    auto sheets = nlohmann::json::parse(printed.output, nullptr, false);
    ASSERT_TRUE(sheets.is_array() && sheets.size() == 1u) << printed.output;
    std::string const code = sheets[0]["code"].get<std::string>();
    ASSERT_TRUE(code.starts_with("KYRDANE_CHAR_V1:H4sIAAAAAAAC_")) << code;
    test::TempDir folder;
    test::write_file(folder / "code.txt", code.substr(std::string_view("KYRDANE_CHAR_V1:").size()));
    std::string const outside = "b=$(tr -- '-_' '+/' < '" + (folder / "code.txt").string() + "'); "
        + "while [ $(( ${#b} % 4 )) -ne 0 ]; do b=\"$b=\"; done; "
        + "printf %s \"$b\" | base64 -d > '" + (folder / "code.gz").string() + "' && gzip -t '" + (folder / "code.gz").string()
        + "' && gzip -dc '" + (folder / "code.gz").string() + "'";
    test::CommandResult decoded = test::run_command({ "sh", "-c", outside }, { .environment = std::nullopt, .with_errors = true });
    ASSERT_EQ(decoded.exit_code, 0) << decoded.output;
    auto document = nlohmann::json::parse(decoded.output, nullptr, false);
    ASSERT_TRUE(document.is_object()) << decoded.output;
    EXPECT_EQ(document["format"], "kyrdane-character");
    EXPECT_EQ(document["character"]["name"], sheets[0]["name"]);
    EXPECT_EQ(document["genus"]["preset"], sheets[0]["genus"]["preset"]);
}

}
}
