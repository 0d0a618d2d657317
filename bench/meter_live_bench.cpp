// ky_meter_live_bench: runs the meter program as a user does (unprivileged with the
// capture right, the game's window open on a desktop of its own, reading a network
// device of its own namespace) and prints four figures:
//
//   1. hit-to-screen latency at update periods of 100 ms and 200 ms: hits replayed
//      every 50 ms for 20 s, each found in the first "dps-update" whose total holds
//      it and the frame the page drew after it; where the time goes: from the
//      packet's arrival to the update's arrival in the page (capture, store, the
//      wait for the loop's tick, the snapshot and its sending) and from there to
//      the drawn frame;
//   2. the CPU time of the meter and its web processes while idle, as % of one core,
//      and the wake-ups of their threads;
//   3. the memory of the meter and its web processes after a long raid replayed at
//      top speed (or --multiplier X times its pace), and the packets it lost: those
//      the watcher reported, and each device's drops as debug_status tells them;
//      then again once quiet (65 s after the raid, past the history round that
//      hands the heap back), each process's split into anonymous and file-backed;
//      while the raid plays, each process's anonymous memory every --sample-seconds
//      (30 by default), so that a slow climb over an evening's pace shows as a
//      slope: at the game's own pace (--multiplier 1) the web process after the
//      raid holds no more than 30 MB over what it held after its first 10 minutes;
//   4. the orderly quit after that raid (SIGTERM): how long the meter takes to end,
//      and that the fight and its evidence slice were saved.
//
//   ky_meter_live_bench --raid FILE.pcap [--idle-seconds N] [--multiplier X] [--sample-seconds N] [--only idle]
//
// With --only idle it prints the idle figure alone.
// Needs root (for the network namespace); the meter itself runs as "nobody".

#include "capture/pcap/packet_parser.h"
#include "process_memory.h"
#include "support/child_process.h"
#include "support/live_harness.h"
#include "support/meter_process.h"
#include "support/synthetic_fight.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <pcap/pcap.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ky::bench::megabytes;
using ky::bench::process_name;
using ky::bench::process_tree;
using ky::bench::read_text;
using ky::bench::status_kb;
using F = ky::test::SyntheticFight;

constexpr std::int64_t HIT_INTERVAL_MS = 50;
constexpr int HIT_COUNT = 400; // 20 s
constexpr int SLACK_MS = 50; // what the latency goal allows beyond one period
constexpr double IDLE_GOAL_PERCENT = 0.5;
// After the long raid: the meter, its growth over the raid, each web process.
constexpr double MEMORY_GOAL_MB = 160.0;
constexpr double GROWTH_GOAL_MB = 25.0;
constexpr double WEB_GOAL_MB = 200.0;
// At the game's pace the web process's memory after the raid stays within this
// of its value after the raid's first ten minutes: the slope is flat.
constexpr double WEB_SLOPE_GOAL_MB = 30.0;
constexpr auto WEB_SLOPE_FROM = 600s;
// The quit after a long raid ends within this, whatever the fight's size.
constexpr double QUIT_GOAL_S = 10.0;
// The device watcher reports lost packets once a round (15 s); the memory figure
// waits for the round after the replay and a little more.
constexpr auto REPORT_WAIT = 20s;
constexpr auto SETTLE_LIMIT = 300s;
// The meter hands its free heap back at the first history round (every 30 s)
// that finds the store as the one before it did: at most two rounds after the
// last hit.
constexpr auto QUIET_WAIT = 65s;
// The raid's marker run and boss spawn: its first 4 s.
constexpr std::int64_t RAID_OPENING_MS = 4'000;

struct Options {
    std::filesystem::path raid;
    int idle_seconds { 60 };
    int sample_seconds { 30 };
    std::string multiplier; // empty: top speed
    bool idle_only { false }; // --only idle: the idle figure alone
};

std::optional<Options> parse_options(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view const name = argv[i];
        std::string_view const value = argv[i + 1];
        if (name == "--raid") {
            options.raid = value;
        } else if (name == "--idle-seconds") {
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.idle_seconds);
            if (error != std::errc() || end != value.data() + value.size() || options.idle_seconds < 1)
                return std::nullopt;
        } else if (name == "--sample-seconds") {
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.sample_seconds);
            if (error != std::errc() || end != value.data() + value.size() || options.sample_seconds < 1)
                return std::nullopt;
        } else if (name == "--multiplier") {
            double speed = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), speed);
            if (error != std::errc() || end != value.data() + value.size() || speed <= 0)
                return std::nullopt;
            options.multiplier = value;
        } else if (name == "--only" && value == "idle") {
            options.idle_only = true;
        } else {
            return std::nullopt;
        }
    }
    if (argc % 2 == 0 || options.raid.empty())
        return std::nullopt;
    return options;
}

