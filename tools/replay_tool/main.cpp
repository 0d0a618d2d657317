// ky-replay: runs a pcap file through the capture pipeline into a combat store
// and prints a short summary, or, with --snapshot, --details, --buffs or
// --context, the meter's reply as the page would receive it, or, with --identity, who is who,
// or, with --events, the event logs the plugins read, or, with --state, what the
// store holds beside the fights; --counters adds
// the kind table's counters after the summary; --data reads a game data folder
// first; --resets prints what the reset listener saw at each call; the
// training options set up the attempts before the first packet; --history saves
// the capture's boss fights into a history folder as a quitting meter would;
// --packet-log writes the raw packet log of the capture into a folder; --ranks
// reads ranking pool files that rank the snapshot's and saved fights' players;
// --plugins runs plugin folders' decoders and prints what they queued. A
// developer tool for tests and benchmarks.

#include "base/hash_map.h"
#include "base/parse_integer.h"
#include "combat/views/dps_calculator.h"
#include "replay.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::uint64_t REPLAY_HASH_SEED = 0x6b79'7265'706c'6179;

int usage()
{
    std::fputs("usage: replay [--data DIR] [--ledger PATH] [--history DIR] [--packet-log DIR] [--ranks DIR]\n"
               "              [--train-limit MS] [--train-auto-reset MS]\n"
               "              [--snapshot MODE | --details TARGET_ID | --buffs TARGET_ID | --context | --identity |\n"
               "              --events | --state | --sheets | --resets | --counters | --plugins DIR] <capture.pcap>\n"
               "  --data DIR          read the game data folder DIR as start-up does (damage-over-time\n"
               "                      codes, skill and NPC texts)\n"
               "  --ledger PATH       (beside any output) use PATH as the meter's entry_ledger.json:\n"
               "                      read it back before the first packet (aged against that\n"
               "                      packet's time) and, after the last one, run one pass of the\n"
               "                      entry-ledger loop, which writes or removes it\n"
               "  --history DIR       (beside any output) treat DIR as the meter's application-data\n"
               "                      folder: after the last packet save the boss and training\n"
               "                      fights as a quitting meter does (those a reset took first,\n"
               "                      then the ones still held) into DIR/history, each fight but a\n"
               "                      training one with its evidence slice and share record in\n"
               "                      DIR/slices, then list the history once, which writes\n"
               "                      history-index.json and personal_bests.json\n"
               "  --packet-log DIR    (beside any output) write the raw packet log into DIR as the\n"
               "                      meter does with packet logging on: DIR/packets_*.txt, one line\n"
               "                      per in-order packet that reaches the stream decoding, stamped\n"
               "                      with its capture time\n"
               "  --ranks DIR         (with --snapshot or --history) read the ranking pool files\n"
               "                      (ranks-v1*.json, ranks-v2*.json) of DIR as the meter reads\n"
               "                      them from its application-data folder: the rows and saved\n"
               "                      fights of a killed boss carry their parses\n"
               "  --snapshot MODE     print the get_dps_snapshot reply after the last packet\n"
               "                      (MODE: bossTargets, mostDamage, mostRecent, lastHitByMe,\n"
               "                      allTargets, trainTargets)\n"
               "  --details TARGET_ID print the get_skill_details reply for that target\n"
               "  --buffs TARGET_ID   print the get_fight_buffs reply for that target (its buff\n"
               "                      lanes and stagger windows; null without a record of it)\n"
               "  --context           print the get_details_context reply: every target with the\n"
               "                      damage per actor, and the actors' summaries\n"
               "  --identity          print who is who after the last packet as one JSON object:\n"
               "                      the local player (entity, name, server, class, level, gear\n"
               "                      score, combat power) and every named entity with its server\n"
               "                      and class\n"
               "  --events            print the event logs after the last packet as one JSON object:\n"
               "                      \"loot\", \"kda\", \"deathRecaps\", \"lootRolls\" and \"blackMarket\"\n"
               "                      (every entry held, oldest first) and \"matchup\" (the server\n"
               "                      pairing, or null)\n"
               "  --state             print what the store holds beside the fights after the last\n"
               "                      packet as one JSON object: \"inventory\", \"progress\" (the day\n"
               "                      and week figures), \"flightPower\", \"genus\", \"skills\",\n"
               "                      \"actorRows\", \"abyssSiege\" and \"supplyBoards\" (each null\n"
               "                      while the game has not said it)\n"
               "  --sheets            print the character sheets after one tick at the last packet's\n"
               "                      time on an empty sheet store, as the JSON array plugins get\n"
               "                      (with each sheet's key, Korean class name and share code)\n"
               "  --counters          after the summary, print what each row of the kind table\n"
               "                      saw, decoded and rejected (by name), and the unknown kinds\n"
               "  --resets            print every call of the reset listener (a zone change or a\n"
               "                      party clearing handing the fight over) as one JSON array of\n"
               "                      {\"at\", \"targets\": {\"<id>\": total}}, read inside the call\n"
               "  --plugins DIR       load each plugin folder inside DIR (name order) as the meter\n"
               "                      loads installed plugins, run their decoders on every game\n"
               "                      message and print each event they queued as one JSON line\n"
               "                      {\"at\", \"data\", \"event\", \"hold\", \"plugin\"}; a folder that\n"
               "                      does not load is reported on stderr\n"
               "  --train-limit MS    the training attempt's time limit, set before the first packet\n"
               "  --train-auto-reset MS  the pause that restarts a training attempt, likewise\n"
               "                      (with --snapshot trainTargets the training mode is on from\n"
               "                      the first packet)\n",
        stderr);
    return 2;
}

