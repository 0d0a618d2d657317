// The synthetic fight through the replay tool's pipeline: the figures the built
// decoders produce, decided on the capture's own clock.

#include "replay.h"
#include "support/log_capture.h"
#include "support/synthetic_fight.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ky::replay {
namespace {

using F = test::SyntheticFight;

// What the fight books: every hit that reached the capture, the damage-over-time
// tick and the heal; the hit in the lost segment never counts.
Figures expected_figures()
{
    Figures figures;
    figures.hits = 13;
    figures.target_totals = { { F::BOSS, 4'320 }, { F::ADD_A, 650 }, { F::ADD_B, 740 } };
    figures.attackers[F::BOSS] = { { F::GLADIATOR, 2'250 }, { F::RANGER, 1'500 }, { F::CLERIC, 510 }, { F::SUMMON, 60 } };
    figures.attackers[F::ADD_A] = { { F::GLADIATOR, 400 }, { F::RANGER, 250 } };
    figures.attackers[F::ADD_B] = { { F::GLADIATOR, 500 }, { F::RANGER, 150 }, { F::CLERIC, 90 } };
    figures.heals = { { F::CLERIC, 120 } };
    return figures;
}

ReplayOptions fight_options()
{
    ReplayOptions options;
    options.dot_ids = { F::DOT_SKILL };
    return options;
}

TEST(Replay, the_synthetic_fight_fills_the_store)
{
    test::TempDir dir;
    auto const path = dir / "fight.pcap";
    ASSERT_TRUE(test::write_synthetic_fight(path));
    test::LogCapture log;

    auto result = run_pcap(path, fight_options());
    ASSERT_TRUE(result) << result.error().message();

    EXPECT_EQ(figures(*result->store), expected_figures()) << summary(*result);
    EXPECT_EQ(result->locked_port, F::SERVER_PORT);
    EXPECT_EQ(result->gaps, 1u);
    EXPECT_EQ(result->ping_ms, 40u);
    auto const warnings = log.messages(logger::Level::Warn);
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                  "26 bytes from port 7777 never reached the capture (on replay): reading on from the next whole packet"),
        1);
}

TEST(Replay, a_capture_that_starts_mid_stream_resynchronises)
{
    test::TempDir dir;
    auto const path = dir / "fight.pcap";
    ASSERT_TRUE(test::write_synthetic_fight(path, nullptr, test::FightStart::MidMessage));

    auto result = run_pcap(path, fight_options());
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(figures(*result->store), expected_figures()) << summary(*result);
}

TEST(Replay, the_same_capture_decides_the_same_every_time)
{
    test::TempDir dir;
    auto const path = dir / "fight.pcap";
    ASSERT_TRUE(test::write_synthetic_fight(path));
    auto first = run_pcap(path, fight_options());
    auto second = run_pcap(path, fight_options());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(summary(*first), summary(*second));
}

TEST(Replay, a_missing_file_is_an_error)
{
    auto result = run_pcap("/nonexistent/fight.pcap");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("Cannot read /nonexistent/fight.pcap"), std::string::npos);
}

}
}