std::int64_t wall_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// utime + stime of one process or thread (its stat file), in clock ticks.
long cpu_ticks(std::filesystem::path const& stat_file)
{
    auto const stat = read_text(stat_file);
    auto const close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string word;
    // Fields 3 to 13, then utime (14) and stime (15).
    for (int i = 3; i <= 13; ++i)
        fields >> word;
    long user = 0;
    long system = 0;
    fields >> user >> system;
    return user + system;
}

long cpu_ticks(pid_t pid) { return cpu_ticks(fmt::format("/proc/{}/stat", pid)); }

std::map<pid_t, long> tree_ticks(pid_t root)
{
    std::map<pid_t, long> ticks;
    for (pid_t pid : process_tree(root))
        ticks[pid] = cpu_ticks(pid);
    return ticks;
}

// A thread's name and how often it has been put to sleep and woken again so far
// (voluntary and involuntary switches), keyed by its process and thread ids.
struct ThreadWakes {
    std::string name;
    long switches { 0 };
    long ticks { 0 };
};

std::map<std::pair<pid_t, pid_t>, ThreadWakes> tree_thread_wakes(pid_t root)
{
    std::map<std::pair<pid_t, pid_t>, ThreadWakes> threads;
    for (pid_t pid : process_tree(root)) {
        std::error_code error;
        for (auto const& entry : std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), error)) {
            pid_t const tid = static_cast<pid_t>(std::strtol(entry.path().filename().c_str(), nullptr, 10));
            ThreadWakes wakes;
            auto name = read_text(entry.path() / "comm");
            wakes.name = tid == pid ? std::string("main") : name.substr(0, name.find('\n'));
            wakes.ticks = cpu_ticks(entry.path() / "stat");
            std::istringstream lines(read_text(entry.path() / "status"));
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                    wakes.switches += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
            }
            threads[{ pid, tid }] = wakes;
        }
    }
    return threads;
}

// Where each process's resident memory is: its own (anonymous: heap, stacks, the
// libraries' relocated data) and file-backed (mostly shared code), in MB.
std::string resident_parts(pid_t root)
{
    std::string parts;
    for (pid_t pid : process_tree(root)) {
        parts += fmt::format("{}{} {:.1f} MB (anonymous {:.1f}, file-backed {:.1f}, shared memory {:.1f})", parts.empty() ? "" : "; ", process_name(pid),
            megabytes(status_kb(pid, "VmRSS")), megabytes(status_kb(pid, "RssAnon")), megabytes(status_kb(pid, "RssFile")), megabytes(status_kb(pid, "RssShmem")));
    }
    return parts;
}

// The largest web process's VmRSS in MB.
double largest_web_process(pid_t root)
{
    double web = 0;
    for (pid_t pid : process_tree(root)) {
        if (pid != root && process_name(pid) == "WebKitWebProcess")
            web = std::max(web, megabytes(status_kb(pid, "VmRSS")));
    }
    return web;
}

char const* verdict(bool met) { return met ? "pass" : "FAIL"; }

// What every meter start shares: the namespace, the desktop, the game's window and
// a working folder with a game data folder.
class Bench {
public:
    bool prepare()
    {
        if (!m_namespace.entered() || !ky::test::create_veth_pair()) {
            std::fputs("cannot set up the network namespace and its veth pair\n", stderr);
            return false;
        }
        m_desktop = ky::test::start_desktop();
        if (!m_desktop) {
            std::fputs("Xvfb did not start\n", stderr);
            return false;
        }
        m_window = ky::test::ChildProcess::start(KY_FAKE_GAME_WINDOW, { "AION2 - Test Server" }, std::string("C:\\Program Files\\AION2\\Bin64\\aion2.exe"));
        if (!m_window) {
            std::fputs("the stand-in game window did not start\n", stderr);
            return false;
        }
        auto const data = m_work / "src" / "data";
        std::filesystem::create_directories(data / "i18n" / "npcs");
        ky::test::write_file(data / "dot_skill_ids.json", fmt::format("[{}]", F::DOT_SKILL));
        ky::test::write_file(data / "i18n" / "npcs" / "en.json", fmt::format(R"({{"{}": {{"name": "Test Boss", "isBoss": true}}}})", F::BOSS));
        ky::test::hand_over(m_work.path());
        return true;
    }

