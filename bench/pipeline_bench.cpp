// The capture dispatcher's road for a locked stream: reordering, the accumulator,
// the stream processor (frames, bundles, second pass) and the hit decoder into the
// store, per packet as live capture hands them over.
#include "base/clock.h"
#include "capture/capture_dispatcher.h"
#include "capture/messages/hit_decoder.h"
#include "capture/messages/message_dispatcher.h"
#include "capture/messages/message_hook.h"
#include "capture/packet_ring.h"
#include "plugins/decoders/decoder_hook.h"
#include "support/hit_messages.h"
#include "support/identity_records.h"
#include "support/wire.h"
#include "json/json.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using ky::test::Bytes;

Bytes wire_hit(std::uint32_t attacker, std::uint32_t target, std::uint32_t amount)
{
    ky::test::HitRecord record;
    record.attacker = attacker;
    record.target = target;
    record.amount = amount;
    return ky::test::on_the_wire(ky::test::hit_message({ record }));
}

// Packets of about 1,400 bytes: hits of eight players on four targets, every
// fourth packet one bundle of hits.
std::vector<Bytes> const& payloads()
{
    static std::vector<Bytes> const built = [] {
        std::vector<Bytes> out;
        std::uint32_t n = 0;
        for (int p = 0; p < 256; ++p) {
            Bytes payload;
            if (p % 4 == 3) {
                Bytes inner;
                while (inner.size() < 3'000) {
                    Bytes const hit = wire_hit(1001 + n % 8, 7001 + n % 4, 100 + n % 900);
                    inner.insert(inner.end(), hit.begin(), hit.end());
                    ++n;
                }
                payload = ky::test::bundle(inner);
            } else {
                while (payload.size() < 1'400) {
                    Bytes const hit = wire_hit(1001 + n % 8, 7001 + n % 4, 100 + n % 900);
                    payload.insert(payload.end(), hit.begin(), hit.end());
                    ++n;
                }
            }
            out.push_back(std::move(payload));
        }
        return out;
    }();
    return built;
}

enum class Ring : std::uint8_t {
    Off,
    Recording,
};