// A duration in ms for a training option; negative values turn the rule off as
// the settings do.
std::optional<std::int64_t> duration_ms(std::string_view text) { return ky::parse_integer<std::int64_t>(text); }

std::optional<std::uint32_t> target_id(std::string_view text) { return ky::parse_integer<std::uint32_t>(text); }

// Ends the program once everything it prints is out. The store of a long capture
// holds millions of small allocations; handing them back one at a time took a
// good part of a summary's run, and the system takes the whole process at once.
[[noreturn]] void exit_after_output(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

bool is_mode_name(std::string_view text)
{
    using ky::combat::TargetMode;
    for (TargetMode mode : { TargetMode::BossTargets, TargetMode::MostDamage, TargetMode::MostRecent, TargetMode::LastHitByMe,
             TargetMode::AllTargets, TargetMode::TrainTargets }) {
        if (ky::combat::target_mode_name(mode) == text)
            return true;
    }
    return false;
}

}

// The one reply printed instead of the summary.
enum class Output { Snapshot,
    Details,
    Buffs,
    Context,
    Identity,
    Events,
    State,
    Sheets,
    Resets,
    Plugins };

int main(int argc, char** argv)
{
    std::optional<Output> output;
    std::string mode;
    std::uint32_t target = 0;
    std::optional<std::string> path;
    bool counters = false;
    ky::replay::ReplayOptions options;
    // One reply at a time, and none beside the counters.
    auto choose = [&](Output chosen) {
        if (output || counters)
            return false;
        output = chosen;
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help")
            return usage();
        if (arg == "--data") {
            if (i + 1 >= argc || options.data_folder)
                return usage();
            options.data_folder = std::filesystem::path(argv[++i]);
            continue;
        }
        // The entry ledger's file, beside any output.
        if (arg == "--ledger") {
            if (i + 1 >= argc || options.ledger_file)
                return usage();
            options.ledger_file = std::filesystem::path(argv[++i]);
            continue;
        }
        // The history folder, beside any output.
        if (arg == "--history") {
            if (i + 1 >= argc || options.history_folder)
                return usage();
            options.history_folder = std::filesystem::path(argv[++i]);
            continue;
        }
        // The ranking pools' folder, for the snapshot and the saved fights.
        if (arg == "--ranks") {
            if (i + 1 >= argc || options.ranks_folder)
                return usage();
            options.ranks_folder = std::filesystem::path(argv[++i]);
            continue;
        }
        // The packet log's folder, beside any output.
        if (arg == "--packet-log") {
            if (i + 1 >= argc || options.packet_log_folder)
                return usage();
            options.packet_log_folder = std::filesystem::path(argv[++i]);
            continue;
        }
        // Plugin folders whose decoders' events are printed.
        if (arg == "--plugins") {
            if (i + 1 >= argc || !choose(Output::Plugins))
                return usage();
            options.plugins_folder = std::filesystem::path(argv[++i]);
            continue;
        }
        if (arg == "--counters") {
            if (output || counters)
                return usage();
            counters = true;
            continue;
        }
        if (arg == "--identity" || arg == "--events" || arg == "--state" || arg == "--sheets" || arg == "--context" || arg == "--resets") {
            Output const chosen = arg == "--identity" ? Output::Identity
                : arg == "--events"                   ? Output::Events
                : arg == "--state"                    ? Output::State
                : arg == "--sheets"                   ? Output::Sheets
                : arg == "--context"                  ? Output::Context
                                                      : Output::Resets;
            if (!choose(chosen))
                return usage();
            options.watch_resets = chosen == Output::Resets;
            continue;
        }
        if (arg == "--snapshot" || arg == "--details" || arg == "--buffs") {
            Output const chosen = arg == "--snapshot" ? Output::Snapshot : arg == "--details" ? Output::Details
                                                                                              : Output::Buffs;
            if (i + 1 >= argc || !choose(chosen))
                return usage();
            std::string_view value = argv[++i];
            if (chosen == Output::Snapshot) {
                if (!is_mode_name(value)) {
                    std::fprintf(stderr, "Unknown target mode: %.*s\n", static_cast<int>(value.size()), value.data());
                    return usage();
                }
                mode = std::string(value);
            } else {
                std::optional<std::uint32_t> id = target_id(value);
                if (!id) {
                    std::fprintf(stderr, "Not a target id: %.*s\n", static_cast<int>(value.size()), value.data());
                    return usage();
                }
                target = *id;
            }
            continue;
        }
        if (arg == "--train-limit" || arg == "--train-auto-reset") {
            auto& setting = arg == "--train-limit" ? options.train_time_limit_ms : options.train_auto_reset_ms;
            if (i + 1 >= argc || setting)
                return usage();
            std::string_view value = argv[++i];
            setting = duration_ms(value);
            if (!setting) {
                std::fprintf(stderr, "Not a duration in ms: %.*s\n", static_cast<int>(value.size()), value.data());
                return usage();
            }
            continue;
        }
        if (path || arg.starts_with("--"))
            return usage();
        path = std::string(arg);
    }
    if (!path)
        return usage();
    // Attempts are measured while the capture plays, as in a meter that shows
    // training targets all along.
    if (output == Output::Snapshot && mode == ky::combat::target_mode_name(ky::combat::TargetMode::TrainTargets))
        options.train_mode = true;

    // Replies list rows in hash order: the same file must print the same bytes on every run.
    ky::use_repeatable_hash_seeds(REPLAY_HASH_SEED);
    auto result = ky::replay::run_pcap(*path, options);
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().message().c_str());
        return 1;
    }
    if (!output) {
        std::fputs(ky::replay::summary(*result).c_str(), stdout);
        if (counters)
            std::fputs(ky::replay::counters(*result).c_str(), stdout);
        exit_after_output(0);
    }
    std::string reply;
    switch (*output) {
    case Output::Snapshot:
        reply = ky::replay::snapshot_reply(*result, mode);
        break;
    case Output::Details:
        reply = ky::replay::details_reply(*result, target);
        break;
    case Output::Buffs:
        reply = ky::replay::buffs_reply(*result, target);
        break;
    case Output::Context:
        reply = ky::replay::context_reply(*result);
        break;
    case Output::Identity:
        reply = ky::replay::identity_reply(*result);
        break;
    case Output::Events:
        reply = ky::replay::events_reply(*result);
        break;
    case Output::State:
        reply = ky::replay::state_reply(*result);
        break;
    case Output::Sheets:
        reply = ky::replay::sheets_reply(*result);
        break;
    case Output::Resets:
        reply = ky::replay::resets_reply(*result);
        break;
    case Output::Plugins:
        for (auto const& failure : result->plugin_failures)
            std::fprintf(stderr, "%s\n", failure.c_str());
        std::fputs(ky::replay::plugin_events_reply(*result).c_str(), stdout);
        exit_after_output(0);
    }
    std::puts(reply.c_str());
    exit_after_output(0);
}