    // A meter with a fresh home and the update period, capturing, its page loaded,
    // showing all targets (the boss view needs the spawns decoded).
    std::optional<ky::test::MeterProcess> start_meter(ky::test::TempDir const& home, int period_ms)
    {
        auto const app_folder = home / "share" / "com.solvey.dpsmeter";
        std::filesystem::create_directories(app_folder);
        // All targets from the start: the page sets its starting mode itself once
        // loaded, which would undo a mode set from outside before that.
        ky::test::write_file(app_folder / "settings.json",
            fmt::format(R"({{"dpsMeter.updateRateMs": "{}", "dpsMeter.defaultMeterMode": "allTargets"}})", period_ms));
        ky::test::MeterOptions options;
        options.home = home.path();
        options.working_folder = m_work.path();
        // KYRDANE_LOG=debug shows the meter's own account of a run that went wrong.
        if (char const* level = std::getenv("KYRDANE_LOG"))
            options.environment["KYRDANE_LOG"] = level;
        auto meter = ky::test::MeterProcess::start(std::move(options));
        if (!meter) {
            std::fputs("the meter did not start\n", stderr);
            return std::nullopt;
        }
        if (!meter->wait_for_output("Capture active on veth1", 15000) || !meter->wait_for_page("main")) {
            std::fprintf(stderr, "the meter did not capture or show its page:\n%s\n", meter->output().c_str());
            return std::nullopt;
        }
        return meter;
    }

    ky::test::TempDir const& work() const { return m_work; }

private:
    ky::test::OwnNetworkNamespace m_namespace;
    std::optional<ky::test::Desktop> m_desktop;
    std::optional<ky::test::ChildProcess> m_window;
    ky::test::TempDir m_work;
};

// What tcpreplay says of its run: "Actual: N packets (B bytes) sent in S seconds".
std::optional<std::pair<long, double>> replay_summary(std::string const& output)
{
    static std::regex const actual(R"(Actual: (\d+) packets \(\d+ bytes\) sent in ([0-9.]+) seconds)");
    std::smatch found;
    if (!std::regex_search(output, found, actual))
        return std::nullopt;
    return std::pair { std::strtol(found[1].str().c_str(), nullptr, 10), std::strtod(found[2].str().c_str(), nullptr) };
}

std::optional<double> replay_seconds(std::string const& output)
{
    auto summary = replay_summary(output);
    if (!summary || summary->second <= 0)
        return std::nullopt;
    return summary->second;
}

double percentile(std::vector<double> const& sorted, double fraction)
{
    // Nearest rank.
    auto const rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

// The TCP payload of one captured frame, read as the meter reads it; 0 for anything else.
std::size_t tcp_payload(u_char const* data, std::size_t captured, int link_type)
{
    auto const packet = ky::capture::parse_packet(std::span<const std::uint8_t>(data, captured), link_type, "");
    return packet ? packet->payload.size() : 0;
}

// The wall times of the TCP segments with payload that leave `device`, as the
// kernel stamps them: a hit's latency runs from when its packet was on the wire,
// not from when tcpreplay was started (its start-up alone takes tens of ms).
class SendTimes {
public:
    explicit SendTimes(char const* device)
    {
        char error[PCAP_ERRBUF_SIZE] = {};
        m_handle = pcap_create(device, error);
        if (!m_handle)
            return;
        bool const ready = pcap_set_snaplen(m_handle, 128) == 0 && pcap_set_immediate_mode(m_handle, 1) == 0 && pcap_set_timeout(m_handle, 50) == 0
            && pcap_activate(m_handle) >= 0 && pcap_setdirection(m_handle, PCAP_D_OUT) == 0;
        if (!ready) {
            pcap_close(m_handle);
            m_handle = nullptr;
            return;
        }
        m_link_type = pcap_datalink(m_handle);
        m_thread = std::thread([this] { read(); });
    }

    ~SendTimes() { stop(); }
    SendTimes(SendTimes const&) = delete;
    SendTimes& operator=(SendTimes const&) = delete;

    // Reads what the device still holds, then stops; Unix ms of each segment in
    // the order sent (empty when the device could not be watched).
    std::vector<double> stop()
    {
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_handle) {
            pcap_close(m_handle);
            m_handle = nullptr;
        }
        return m_times;
    }

private:
    void read()
    {
        pcap_pkthdr* header = nullptr;
        u_char const* data = nullptr;
        for (;;) {
            int const status = pcap_next_ex(m_handle, &header, &data);
            if (status == 1) {
                if (tcp_payload(data, header->caplen, m_link_type) > 0)
                    m_times.push_back(static_cast<double>(header->ts.tv_sec) * 1000.0 + static_cast<double>(header->ts.tv_usec) / 1000.0);
            } else if (status < 0 || m_stopping) {
                return; // an error, or nothing left once asked to stop
            }
        }
    }

    pcap_t* m_handle { nullptr };
    int m_link_type { 0 };
    std::atomic<bool> m_stopping { false };
    std::vector<double> m_times; // the reading thread's until it is joined
    std::thread m_thread;
};

