#include "replay.h"
#include "combat/store/buffs/buffs_write.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/identity/identity_write.h"
#include "combat/store/profiles/profiles_write.h"
#include "combat/store/servers/servers_write.h"
#include "combat/store/training/training_write.h"

#include "app/app_state.h"
#include "app/fight_saving.h"
#include "base/clock.h"
#include "capture/capture_dispatcher.h"
#include "capture/messages/message_hook.h"
#include "capture/packet_ring.h"
#include "capture/pcap/packet_parser.h"
#include "capture/raw_packet_log.h"
#include "combat/views/dps_calculator.h"
#include "combat/views/meter_replies.h"
#include "data_files/abnormal_stacks.h"
#include "data_files/data_files.h"
#include "history/entry_ledger_file.h"
#include "history/fight_history.h"
#include "i18n/lookup.h"
#include "i18n/npc_table.h"
#include "i18n/skill_names.h"
#include "logging/packet_log.h"
#include "share/fight_evidence.h"

#include <fmt/format.h>
#include <pcap/pcap.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <span>
#include <utility>

namespace ky::replay {

namespace {

constexpr std::size_t READ_BUFFER_SIZE = 1 << 20;

struct PcapCloser {
    void operator()(pcap_t* handle) const { pcap_close(handle); }
};

// Unix ms of a capture record's time; 0 before 1970.
std::int64_t record_time_ms(pcap_pkthdr const& header)
{
    return static_cast<std::int64_t>(ky::unix_ms_from_timespec(header.ts.tv_sec, static_cast<std::int64_t>(header.ts.tv_usec) * 1000));
}

// libpcap reads its file through stdio's few-kilobyte buffer, a system call for every
// handful of packets; a long capture is read through `buffer` in large steps instead
// (the buffer must outlive the handle). A file that cannot be opened goes to
// libpcap's own opening, which words the reason.
pcap_t* open_offline(std::filesystem::path const& path, std::span<char> buffer, char* error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return pcap_open_offline(path.c_str(), error);
    std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    pcap_t* handle = pcap_fopen_offline(file, error);
    if (!handle)
        std::fclose(file); // libpcap owns the file only once it has opened it
    return handle;
}

// The fights each reset took while the capture played, in the order of the
// resets, as a meter's finished-fight queue holds them until they are saved.
// The calculator is the replay's one live calculator; the store's listener
// holds it weakly, so the store (which outlives the replay) keeps no calculator
// alive.
struct TakenFights {
    std::weak_ptr<combat::DpsCalculator> calculator;
    std::vector<app::QueuedFights> batches;
};

// The listener runs on the replay's thread with no store lock held, at the
// packet time of the message that cleared the store; it reads the totals as a
// saving listener would copy the fight, and takes the fights in progress as the
// meter does before its data is cleared. The store owns the listener, so the
// listener may hold the store by reference.
void listen_to_resets(combat::DataStorage& store, std::shared_ptr<std::vector<ResetCall>> calls, std::shared_ptr<TakenFights> taken)
{
    if (!calls && !taken)
        return;
    store.set_reset_listener([&store, calls, taken] {
        if (calls)
            calls->push_back({ static_cast<std::int64_t>(ky::unix_time_ms()), figures(store).target_totals });
        if (taken && store.generation() > 0) {
            if (auto calculator = taken->calculator.lock()) {
                auto fights = calculator->snapshot_boss_fights(true);
                if (!fights.empty())
                    taken->batches.push_back({ std::move(fights), store.snapshot_for_save() });
            }
        }
    });
}

// The orderly quit's save into `folder`, through the meter's own saving: the
// fights the resets took, in order, then those the store still holds (a fight
// still going on included), each batch with the store context taken with it,
// so that every fight but a training one gets its slice from the packet ring;
// then one listing, which writes the index and the personal bests. The caller
// sets the replay time. A fight that cannot be saved is logged and the rest go on.
void save_history(std::filesystem::path const& folder, TakenFights& taken, combat::DpsCalculator& calculator, combat::DataStorage& store)
{
    if (store.generation() > 0) {
        auto fights = calculator.snapshot_boss_fights(true);
        if (!fights.empty())
            taken.batches.push_back({ std::move(fights), store.snapshot_for_save() });
    }
    app::AppState state;
    state.app_data_dir = folder;
    state.history = std::make_shared<history::HistoryStore>(folder);
    state.evidence = share::ring_evidence(capture::PacketRing::shared());
    {
        std::lock_guard lock(state.history_write_lock);
        for (auto& batch : taken.batches)
            app::save_finished_fight(state, std::move(batch.fights), batch.context);
    }
    (void)state.history->list_fights();
}

void apply_training_options(combat::DataStorage& store, ReplayOptions const& options)
{
    if (options.train_time_limit_ms)
        store.training().set_train_time_limit_ms(*options.train_time_limit_ms);
    if (options.train_auto_reset_ms)
        store.training().set_train_auto_reset_ms(*options.train_auto_reset_ms);
    if (options.train_mode)
        store.training().set_train_mode(true);
}

// The program's raw packet log, on while a replay writes into it and off again
// however the replay ends, so that a later replay in the same process starts clean.
class PacketLogSession {
public:
    static Result<std::optional<PacketLogSession>> start(std::optional<std::filesystem::path> const& folder)
    {
        if (!folder)
            return std::optional<PacketLogSession>();
        if (auto started = logging::set_packet_logging(true, *folder); !started) {
            // A log that could not start still reads on; nothing is open to close.
            (void)logging::set_packet_logging(false, *folder);
            return started.error();
        }
        return std::optional<PacketLogSession>(PacketLogSession(*folder));
    }