// Packets through a locked stream into a fresh store, the same packets each round;
// with the ring, every chunk is also recorded there as live capture does.
void run_locked_stream(benchmark::State& state, std::vector<Bytes> const& packets, Ring ring = Ring::Off)
{
    auto store = std::make_shared<ky::combat::DataStorage>();
    auto dispatcher_state = ky::capture::new_state(store, std::make_shared<ky::i18n::SkillNames>(), nullptr,
        std::make_shared<ky::capture::CombatPortDetector>(), std::make_shared<ky::combat::PingTracker>());
    dispatcher_state.find_window_title = [] { return std::optional<std::string>("AION2 - Bench"); };
    if (ring == Ring::Recording)
        dispatcher_state.packet_ring = std::make_shared<ky::capture::PacketRing>();
    ky::capture::Dispatcher dispatcher(std::move(dispatcher_state));
    std::uint32_t seq = 1000;
    std::int64_t time_ms = 1'760'000'000'000;
    auto send = [&](Bytes const& payload) {
        ky::capture::CapturedPacket packet;
        packet.payload = payload;
        packet.device = "lo (loopback)";
        packet.time_ms = time_ms++;
        packet.seq = seq;
        seq += static_cast<std::uint32_t>(payload.size());
        packet.src_port = 7777;
        packet.dst_port = 50000;
        ky::ScopedReplayTime replay(static_cast<std::uint64_t>(packet.time_ms));
        dispatcher.handle(std::move(packet));
    };
    for (int i = 0; i < 12; ++i)
        send(ky::test::message(0x3600, Bytes(8, 1)));

    std::size_t bytes = 0;
    for (auto _ : state) {
        for (Bytes const& payload : packets) {
            send(payload);
            bytes += payload.size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(packets.size()));
    // What the names stages found, so a run shows that the records were read.
    state.counters["named"] = static_cast<double>(store->read([](ky::combat::StorageState const& s) { return s.entities.nicknames.size(); }));
    state.counters["linked"] = static_cast<double>(store->read([](ky::combat::StorageState const& s) { return s.entities.owners.size(); }));
}

void locked_stream_into_the_store(benchmark::State& state) { run_locked_stream(state, payloads()); }

BENCHMARK(locked_stream_into_the_store)->Unit(benchmark::kMillisecond);

ky::plugins::CompiledDecoder plugin_decoder(std::string const& declaration)
{
    auto declared = ky::json::read_text<ky::plugins::DecoderSpec>(declaration);
    auto decoder = ky::plugins::compile_decoder(declared.value());
    return decoder.value();
}

// Plugins' decoders installed as the message hook for the life of a run, with
// a count of the messages the hook saw.
class InstalledPlugins {
public:
    explicit InstalledPlugins(std::vector<ky::plugins::PluginDecoders> plugins)
    {
        ky::plugins::DecoderHookSources sources;
        sources.plugins = std::move(plugins);
        sources.turned_off_ids = [] { return std::vector<std::string> {}; };
        sources.local_entity = [] { return std::optional<std::int64_t>(1001); };
        sources.queue = m_queue;
        auto table = std::make_shared<ky::plugins::DecoderTable const>(std::move(sources));
        ky::capture::set_message_hook(std::make_shared<std::function<void(std::span<std::uint8_t const>)> const>(
            [table, messages = m_messages](std::span<std::uint8_t const> message) {
                ++*messages;
                ky::plugins::run_decoders(*table, message);
            }));
    }
    ~InstalledPlugins() { ky::capture::set_message_hook(nullptr); }
    InstalledPlugins(InstalledPlugins const&) = delete;
    InstalledPlugins& operator=(InstalledPlugins const&) = delete;

    ky::plugins::EventQueue& queue() { return *m_queue; }
    // Messages per round of the benchmark.
    double messages(benchmark::State const& state) const { return static_cast<double>(*m_messages) / static_cast<double>(state.iterations()); }

private:
    std::shared_ptr<ky::plugins::EventQueue> m_queue { std::make_shared<ky::plugins::EventQueue>() };
    std::shared_ptr<std::uint64_t> m_messages { std::make_shared<std::uint64_t>(0) }; // the capture thread's alone
};

// Ten plugins of eight decoders each, none on an opcode of the stream: the cost
// the hook adds to every message that no plugin reads.
void locked_stream_into_the_store_with_idle_plugins(benchmark::State& state)
{
    std::vector<ky::plugins::PluginDecoders> plugins;
    for (int p = 0; p < 10; ++p) {
        ky::plugins::PluginDecoders plugin { "idle-" + std::to_string(p), true, {} };
        for (int d = 0; d < 8; ++d) {
            plugin.decoders.push_back(plugin_decoder(fmt::format(
                R"({{"name":"d{}","opcode":"{:02x} 7{}","fields":[{{"name":"id","type":"varint"}},{{"name":"l","type":"list","count":"u8","fields":[{{"name":"v","type":"u32"}}]}}]}})", d, p, d)));
        }
        plugins.push_back(std::move(plugin));
    }
    InstalledPlugins installed(std::move(plugins));
    run_locked_stream(state, payloads());
    state.counters["messages"] = installed.messages(state);
}

BENCHMARK(locked_stream_into_the_store_with_idle_plugins)->Unit(benchmark::kMillisecond);

// The most work one plugin may ask for on this stream: 32 decoders on the hit
// message, each reading sixteen lists of empty entries counted by the payload's
// first sixteen bytes (about 830 entries a message), every result queued.
void locked_stream_into_the_store_with_the_worst_plugin(benchmark::State& state)
{
    std::string lists;
    for (int l = 0; l < 16; ++l)
        lists += fmt::format(R"({}{{"name":"l{:02}","type":"list","count":"u8"}})", l ? "," : "", l);
    ky::plugins::PluginDecoders plugin { "worst", true, {} };
    for (std::size_t d = 0; d < ky::plugins::MAX_DECODERS; ++d)
        plugin.decoders.push_back(plugin_decoder(fmt::format(R"({{"name":"hit-{}","opcode":"04 38","fields":[{}]}})", d, lists)));
    InstalledPlugins installed({ std::move(plugin) });
    run_locked_stream(state, payloads());
    state.counters["messages"] = installed.messages(state);
    state.counters["queued"] = static_cast<double>(installed.queue().size_of("worst"));
}

BENCHMARK(locked_stream_into_the_store_with_the_worst_plugin)->Unit(benchmark::kMillisecond);

void locked_stream_into_the_store_and_the_ring(benchmark::State& state) { run_locked_stream(state, payloads(), Ring::Recording); }

BENCHMARK(locked_stream_into_the_store_and_the_ring)->Unit(benchmark::kMillisecond);

// The records that say who is who, one kind after another.
Bytes identity_message(std::uint32_t n)
{
    switch (n % 5) {
    case 0: {
        ky::test::ProfileTailFields tail;
        tail.server = 1'003;
        tail.level = 50;
        tail.combat_power = 400'000;
        return ky::test::player_spawn_message(2'001 + n % 64, "Player" + std::to_string(n % 64), ky::test::profile_tail(tail));
    }
    case 1: {
        ky::test::SummonSpawnFields spawn;
        spawn.entity = 60'001 + n % 256;
        spawn.name = "Owner" + std::to_string(n % 8); // a summon carries its owner's name
        spawn.npc_code = 999;
        spawn.max_hp = 5'000;
        spawn.parent_owner = 1'001 + n % 8;
        return ky::test::summon_spawn_message(spawn);
    }
    case 2:
        return ky::test::message(0x0177, ky::test::self_record({}));
    case 3:
        return ky::test::message(0x0177,
            ky::test::join({ { 0x00 }, ky::test::varint(3'001 + n % 64), { 0xF0, 0xA3 }, ky::test::name_field("Listed" + std::to_string(n % 64)) }));
    default:
        return ky::test::message(0x0177, ky::test::spawn_list_record(2'001 + n % 64, 1'001 + n % 8, 1'003, "Owner" + std::to_string(n % 8)));
    }
}

// Packets of about 1,400 bytes: hits as above with a spawn, a record or a name
// list after every eighth hit.
std::vector<Bytes> const& identity_payloads()
{
    static std::vector<Bytes> const built = [] {
        std::vector<Bytes> out;
        std::uint32_t n = 0;
        for (int p = 0; p < 256; ++p) {
            Bytes payload;
            while (payload.size() < 1'400) {
                Bytes const hit = wire_hit(1001 + n % 8, 7001 + n % 4, 100 + n % 900);
                payload.insert(payload.end(), hit.begin(), hit.end());
                if (n % 8 == 7) {
                    Bytes const record = identity_message(n / 8);
                    payload.insert(payload.end(), record.begin(), record.end());
                }
                ++n;
            }
            out.push_back(std::move(payload));
        }
        return out;
    }();
    return built;
}

void locked_stream_with_spawns_records_and_names(benchmark::State& state) { run_locked_stream(state, identity_payloads()); }

BENCHMARK(locked_stream_with_spawns_records_and_names)->Unit(benchmark::kMillisecond);

}

namespace {

// A message that is nothing but 04 38 pairs: every pair is a candidate embedded
// record. The scan must stay linear in the message's size.
void embedded_scan_of_a_crowded_message(benchmark::State& state)
{
    auto store = std::make_shared<ky::combat::DataStorage>();
    ky::capture::MessageDispatcher dispatcher(store, std::make_shared<ky::i18n::SkillNames>());
    ky::i18n::SkillNames const names;
    ky::capture::StoreEntities const known(*store, names);
    ky::capture::Context context { 0, dispatcher.state(), known };
    std::vector<std::uint8_t> message { 0xFF, 0x01, 0x11, 0x22 };
    for (std::int64_t i = 0; i < state.range(0) / 2; ++i) {
        message.push_back(0x04);
        message.push_back(0x38);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ky::capture::decode_and_apply_hits(message, context, *store).decoded);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(message.size()));
}
BENCHMARK(embedded_scan_of_a_crowded_message)->Arg(1 << 14)->Arg(1 << 18)->Unit(benchmark::kMillisecond);

}