// 1. Each hit's latency: from its packet's send on the link (SendTimes) to the
// first update whose total holds it; the old reading, from tcpreplay's start plus
// the packet's offset in the file, is printed beside it.
bool measure_latency(Bench& bench, int period_ms)
{
    auto const stream = bench.work() / "stream.pcap";
    std::string error;
    if (!ky::test::write_hit_stream(stream, HIT_INTERVAL_MS, HIT_COUNT, &error)) {
        std::fprintf(stderr, "cannot write the hit stream: %s\n", error.c_str());
        return false;
    }
    ky::test::TempDir home;
    auto meter = bench.start_meter(home, period_ms);
    if (!meter)
        return false;
    auto installed = meter->evaluate("main",
        "window.__updates = [];"
        "await kyShell.listen('dps-update', (e) => {"
        "  const map = (e.payload && e.payload.map) || {};"
        "  let total = 0;"
        "  for (const id of Object.keys(map)) total += Number(map[id] && map[id].amount) || 0;"
        "  const entry = [Date.now(), total, 0];"
        "  window.__updates.push(entry);"
        "  requestAnimationFrame(() => { entry[2] = Date.now(); });"
        "});"
        "return true;");
    if (!installed) {
        std::fprintf(stderr, "cannot listen in the page: %s\n", installed.error().message().c_str());
        return false;
    }

    auto const started = wall_ms();
    SendTimes watch("veth0");
    auto const replayed = ky::test::run_command({ "tcpreplay", "-i", "veth0", stream.string() });
    auto const send_times = watch.stop();
    if (replayed.exit_code != 0) {
        std::fprintf(stderr, "tcpreplay failed (%d)\n", replayed.exit_code);
        return false;
    }
    // tcpreplay keeps the file's pace but falls a little behind it, packet by
    // packet (about 1 ms in 20 packets here); its own measure of the whole replay
    // stretches the offsets alike.
    auto const span_ms = static_cast<double>(F::HIT_STREAM_FIRST_HIT_MS + (HIT_COUNT - 1) * HIT_INTERVAL_MS);
    double const pace = replay_seconds(replayed.output).value_or(span_ms / 1000.0) * 1000.0 / span_ms;
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * period_ms + 500));
    auto updates = meter->evaluate("main", "return window.__updates;");
    meter->terminate();
    if (!updates || !updates->is_array()) {
        std::fputs("cannot read the page's updates\n", stderr);
        return false;
    }

    struct Seen {
        double arrival { 0 }; // Unix ms
        double total { 0 };
        double drawn { 0 }; // the frame after it, Unix ms; 0 when none came
    };
    std::vector<Seen> seen;
    for (auto const& update : *updates) {
        if (update.is_array() && update.size() == 3 && update[0].is_number() && update[1].is_number() && update[2].is_number())
            seen.push_back({ update[0].get<double>(), update[1].get<double>(), update[2].get<double>() });
    }
    std::vector<double> latencies; // arrival of the packet to the drawn frame
    std::vector<double> from_start; // the same from the file's offset after tcpreplay's start
    std::vector<double> to_update; // arrival of the packet to the update in the page
    std::vector<double> to_frame; // the update to the drawn frame
    bool const stamped = send_times.size() >= static_cast<std::size_t>(HIT_COUNT);
    double total = 0;
    for (int i = 0; i < HIT_COUNT; ++i) {
        total += F::HIT_STREAM_FIRST_AMOUNT + static_cast<double>(i);
        // The hits are the stream's last segments; without their send times, the
        // file's offsets from tcpreplay's start at its pace (later than they were sent).
        double const scheduled = static_cast<double>(started) + pace * static_cast<double>(F::HIT_STREAM_FIRST_HIT_MS + i * HIT_INTERVAL_MS);
        double const sent = stamped ? send_times[send_times.size() - HIT_COUNT + static_cast<std::size_t>(i)] : scheduled;
        auto shown = std::find_if(seen.begin(), seen.end(), [&](auto const& update) { return update.total >= total - 0.5; });
        if (shown == seen.end())
            continue;
        double const drawn = shown->drawn > 0 ? shown->drawn : shown->arrival;
        latencies.push_back(drawn - sent);
        from_start.push_back(drawn - scheduled);
        to_update.push_back(shown->arrival - sent);
        to_frame.push_back(drawn - shown->arrival);
    }
    std::sort(latencies.begin(), latencies.end());
    std::sort(from_start.begin(), from_start.end());
    std::sort(to_update.begin(), to_update.end());
    std::sort(to_frame.begin(), to_frame.end());
    auto const goal = period_ms + SLACK_MS;
    if (latencies.empty()) {
        std::printf("latency at %d ms: no hit reached the page (%zu updates); goal p95 <= %d ms: FAIL\n", period_ms, seen.size(), goal);
        std::fprintf(stderr, "the meter's output:\n%s\n", meter->output().c_str());
        return true;
    }
    double const p95 = percentile(latencies, 0.95);
    std::printf("latency at %d ms: p50 %.0f ms, p95 %.0f ms, max %.0f ms (%zu of %d hits shown; from %s); goal p95 <= %d ms: %s\n", period_ms,
        percentile(latencies, 0.5), p95, latencies.back(), latencies.size(), HIT_COUNT,
        stamped ? "each packet's send time on veth0" : "tcpreplay's start, its send times unread", goal,
        verdict(p95 <= goal && latencies.size() == static_cast<std::size_t>(HIT_COUNT)));
    // A hit waits on average half a period for the loop's tick; the rest is capture, store, snapshot and sending.
    std::printf("  where it goes at %d ms: packet to \"dps-update\" in the page p50 %.0f ms, p95 %.0f ms (of which the tick's wait is up to %d ms); "
                "update to drawn frame p50 %.0f ms, p95 %.0f ms\n",
        period_ms, percentile(to_update, 0.5), percentile(to_update, 0.95), period_ms, percentile(to_frame, 0.5), percentile(to_frame, 0.95));
    // The older reading, from the file's offsets after tcpreplay's start, also counts its start-up.
    if (stamped)
        std::printf("  from tcpreplay's start instead: p50 %.0f ms, p95 %.0f ms\n", percentile(from_start, 0.5), percentile(from_start, 0.95));
    return true;
}