    PacketLogSession(PacketLogSession&& other) noexcept
        : m_folder(std::exchange(other.m_folder, std::nullopt))
    {
    }
    PacketLogSession& operator=(PacketLogSession&&) = delete;
    ~PacketLogSession()
    {
        // Switching off only closes the file.
        if (m_folder)
            (void)logging::set_packet_logging(false, *m_folder);
    }

private:
    explicit PacketLogSession(std::filesystem::path folder)
        : m_folder(std::move(folder))
    {
    }
    std::optional<std::filesystem::path> m_folder;
};

}

Result<ReplayResult> run_pcap(std::filesystem::path const& path, ReplayOptions const& options)
{
    char error[PCAP_ERRBUF_SIZE] = {};
    auto const read_buffer = std::make_unique_for_overwrite<char[]>(READ_BUFFER_SIZE);
    std::unique_ptr<pcap_t, PcapCloser> handle(open_offline(path, std::span(read_buffer.get(), READ_BUFFER_SIZE), error));
    if (!handle)
        return Error(fmt::format("Cannot read {}: {}", path.string(), error));
    int const link_type = pcap_datalink(handle.get());

    ReplayResult result;
    result.store = std::make_shared<combat::DataStorage>();
    // The detector's clock is the replay time: every stage reads the capture's clock.
    auto detector = std::make_shared<capture::CombatPortDetector>();
    // The performance counter of a recorded game is not this machine's: never valid.
    auto ping = std::make_shared<combat::PingTracker>([] { return combat::PingTracker::ClockReading { 0, static_cast<std::int64_t>(ky::unix_time_ms()) }; });
    result.kinds = std::make_shared<capture::KindTable>(capture::KindTable::standard());
    result.skill_names = std::make_shared<i18n::SkillNames>();
    result.npc_table = std::make_shared<i18n::NpcTable>();
    ky::HashSet<std::uint32_t> dot_ids = options.dot_ids;
    if (options.data_folder) {
        for (std::int32_t code : data_files::read_dot_skill_ids(*options.data_folder))
            dot_ids.insert(static_cast<std::uint32_t>(code));
        i18n::load_game_texts(*result.skill_names, *result.npc_table, options.data_folder, "tr");
        if (auto text = data_files::read_text(options.data_folder, "abnormals.json"))
            result.store->buffs().set_stack_limits(abnormal_stacks::load_table(*text));
    }
    result.rank_pools = std::make_shared<ranks::PoolSlots>();
    if (options.ranks_folder)
        result.rank_pools->load_from_disk(*options.ranks_folder);
    auto resets = options.watch_resets ? std::make_shared<std::vector<ResetCall>>() : nullptr;
    std::shared_ptr<combat::DpsCalculator> calculator;
    std::shared_ptr<TakenFights> taken;
    if (options.history_folder) {
        calculator = std::make_shared<combat::DpsCalculator>(result.store, result.skill_names, result.npc_table, ping, result.rank_pools);
        taken = std::make_shared<TakenFights>();
        taken->calculator = calculator;
    }
    listen_to_resets(*result.store, resets, taken);
    apply_training_options(*result.store, options);
    auto state = capture::new_state(result.store, result.skill_names, result.kinds, detector, ping);
    // A recording holds the game's traffic: the game window counts as open.
    state.find_window_title = [] { return std::optional<std::string>("AION2 (replay)"); };
    state.dot_ids = std::move(dot_ids);
    state.npc_table = result.npc_table;
    // The ring records as in live capture, so fights cut from it see the same bytes.
    state.packet_ring = capture::PacketRing::shared();
    auto const packet_log = KY_TRY(PacketLogSession::start(options.packet_log_folder));
    if (packet_log)
        state.packet_log = std::make_shared<capture::RawPacketLog>();
    capture::Dispatcher dispatcher(std::move(state));

    auto messages = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<plugins::DecoderTable const> decoders;
    std::shared_ptr<plugins::EventQueue> plugin_queue;
    if (options.plugins_folder) {
        plugins::DecoderHookSources sources;
        sources.plugins = load_plugin_decoders(*options.plugins_folder, result.plugin_failures);
        sources.local_entity = [store = result.store] { return store->identity().local_entity(); };
        plugin_queue = options.plugin_queue ? options.plugin_queue : std::make_shared<plugins::EventQueue>();
        sources.queue = plugin_queue;
        decoders = std::make_shared<plugins::DecoderTable const>(std::move(sources));
    }
    capture::set_message_hook(std::make_shared<const std::function<void(std::span<const std::uint8_t>)>>(
        [messages, decoders](std::span<const std::uint8_t> message) {
            messages->fetch_add(1, std::memory_order_relaxed);
            if (decoders)
                plugins::run_decoders(*decoders, message);
        }));

    pcap_pkthdr* header = nullptr;
    u_char const* data = nullptr;
    int status = 0;
    while ((status = pcap_next_ex(handle.get(), &header, &data)) == 1) {
        ++result.frames;
        std::int64_t const time_ms = record_time_ms(*header);
        result.last_packet_ms = time_ms;
        ky::ScopedReplayTime replay_time(static_cast<std::uint64_t>(std::max<std::int64_t>(time_ms, 0)));
        if (result.frames == 1 && options.ledger_file)
            history::load_entry_ledger(*result.store, *options.ledger_file);
        auto packet = capture::parse_packet(std::span<const std::uint8_t>(data, header->caplen), link_type, options.device);
        if (!packet)
            continue;
        packet->time_ms = time_ms;
        ++result.packets;
        dispatcher.handle(std::move(*packet));
        if (options.after_packet)
            options.after_packet(time_ms);
    }
    capture::set_message_hook(nullptr);
    if (plugin_queue && !options.plugin_queue)
        result.plugin_events = plugin_queue->take_all();
    if (status == PCAP_ERROR)
        return Error(fmt::format("Cannot read {}: {}", path.string(), pcap_geterr(handle.get())));
    if (options.ledger_file) {
        ky::ScopedReplayTime replay_time(static_cast<std::uint64_t>(std::max<std::int64_t>(result.last_packet_ms, 0)));
        if (result.frames == 0)
            history::load_entry_ledger(*result.store, *options.ledger_file);
        history::save_entry_ledger(*result.store, *options.ledger_file);
    }
    if (options.history_folder) {
        ky::ScopedReplayTime replay_time(static_cast<std::uint64_t>(std::max<std::int64_t>(result.last_packet_ms, 0)));
        save_history(*options.history_folder, *taken, *calculator, *result.store);
    }

    result.decoded_packets = dispatcher.counts().decoded_packets;
    result.gaps = dispatcher.counts().gaps;
    result.messages = messages->load();
    result.locked_port = detector->locked_port();
    result.ping_ms = ping->latest();
    result.ping_tracker = ping;
    result.matchup = combat::matchup::current();
    if (resets)
        result.resets = *resets;
    return result;
}

namespace {

combat::CalculatorHandles replay_handles(ReplayResult const& result)
{
    auto skill_names = result.skill_names ? result.skill_names : std::make_shared<i18n::SkillNames>();
    auto npc_table = result.npc_table ? result.npc_table : std::make_shared<i18n::NpcTable>();
    return { result.store, skill_names, npc_table, result.ping_tracker, result.rank_pools };
}

}

std::string snapshot_reply(ReplayResult const& result, std::string_view mode)
{
    ky::ScopedReplayTime replay_time(static_cast<std::uint64_t>(std::max<std::int64_t>(result.last_packet_ms, 0)));
    // As the mode command does, the store follows the meter into or out of
    // the training mode.
    result.store->training().set_train_mode(combat::target_mode_from_text(mode) == combat::TargetMode::TrainTargets);
    return combat::dps_snapshot_reply_for_mode(replay_handles(result), mode);
}

std::string details_reply(ReplayResult const& result, combat::EntityId target)
{
    ky::ScopedReplayTime replay_time(static_cast<std::uint64_t>(std::max<std::int64_t>(result.last_packet_ms, 0)));
    return combat::skill_details_reply(replay_handles(result), target, std::nullopt, false);
}

std::string buffs_reply(ReplayResult const& result, combat::EntityId target)
{
    ky::ScopedReplayTime replay_time(static_cast<std::uint64_t>(std::max<std::int64_t>(result.last_packet_ms, 0)));
    return combat::fight_buffs_reply(replay_handles(result), target, {});
}

std::string context_reply(ReplayResult const& result)
{
    ky::ScopedReplayTime replay_time(static_cast<std::uint64_t>(std::max<std::int64_t>(result.last_packet_ms, 0)));
    // No meter ran in the replay: no target is shown.
    return combat::details_context_reply(replay_handles(result), 0);
}

namespace {

std::optional<std::uint16_t> known_server(std::uint16_t server)
{
    return server != 0 ? std::optional<std::uint16_t>(server) : std::nullopt;
}

std::optional<std::uint8_t> known_class(std::uint8_t class_index)
{
    return class_index != combat::NO_CLASS ? std::optional<std::uint8_t>(class_index) : std::nullopt;
}

}

IdentityReport identity(ReplayResult const& result)
{
    ky::ScopedReplayTime replay_time(static_cast<std::uint64_t>(std::max<std::int64_t>(result.last_packet_ms, 0)));
    combat::DataStorage const& store = *result.store;
    IdentityReport report;
    report.local_entity = store.identity().local_entity();
    combat::LocalIdentity const local = store.identity().local_identity();
    report.name = local.name;
    report.server = known_server(local.server);
    report.class_index = known_class(local.class_index);
    report.level = local.level;
    report.gear_score = local.gear_score;
    report.combat_power = local.combat_power;

    std::map<combat::EntityId, IdentityPlayer> players;
    store.read([&](combat::StorageState const& state) {
        for (auto const& [entity, name] : state.entities.nicknames) {
            IdentityPlayer& player = players[entity];
            player.entity = entity;
            player.name = name;
            if (auto found = state.entities.classes.find(entity); found != state.entities.classes.end())
                player.class_index = known_class(found->second);
        }
    });
    for (auto& [entity, player] : players) {
        player.server = known_server(store.servers().server_of_name(player.name));
        if (player.server && player.class_index)
            continue;
        std::optional<combat::ActorProfile> const profile = store.profiles().actor_profile_of(entity);
        if (!profile)
            continue;
        if (!player.server)
            player.server = profile->server_id;
        if (!player.class_index)
            player.class_index = known_class(profile->class_index);
    }
    for (auto& [entity, player] : players)
        report.players.push_back(std::move(player));
    return report;
}

std::string identity_reply(ReplayResult const& result) { return json::to_text(identity(result)); }

Figures figures(combat::DataStorage const& store)
{
    Figures out;
    store.read([&](combat::StorageState const& state) {
        for (auto const& [id, target] : state.targets.records) {
            out.target_totals[id] = target.total;
            for (auto const& [actor_id, actor] : target.actors) {
                out.attackers[id][actor_id] = actor.total;
                for (auto const& [key, skill] : actor.skills)
                    out.hits += skill.count;
            }
        }
        for (auto const& [healer, record] : state.targets.heals) {
            for (auto const& [key, skill] : record.skills)
                out.heals[healer] += skill.total;
        }
    });
    return out;
}

std::string summary(ReplayResult const& result)
{
    std::string out = fmt::format("packets: {} ({} frames read, {} decoded)\nmessages: {}\ngaps: {}\nlocked port: {}\nping: {}\n",
        result.packets, result.frames, result.decoded_packets, result.messages, result.gaps,
        result.locked_port ? std::to_string(*result.locked_port) : std::string("none"),
        result.ping_ms ? fmt::format("{} ms", *result.ping_ms) : std::string("none"));
    Figures const figures_now = figures(*result.store);
    out += fmt::format("hits: {}\ntargets: {}\n", figures_now.hits, figures_now.target_totals.size());
    for (auto const& [target, total] : figures_now.target_totals) {
        out += fmt::format("target {}: total {}\n", target, total);
        auto const attackers = figures_now.attackers.find(target);
        if (attackers == figures_now.attackers.end())
            continue; // a record without attackers lists none
        for (auto const& [actor, actor_total] : attackers->second)
            out += fmt::format("  actor {}: {}\n", actor, actor_total);
    }
    for (auto const& [healer, total] : figures_now.heals)
        out += fmt::format("healer {}: {}\n", healer, total);
    return out;
}

std::string resets_reply(ReplayResult const& result)
{
    std::string out = "[";
    for (ResetCall const& call : result.resets) {
        if (out.size() > 1)
            out += ',';
        out += fmt::format(R"({{"at":{},"targets":{{)", call.at);
        bool first = true;
        for (auto const& [target, total] : call.targets) {
            out += fmt::format(R"({}"{}":{})", first ? "" : ",", target, total);
            first = false;
        }
        out += "}}";
    }
    out += ']';
    return out;
}

std::string counters(ReplayResult const& result)
{
    return result.kinds ? result.kinds->counters_text() : std::string();
}

}