// 2. The CPU time the meter and its descendants use with the window open and no traffic.
void measure_idle(ky::test::MeterProcess const& meter, int seconds)
{
    // Let start-up's work end first.
    std::this_thread::sleep_for(5s);
    auto const before = tree_ticks(meter.pid());
    auto const wakes_before = tree_thread_wakes(meter.pid());
    auto const start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    auto const after = tree_ticks(meter.pid());
    auto const wakes_after = tree_thread_wakes(meter.pid());
    double const elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double const tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    auto percent = [&](long ticks) { return 100.0 * static_cast<double>(ticks) / tick / elapsed; };
    long total = 0;
    std::string parts;
    for (auto const& [pid, ticks] : after) {
        auto const earlier = before.find(pid);
        long const used = ticks - (earlier == before.end() ? 0 : earlier->second);
        total += used;
        parts += fmt::format("{}{} {:.2f} %", parts.empty() ? "" : ", ", process_name(pid), percent(used));
    }
    std::printf("idle CPU over %d s: %.2f %% of one core (%s); goal <= %.1f %%: %s\n", seconds, percent(total), parts.c_str(),
        IDLE_GOAL_PERCENT, verdict(percent(total) <= IDLE_GOAL_PERCENT));

    // Where the wake-ups are: each thread that woke at least once in 5 s, busiest
    // first, with its thread id (capture threads keep the program's name) and CPU.
    std::vector<std::pair<double, std::string>> woken;
    double all = 0;
    for (auto const& [ids, wakes] : wakes_after) {
        auto const earlier = wakes_before.find(ids);
        bool const known = earlier != wakes_before.end();
        double const per_second = static_cast<double>(wakes.switches - (known ? earlier->second.switches : 0)) / elapsed;
        all += per_second;
        if (per_second >= 0.2)
            woken.emplace_back(per_second,
                fmt::format("{} {} ({}; {:.2f} %)", process_name(ids.first), wakes.name, ids.second, percent(wakes.ticks - (known ? earlier->second.ticks : 0))));
    }
    std::sort(woken.begin(), woken.end(), [](auto const& a, auto const& b) { return a.first > b.first; });
    std::string listed;
    for (auto const& [per_second, name] : woken)
        listed += fmt::format("{}{} {:.1f}", listed.empty() ? "" : ", ", name, per_second);
    std::printf("  idle wake-ups: %.1f a second in all; by thread: %s\n", all, listed.c_str());
}

// The packets the meter reported lost, from its WARN lines.
long lost_packets(std::string const& output)
{
    static std::regex const line(R"((\d+) packets lost in the last \d+ s)");
    long lost = 0;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it)
        lost += std::strtol((*it)[1].str().c_str(), nullptr, 10);
    return lost;
}

// Each packet's capture time and TCP payload, for what the packet ring keeps of the raid.
struct PayloadAt {
    std::int64_t at_us { 0 };
    std::size_t bytes { 0 };
};

// The payload the meter's packet ring may hold once the raid has played: the packets within
// its age limit of the last one, on the replay's clock (the recorded times divided by the
// multiplier; at top speed all of them), and at most its byte budget.
double ring_payload_mb(std::vector<PayloadAt> const& packets, std::string const& multiplier)
{
    constexpr std::int64_t RING_AGE_MS = 3'975'000;
    constexpr double RING_BUDGET = 100'663'296.0;
    if (packets.empty())
        return 0;
    double const pace = multiplier.empty() ? 0.0 : std::strtod(multiplier.c_str(), nullptr);
    double const window_us = pace > 0 ? static_cast<double>(RING_AGE_MS) * 1000.0 * pace : std::numeric_limits<double>::infinity();
    double held = 0;
    for (auto const& packet : packets) {
        if (static_cast<double>(packets.back().at_us - packet.at_us) <= window_us)
            held += static_cast<double>(packet.bytes);
    }
    return std::min(held, RING_BUDGET) / (1024.0 * 1024.0);
}

// Splits a capture file at `opening_ms` after its first packet. The meter locks
// onto the game's stream by a run of markers as they come, so the raid's opening
// goes at its recorded pace and only the body at speed. Notes each packet's payload in `payloads`.
bool split_opening(std::filesystem::path const& file, std::int64_t opening_ms, std::filesystem::path const& opening, std::filesystem::path const& body,
    std::vector<PayloadAt>& payloads)
{
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* input = pcap_open_offline(file.c_str(), error);
    if (!input) {
        std::fprintf(stderr, "cannot read %s: %s\n", file.c_str(), error);
        return false;
    }
    pcap_dumper_t* head = pcap_dump_open(input, opening.c_str());
    pcap_dumper_t* tail = head ? pcap_dump_open(input, body.c_str()) : nullptr;
    bool const opened = head && tail;
    std::optional<std::int64_t> first_us;
    int const link_type = pcap_datalink(input);
    pcap_pkthdr* header = nullptr;
    u_char const* data = nullptr;
    while (opened && pcap_next_ex(input, &header, &data) == 1) {
        std::int64_t const at_us = static_cast<std::int64_t>(header->ts.tv_sec) * 1'000'000 + header->ts.tv_usec;
        if (!first_us)
            first_us = at_us;
        pcap_dump(reinterpret_cast<u_char*>(at_us - *first_us < opening_ms * 1000 ? head : tail), header, data);
        if (std::size_t const bytes = tcp_payload(data, header->caplen, link_type); bytes > 0)
            payloads.push_back({ at_us, bytes });
    }
    if (head)
        pcap_dump_close(head);
    if (tail)
        pcap_dump_close(tail);
    pcap_close(input);
    if (!opened)
        std::fputs("cannot write the raid's parts\n", stderr);
    return opened;
}

// 3. The memory after the raid: replayed at top speed (or the multiplier), then
// read once the meter has gone quiet and the lost-packet round has passed.
bool measure_memory(ky::test::MeterProcess const& meter, Options const& options)
{
    ky::test::TempDir parts;
    std::vector<PayloadAt> payloads;
    if (!split_opening(options.raid, RAID_OPENING_MS, parts / "opening.pcap", parts / "body.pcap", payloads))
        return false;
    double const ring_mb = ring_payload_mb(payloads, options.multiplier);
    std::vector<std::string> command { "tcpreplay", "-i", "veth0" };
    if (options.multiplier.empty())
        command.push_back("--topspeed");
    else
        command.insert(command.end(), { "--multiplier", options.multiplier });
    command.push_back((parts / "body.pcap").string());
    long const rss_before = status_kb(meter.pid(), "VmRSS");
    if (ky::test::run_command({ "tcpreplay", "-q", "-i", "veth0", (parts / "opening.pcap").string() }).exit_code != 0) {
        std::fputs("tcpreplay failed on the raid's opening\n", stderr);
        return false;
    }
    ky::bench::AnonSampler sampler(meter.pid(), "meter", std::chrono::seconds(options.sample_seconds));
    auto const replayed = ky::test::run_command(command);
    auto const replay_end = std::chrono::steady_clock::now();
    ky::bench::print_web_rise(sampler.stop(), WEB_SLOPE_FROM, WEB_SLOPE_GOAL_MB, "the raid");
    if (replayed.exit_code != 0) {
        std::fprintf(stderr, "tcpreplay failed (%d): %s\n", replayed.exit_code, replayed.output.c_str());
        return false;
    }
    auto const summary = replay_summary(replayed.output);
    std::string const replay_text = summary ? fmt::format("{} packets sent in {:.2f} s", summary->first, summary->second) : std::string("tcpreplay's summary unread");

    // Settled: under 10 % of a core for three seconds running (idle, it uses a
    // few per cent), or after SETTLE_LIMIT at most.
    double const tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    int quiet = 0;
    auto last = cpu_ticks(meter.pid());
    while ((quiet < 3 || std::chrono::steady_clock::now() - replay_end < REPORT_WAIT) && std::chrono::steady_clock::now() - replay_end < SETTLE_LIMIT) {
        std::this_thread::sleep_for(1s);
        auto const now = cpu_ticks(meter.pid());
        quiet = (static_cast<double>(now - last) / tick) < 0.10 ? quiet + 1 : 0;
        last = now;
    }
    bool const settled = quiet >= 3;
    // What the meter holds of the raid, so that the figure is known to follow it.
    std::string shown = "its rows unread";
    auto snapshot = meter.evaluate("main",
        "const s = await kyShell.invoke('get_dps_snapshot', {}); const map = (s && s.map) || {};"
        "return [Object.keys(map).length, Object.values(map).reduce((t, r) => t + (Number(r && r.amount) || 0), 0)];");
    if (snapshot && snapshot->is_array() && snapshot->size() == 2 && (*snapshot)[0].is_number() && (*snapshot)[1].is_number())
        shown = fmt::format("{} rows, {:.0f} damage", (*snapshot)[0].get<long>(), (*snapshot)[1].get<double>());
    // Each device's drops as the meter counts them: the capture library's and the packet channel's.
    std::string drops = "drops unread";
    std::uint64_t dropped = 0;
    auto status = meter.evaluate("main", "const s = await kyShell.invoke('debug_status', {}); return (s && s.captureDrops) || null;");
    if (status && status->is_array()) {
        drops.clear();
        for (auto const& device : *status) {
            if (!device.is_object())
                continue;
            auto const library = device.value("library", std::uint64_t { 0 });
            auto const channel = device.value("channel", std::uint64_t { 0 });
            dropped += library + channel;
            drops += fmt::format("{}{}: {} by the library, {} by the channel", drops.empty() ? "" : "; ", device.value("device", std::string("?")), library, channel);
        }
        if (drops.empty())
            drops = "no device";
    }
    long const rss = status_kb(meter.pid(), "VmRSS");
    long const peak = status_kb(meter.pid(), "VmHWM");
    std::string others;
    double web = 0;
    for (pid_t pid : process_tree(meter.pid())) {
        if (pid == meter.pid())
            continue;
        auto const name = process_name(pid);
        double const size = megabytes(status_kb(pid, "VmRSS"));
        others += fmt::format(", {} VmRSS {:.1f} MB", name, size);
        if (name == "WebKitWebProcess")
            web = std::max(web, size);
    }
    double const growth = megabytes(rss) - megabytes(rss_before);
    long const lost = lost_packets(meter.output());
    std::printf("memory after the raid (%s, %s; the meter shows %s%s): meter VmRSS %.1f MB (%.1f MB before), VmHWM %.1f MB%s; "
                "goals: meter <= %.0f MB: %s, growth <= %.0f MB: %s, web process <= %.0f MB: %s\n",
        options.raid.filename().c_str(), replay_text.c_str(), shown.c_str(), settled ? "" : "; still busy after 300 s", megabytes(rss), megabytes(rss_before),
        megabytes(peak), others.c_str(), MEMORY_GOAL_MB, verdict(megabytes(rss) <= MEMORY_GOAL_MB), GROWTH_GOAL_MB, verdict(growth <= GROWTH_GOAL_MB), WEB_GOAL_MB,
        verdict(web <= WEB_GOAL_MB));
    std::printf("  where it is: %s\n", resident_parts(meter.pid()).c_str());
    // Once quiet: the history round has handed the heap back.
    std::this_thread::sleep_until(replay_end + QUIET_WAIT);
    double const quiet_rss = megabytes(status_kb(meter.pid(), "VmRSS"));
    double const quiet_web = largest_web_process(meter.pid());
    std::printf("memory %.0f s after the raid, quiet: meter VmRSS %.1f MB (growth %.1f MB), web process %.1f MB; goals: meter <= %.0f MB: %s, growth <= %.0f MB: %s, "
                "web process <= %.0f MB: %s\n  where it is: %s\n",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - replay_end).count(), quiet_rss, quiet_rss - megabytes(rss_before), quiet_web,
        MEMORY_GOAL_MB, verdict(quiet_rss <= MEMORY_GOAL_MB), GROWTH_GOAL_MB, verdict(quiet_rss - megabytes(rss_before) <= GROWTH_GOAL_MB), WEB_GOAL_MB,
        verdict(quiet_web <= WEB_GOAL_MB), resident_parts(meter.pid()).c_str());
    // The packet ring keeps the recent stream's payload for evidence slices by design (its
    // age and byte limits); at a fast pace a whole raid falls within its age limit.
    std::printf("  of the growth, the packet ring's payload: %.1f MB (the raid's payload within its 66 min 15 s and 96 MiB); the growth without it: %.1f MB\n",
        ring_mb, quiet_rss - megabytes(rss_before) - ring_mb);
    // At top speed the meter may lose what this machine cannot keep up with, as long as it says what; at the
    // game's own pace times 100 it loses nothing.
    if (options.multiplier.empty())
        std::printf("packets lost at top speed: %ld (drops per device: %s)\n", lost, drops.c_str());
    else
        std::printf("packets lost at %s times the pace: %ld (drops per device: %s); goal 0: %s\n", options.multiplier.c_str(), lost, drops.c_str(), verdict(lost == 0 && dropped == 0));
    return true;
}

// The orderly quit right after the raid: SIGTERM, and the time until the meter has
// ended, with the fights and evidence slices it left in its folder.
void measure_quit(ky::test::MeterProcess& meter)
{
    auto const folder = meter.app_folder();
    auto count = [](std::filesystem::path const& dir, std::string_view suffix) {
        std::size_t found = 0;
        std::error_code error;
        for (auto const& entry : std::filesystem::directory_iterator(dir, error)) {
            if (entry.path().filename().string().ends_with(suffix))
                ++found;
        }
        return found;
    };
    auto const asked = std::chrono::steady_clock::now();
    auto const code = meter.terminate();
    double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    std::size_t const fights = count(folder / "history", ".json");
    std::size_t const slices = count(folder / "slices", ".kyes.gz");
    bool const met = code == 0 && seconds <= QUIT_GOAL_S && fights > 0 && slices > 0;
    std::printf("quit after the raid: ended in %.1f s with %s; %zu fights and %zu evidence slices saved; goal: exit 0 within %.0f s, the fight and its slice saved: %s\n",
        seconds, code ? fmt::format("exit code {}", *code).c_str() : "no exit code (killed or still running)", fights, slices, QUIT_GOAL_S, verdict(met));
}

int usage()
{
    std::fputs("usage: ky_meter_live_bench --raid FILE.pcap [--idle-seconds N] [--multiplier X] [--sample-seconds N] [--only idle]\n", stderr);
    return 2;
}

}

int main(int argc, char** argv)
{
    auto options = parse_options(argc, argv);
    if (!options)
        return usage();
    if (::geteuid() != 0) {
        std::fputs("ky_meter_live_bench needs root: it runs the meter in a network namespace of its own\n", stderr);
        return 2;
    }
    if (!ky::test::program_exists("tcpreplay") || !ky::test::program_exists("Xvfb") || !ky::test::program_exists("openbox")) {
        std::fputs("ky_meter_live_bench needs tcpreplay, Xvfb and openbox (scripts/install-deps.sh)\n", stderr);
        return 2;
    }
    Bench bench;
    if (!bench.prepare())
        return 1;
    for (int period : { 100, 200 }) {
        if (!options->idle_only && !measure_latency(bench, period))
            return 1;
    }
    ky::test::TempDir home;
    auto meter = bench.start_meter(home, 100);
    if (!meter)
        return 1;
    measure_idle(*meter, options->idle_seconds);
    if (!options->idle_only && !measure_memory(*meter, *options))
        return 1;
    if (options->idle_only) {
        meter->terminate();
        return 0;
    }
    measure_quit(*meter);
    return 0;
}
