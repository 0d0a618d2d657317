/*
 * Splits a message into prefix and opcode, picks the table rows that could take it and runs their
 * decoders on the store. KindTable::standard puts the rows in running order, and the constructor
 * sorts them into one step list per listed opcode, plus a fallback list of the rows that name no
 * opcode. For each message, run walks one such list: the row's test decides, run_one calls the
 * decoder and counts the outcome, and the chain state tells whether an Else row still gets its
 * turn. A row's test and its opcode list have to agree, because the row is not offered a message
 * whose opcode its list lacks.
 */
#include "capture/messages/kind_table.h"

#include "base/varint.h"
#include "capture/messages/abyss_siege.h"
#include "capture/messages/black_market.h"
#include "capture/messages/buff_decoders.h"
#include "capture/messages/character_tables.h"
#include "capture/messages/content_decoders.h"
#include "capture/messages/dot_decoder.h"
#include "capture/messages/hit_bytes.h"
#include "capture/messages/hit_decoder.h"
#include "capture/messages/inventory_decoders.h"
#include "capture/messages/ledger_kinds.h"
#include "capture/messages/login_messages.h"
#include "capture/messages/loot_decoders.h"
#include "capture/messages/loot_rolls.h"
#include "capture/messages/matchup.h"
#include "capture/messages/party_join.h"
#include "capture/messages/progress_decoders.h"
#include "capture/messages/spawn_decoders.h"
#include "capture/messages/stat_values.h"
#include "capture/messages/table_messages.h"
#include "capture/messages/timed_event.h"
#include "capture/messages/world_decoders.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/ledger/ledger_write.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <span>

namespace ky::capture {

Message make_message(std::span<const std::uint8_t> bytes)
{
    // The opcode stays empty when there is no prefix or fewer than two bytes follow it. With a
    // one-byte prefix, bytes 1 and 2 are the opcode, so three bytes are enough.
    Message message { bytes, varint::message_prefix_length(bytes) };
    if (message.prefix && bytes.size() >= *message.prefix + 2)
        message.opcode = std::array { bytes[*message.prefix], bytes[*message.prefix + 1] };
    return message;
}

bool any_message(Message const&) { return true; }

namespace {

// Each opcode pair makes a function of its own, so the plain function pointer in RowTest can stand
// for a pair without storing it.
template<std::uint8_t A, std::uint8_t B>
bool opcode(Message const& message)
{
    return message.has_opcode(A, B);
}

// Party left: the opcode and two zero bytes, and nothing else after the prefix.
template<std::uint8_t A, std::uint8_t B>
bool opcode_then_two_zeros_alone(Message const& message)
{
    return message.has_opcode(A, B) && message.bytes.size() - *message.prefix == 4
        && capture::bytes_at(message.bytes, *message.prefix + 2, 0x00, 0x00);
}

// A row's test, and the opcodes it can pass, if it looks at them.
struct RowTest {
    bool (*matches)(Message const&);
    // Empty means that the test is tried on messages of any opcode and on those without one. A
    // list that is not empty must hold every opcode the test can pass. The span does not own its
    // keys, so they need to be static data like the constants below.
    std::span<const std::uint16_t> opcodes {};
};

// One opcode as a list, for a row whose test passes only that opcode.
template<std::uint8_t A, std::uint8_t B>
constexpr std::uint16_t ONLY_OPCODE[] = { opcode_key(A, B) };

// The test of a row that takes every message of one opcode.
template<std::uint8_t A, std::uint8_t B>
constexpr RowTest of_row_opcode { opcode<A, B>, ONLY_OPCODE<A, B> };

// The table messages may carry a six-byte length prefix, which leaves them
// without an opcode for every other row; these tests look behind it.
template<std::uint8_t A, std::uint8_t B>
bool opcode_after_long_prefix(Message const& message)
{
    // Rows with this test must leave their opcode list empty: for a message without an opcode,
    // steps_for returns just the rows that list none.
    return has_opcode_after_long_prefix(message, A, B);
}

bool login_started(Message const& message)
{
    // Tests fixed positions in the raw bytes instead of message.opcode, so its row lists no
    // opcode.
    return message.bytes.size() == 8 && capture::bytes_at(message.bytes, 1, 0x63, 0xE2);
}

// A loot roll's opcode: a first byte from 0x21 to 0x2B, then 0x57.
constexpr std::uint8_t LOOT_ROLL_FIRST_LOW = 0x21;
constexpr std::uint8_t LOOT_ROLL_FIRST_HIGH = 0x2B;
constexpr std::uint8_t LOOT_ROLL_SECOND = 0x57;

bool loot_roll(Message const& message)
{
    return message.opcode && (*message.opcode)[0] >= LOOT_ROLL_FIRST_LOW && (*message.opcode)[0] <= LOOT_ROLL_FIRST_HIGH
        && (*message.opcode)[1] == LOOT_ROLL_SECOND;
}

// The opcodes loot_roll passes, so that the table offers it no other message.
constexpr auto LOOT_ROLL_OPCODES = [] {
    // Eleven keys, 0x21 to 0x2B with both ends included, hence the + 1. They come from the same
    // bounds as the test, so a changed bound reaches both.
    std::array<std::uint16_t, LOOT_ROLL_FIRST_HIGH - LOOT_ROLL_FIRST_LOW + 1> keys {};
    for (std::size_t i = 0; i < keys.size(); ++i)
        keys[i] = opcode_key(static_cast<std::uint8_t>(LOOT_ROLL_FIRST_LOW + i), LOOT_ROLL_SECOND);
    return keys;
}();

bool reward_cards(Message const& message)
{
    return message.has_opcode(0x0A, 0x57) && capture::bytes_at(message.bytes, *message.prefix + 2, 0x00, 0x00);
}

// Every decoded pairing goes to the process-wide slot, which ignores a repeat.
Result<void> server_pairing(Message const& message, Context&, combat::DataStorage&)
{
    auto matchup = capture::matchup::parse(message.bytes);
    if (!matchup)
        return Error("pairing_invalid");
    combat::matchup::store(*matchup);
    return {};
}

void add_kind_rows(std::vector<KindRow>& rows)
{
    struct Kind {
        int stage;
        Chain chain;
        std::string_view name;
        RowTest test;
        // Every row names its decoder: a kind the table recognises is decoded.
        Result<void> (*decode_and_apply)(Message const&, Context&, combat::DataStorage&);
    };
    // Rows run in the order written here. Also starts a new chain; Else joins the chain of the
    // nearest Also row above it. Rows of different chains can share an opcode and both run, as
    // flight power and life values do on 00 8D, and inventory changes and item totals on 1B 56. A
    // name may stand on several rows, each with its own counters.
    static constexpr Kind KINDS[] = {
        { 10, Chain::Also, "hp update", of_row_opcode<0x1B, 0x92>, decode_and_apply_hp_update },
        { 11, Chain::Also, "party-scope record", of_row_opcode<0x06, 0x38>, decode_and_apply_party_scope },
        { 12, Chain::Also, "party left", RowTest { opcode_then_two_zeros_alone<0x13, 0x92>, ONLY_OPCODE<0x13, 0x92> }, apply_party_left },
        { 12, Chain::Also, "party left", RowTest { opcode_then_two_zeros_alone<0x1D, 0x97>, ONLY_OPCODE<0x1D, 0x97> }, apply_party_left },
        { 13, Chain::Also, "party join", of_row_opcode<0x0B, 0x97>, decode_and_apply_party_join },
        { 14, Chain::Also, "content counts", of_row_opcode<0x0C, 0x61>, decode_and_apply_content_counts },
        { 14, Chain::Else, "content board", of_row_opcode<0x0B, 0x61>, decode_and_apply_content_board },
        { 15, Chain::Also, "membership", of_row_opcode<0x3B, 0xE3>, decode_and_apply_membership },
        { 16, Chain::Also, "daily duty given up", of_row_opcode<0x0D, 0x8D>, decode_and_apply_duty_given_up },
        { 16, Chain::Also, "daily duty taken", of_row_opcode<0x20, 0x8D>, decode_and_apply_duty_taken },
        { 16, Chain::Also, "daily duty board", of_row_opcode<0x1C, 0x8D>, decode_and_apply_duty_board },
        { 17, Chain::Also, "craft count", of_row_opcode<0x8B, 0x8D>, decode_and_apply_craft_count },
        { 17, Chain::Also, "shop limit", of_row_opcode<0x8F, 0x56>, decode_and_apply_shop_limit },
        { 17, Chain::Also, "craft counts", of_row_opcode<0x8F, 0x8D>, decode_and_apply_craft_counts },
        { 17, Chain::Also, "shop limits", of_row_opcode<0x8E, 0x56>, decode_and_apply_shop_limits },
        { 18, Chain::Also, "Kinah at login", of_row_opcode<0xA5, 0xFF>, decode_and_apply_kinah },
        { 18, Chain::Also, "Kinah", of_row_opcode<0xA6, 0xFF>, decode_and_apply_kinah },
        { 18, Chain::Also, "Abyss Points", of_row_opcode<0xA9, 0xFF>, decode_and_apply_abyss_points },
        { 18, Chain::Also, "Abyss Points with kill counts", of_row_opcode<0xAB, 0xFF>, decode_and_apply_abyss_points },
        { 19, Chain::Also, "stagger gauge", of_row_opcode<0x05, 0xE0>, decode_and_apply_stagger_gauge },
        { 20, Chain::Also, "own-stats record", of_row_opcode<0x4A, 0x36>, decode_and_apply_own_stats },
        { 21, Chain::Also, "server move", of_row_opcode<0x16, 0x36>, decode_and_apply_server_move },
        { 22, Chain::Also, "login started", RowTest { login_started }, apply_login_started },
        { 22, Chain::Else, "login record", of_row_opcode<0x53, 0x20>, decode_and_apply_login_record },
        { 23, Chain::Also, "despawn and kill notices", of_row_opcode<0x41, 0x36>, decode_and_apply_despawn_notice },
        { 23, Chain::Also, "despawn and kill notices", of_row_opcode<0x42, 0x36>, decode_and_apply_despawn_notice },
        { 24, Chain::Also, "zone change", of_row_opcode<0x23, 0x36>, decode_and_apply_zone_change },
        { 25, Chain::Also, "map load", of_row_opcode<0x21, 0x36>, decode_and_apply_map_load },
        { 26, Chain::Also, "dungeon state", of_row_opcode<0x00, 0x61>, decode_and_apply_dungeon_state },
        { 27, Chain::Also, "timed event", of_row_opcode<0x01, 0x60>, decode_and_log_timed_event },
        { 28, Chain::Also, "server pairing", of_row_opcode<0x0A, 0x40>, server_pairing },
        { 29, Chain::Also, "combat power", of_row_opcode<0x56, 0x36>, decode_and_apply_combat_power },
        { 31, Chain::Also, "gear score", of_row_opcode<0x1D, 0x56>, decode_and_apply_gear_score },
        { 32, Chain::Also, "skill levels", of_row_opcode<0x00, 0x51>, decode_and_apply_skill_levels },
        { 33, Chain::Also, "specialities", of_row_opcode<0x00, 0x39>, decode_and_apply_specialities },
        { 34, Chain::Also, "genus", of_row_opcode<0x00, 0x90>, decode_and_apply_genus },
        { 35, Chain::Also, "actor row", of_row_opcode<0x01, 0x91>, decode_and_apply_actor_row },
        { 35, Chain::Also, "actor row", RowTest { opcode_after_long_prefix<0x01, 0x91> }, decode_and_apply_actor_row },
        { 36, Chain::Also, "recent entry", of_row_opcode<0x55, 0x8D>, decode_and_apply_recent_entries },
        { 36, Chain::Also, "recent entry", RowTest { opcode_after_long_prefix<0x55, 0x8D> }, decode_and_apply_recent_entries },
        { 37, Chain::Also, "Abyss siege", of_row_opcode<0x05, 0xE3>, decode_and_apply_abyss_siege },
        { 37, Chain::Also, "Abyss siege", of_row_opcode<0x07, 0xE3>, decode_and_apply_abyss_siege },
        { 38, Chain::Also, "flight power", of_row_opcode<0x00, 0x8D>, decode_and_apply_flight_power },
        { 39, Chain::Also, "life values", of_row_opcode<0x00, 0x8D>, decode_and_apply_life_values },
        { 40, Chain::Also, "black market", of_row_opcode<0x91, 0x56>, decode_and_apply_black_market },
        { 41, Chain::Also, "loot roll", RowTest { loot_roll, LOOT_ROLL_OPCODES }, decode_and_apply_loot_roll },
        { 43, Chain::Also, "inventory bag", of_row_opcode<0x11, 0x56>, decode_and_apply_bag },
        { 43, Chain::Else, "inventory changes", of_row_opcode<0x1B, 0x56>, decode_and_apply_inventory_changes },
        { 44, Chain::Also, "item totals", of_row_opcode<0x1B, 0x56>, decode_and_apply_item_totals },
        { 44, Chain::Else, "gathering", of_row_opcode<0x31, 0x8D>, decode_and_apply_gathering },
        { 44, Chain::Else, "gathering", of_row_opcode<0x33, 0x8D>, decode_and_apply_gathering },
        { 44, Chain::Else, "loot drops", of_row_opcode<0x1E, 0x56>, decode_and_apply_drops },
        { 44, Chain::Else, "reward cards", RowTest { reward_cards, ONLY_OPCODE<0x0A, 0x57> }, decode_and_apply_reward_cards },
        { 45, Chain::Also, "supply boards", of_row_opcode<0x56, 0xE2>, decode_and_apply_supply_boards },
        { 45, Chain::Also, "supply boards", RowTest { opcode_after_long_prefix<0x56, 0xE2> }, decode_and_apply_supply_boards },
    };
    for (Kind const& kind : KINDS) {
        // Of these kinds, just the one at HP_UPDATE_STAGE claims a message it has decoded.
        Claim const claim = kind.stage == HP_UPDATE_STAGE ? Claim::Claims : Claim::Leaves;
        std::vector<std::uint16_t> opcodes(kind.test.opcodes.begin(), kind.test.opcodes.end());
        rows.push_back({ kind.stage, kind.chain, claim, Place::Message, kind.name, kind.test.matches, kind.decode_and_apply, {}, std::move(opcodes) });
    }
}

// Most messages hold no hit: the row answers with the decoder's lasting name.
std::string_view hits_row(Message const& message, Context& context, combat::DataStorage& store)
{
    // run_one reads an empty answer as decoded. Any other answer goes to count_fixed_rejection,
    // which keeps a view of the name and not a copy.
    HitMessageResult const result = capture::decode_and_apply_hits(message.bytes, context, store);
    if (result.decoded)
        return {};
    return result.rejection;
}

Result<void> dot_row(Message const& message, Context& context, combat::DataStorage& store)
{
    return capture::decode_and_apply_dot(message.bytes, context, store);
}

bool dot_kind(Message const& message) { return message.has_opcode(0x05, 0x38); }

// The hit decoder also finds 04 38 records inside any other message.
bool not_a_hit_message(Message const& message) { return !message.has_opcode(0x04, 0x38); }

}

std::size_t RowCounters::index_of_rejection(std::string_view name)
{
    for (std::size_t i = 0; i < rejected.size(); ++i) {
        if (std::string_view(rejected[i].first) == name)
            return i;
    }
    rejected.emplace_back(std::string(name), 0);
    return rejected.size() - 1;
}

void RowCounters::count_rejection(std::string_view name) { ++rejected[index_of_rejection(name)].second; }

void RowCounters::count_fixed_rejection(std::string_view name)
{
    // The same literal has the same address and length; the index is checked
    // because the list is public and may have been cleared.
    if (name.data() != m_last_fixed.data() || name.size() != m_last_fixed.size() || m_last_fixed_index >= rejected.size()) {
        // Reached when the name differs from the last one; a repeat of the same literal skips the
        // string comparisons. Because m_last_fixed is only a view, a name passed here must outlive
        // these counters.
        m_last_fixed_index = index_of_rejection(name);
        m_last_fixed = name;
    }
    ++rejected[m_last_fixed_index].second;
}

KindTable KindTable::standard()
{
    std::vector<KindRow> rows;
    // This row and the next split the messages between them: 04 38 here, everything else there,
    // with or without an opcode. So a message passes through hits_row at most once in a run.
    rows.push_back({ 5, Chain::Also, Claim::Claims, Place::Message, "hits", opcode<0x04, 0x38>, {}, {}, { opcode_key(0x04, 0x38) }, hits_row });
    // Place::Every keeps a match of this row from marking the message as recognised. It matches
    // everything but 04 38, so otherwise hardly any message would count as unknown.
    rows.push_back({ 5, Chain::Also, Claim::Claims, Place::Every, "embedded hits", not_a_hit_message, {}, {}, {}, hits_row });
    for (KindRow& row : buff_rows())
        rows.push_back(std::move(row));
    for (KindRow& row : spawn_rows_before_kinds())
        rows.push_back(std::move(row));
    add_kind_rows(rows);
    rows.push_back({ 46, Chain::Also, Claim::Leaves, Place::Message, "damage over time", dot_kind, dot_row, {}, { opcode_key(0x05, 0x38) } });
    // Rows marked Place::Outside get no step, so run passes them over; index_of and run_row still
    // reach them.
    for (KindRow& row : spawn_rows_outside_messages())
        rows.push_back(std::move(row));
    return KindTable(std::move(rows));
}

KindTable::KindTable(std::vector<KindRow> rows)
    : m_rows(std::move(rows))
{
    assert(m_rows.size() <= UINT16_MAX);
    std::vector<std::uint16_t> keys;
    for (KindRow const& row : m_rows)
        keys.insert(keys.end(), row.opcodes.begin(), row.opcodes.end());
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    assert(keys.size() < UINT16_MAX);
    m_by_opcode.reserve(keys.size());
    // One slot for each 16-bit opcode, 65,536 in all, so that steps_for needs no search. A slot
    // holds the number of the opcode's list counted from one: the smallest key gets 1, and 0 means
    // that no row lists the opcode.
    m_opcode_entry.assign(std::size_t { UINT16_MAX } + 1, 0);
    for (std::uint16_t key : keys) {
        m_by_opcode.emplace_back(key, std::vector<Step> {});
        m_opcode_entry[key] = static_cast<std::uint16_t>(m_by_opcode.size());
    }

    // Rows outside whole messages never run here, and do not start a chain either.
    std::uint16_t chain_start = 0;
    // Rows are visited in table order and the lists are only appended to, so each list keeps that
    // order. run relies on it: the steps of one chain must follow each other.
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        KindRow const& row = m_rows[i];
        if (row.place == Place::Outside)
            continue;
        auto const index = static_cast<std::uint16_t>(i);
        // An Else row keeps the index of the last Also row: with Also at 4 and Else at 5 and 6,
        // all three steps carry chain start 4.
        if (row.chain == Chain::Also)
            chain_start = index;
        Step const step { index, chain_start };
        if (row.opcodes.empty()) {
            m_any_opcode.push_back(step);
            // steps_for returns a single list, so a row that names no opcode has to be in each
            // opcode's list as well as in the fallback.
            for (auto& [key, steps] : m_by_opcode)
                steps.push_back(step);
            continue;
        }
        for (std::uint16_t key : row.opcodes) {
            // The key is sure to be found, since the keys were collected from these same rows;
            // that is why the result is dereferenced without an end check.
            auto& steps = std::lower_bound(m_by_opcode.begin(), m_by_opcode.end(), key, [](auto const& entry, std::uint16_t k) { return entry.first < k; })->second;
            // Keeps a row that lists one opcode twice from running twice on the same message.
            if (steps.empty() || steps.back().row != index)
                steps.push_back(step);
        }
    }
}

std::span<const KindTable::Step> KindTable::steps_for(std::optional<std::uint16_t> opcode) const
{
    if (!opcode)
        return m_any_opcode;
    std::uint16_t const entry = m_opcode_entry[*opcode];
    if (entry == 0)
        return m_any_opcode;
    return m_by_opcode[entry - 1].second;
}

bool KindTable::run_one(KindRow& row, Message const& message, Context& context, combat::DataStorage& store)
{
    // Goes up before the decoder runs; each return below then adds one to either decoded or a
    // single rejection.
    ++row.counters.seen;
    if (row.scan_and_apply) {
        std::string_view const rejection = row.scan_and_apply(message, context, store);
        if (!rejection.empty()) {
            row.counters.count_fixed_rejection(rejection);
            return false;
        }
    } else if (Result<void> const result = row.decode_and_apply(message, context, store); !result) {
        // count_rejection compares the text and stores a copy, so the name may belong to result,
        // which is gone after this block.
        row.counters.count_rejection(result.error().message());
        return false;
    }
    ++row.counters.decoded;
    // Set on success only and not cleared here or in run, so a later row that fails does not take
    // the claim back.
    if (row.claim == Claim::Claims)
        context.claimed = true;
    return true;
}

void KindTable::run(Message const& message, Context& context, combat::DataStorage& store)
{
    // The ledger's column: the entry ledger books the messages it keeps before
    // any row runs, whatever the rows make of them.
    store.ledger().keep(ledger_class(message), context.time_ms, message.bytes);

    std::optional<std::uint16_t> const opcode = message.opcode ? std::optional(opcode_key((*message.opcode)[0], (*message.opcode)[1])) : std::nullopt;
    // Rows skipped for their opcode found nothing: a chain whose first row was
    // skipped starts afresh at the first of its rows offered the message.
    std::optional<std::uint16_t> chain;
    bool chain_found = false;
    bool recognised = false;
    for (Step const& step : steps_for(opcode)) {
        KindRow& row = m_rows[step.row];
        // Take 1B 56: the bag row is not in its list, so inventory changes comes as the first step
        // of the bag's chain and runs although it is an Else row. Item totals is an Also row with
        // a chain of its own, so it runs too, whether or not the changes were decoded.
        if (step.chain_start != chain) {
            chain = step.chain_start;
            chain_found = false;
        }
        // A chain stops at its first success. A row that matched but was rejected leaves
        // chain_found false, so the next Else row still gets its turn.
        if (row.chain == Chain::Else && chain_found)
            continue;
        if (!row.matches(message))
            continue;
        // A passed test is enough: a message whose decoder then rejects it does not count as
        // unknown.
        recognised = recognised || row.place == Place::Message;
        chain_found = run_one(row, message, context, store) || chain_found;
    }
    if (!recognised)
        ++m_unknown;
}

std::optional<std::size_t> KindTable::index_of(std::string_view name) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        // Where rows share a name, the earliest is returned: of the two party left kinds that is
        // the 13 92 row, not the 1D 97 one.
        if (m_rows[i].name == name)
            return i;
    }
    return std::nullopt;
}

bool KindTable::run_row(std::size_t index, Message const& message, Context& context, combat::DataStorage& store)
{
    assert(index < m_rows.size());
    // Skips the row's test, the chains, the ledger and the unknown count, so the caller has to
    // know that the row fits the message. The row's counters and its claim work as in run.
    return run_one(m_rows[index], message, context, store);
}

bool KindTable::replace(std::string_view name, DecodeAndApply decode_and_apply)
{
    for (KindRow& row : m_rows) {
        if (row.name == name) {
            // Changes the first row of that name and no other; its test, opcodes, chain and
            // counters stay as they are.
            row.decode_and_apply = std::move(decode_and_apply);
            // run_one prefers scan_and_apply, so if it stayed set the new decoder would not be
            // called.
            row.scan_and_apply = nullptr;
            return true;
        }
    }
    return false;
}

std::string KindTable::counters_text() const
{
    std::string out;
    for (KindRow const& row : m_rows) {
        if (row.counters.seen == 0)
            continue;
        out += fmt::format("{}: seen {}, decoded {}", row.name, row.counters.seen, row.counters.decoded);
        if (!row.counters.rejected.empty()) {
            out += ", rejected";
            // Sorts a copy, because m_last_fixed_index is a position in the row's own list;
            // reordering that list would send later counts to another name.
            auto by_name = row.counters.rejected;
            std::sort(by_name.begin(), by_name.end());
            for (auto const& [name, count] : by_name)
                out += fmt::format(" {}={}", name, count);
        }
        out += '\n';
    }
    out += fmt::format("unknown kinds: {}\n", m_unknown);
    return out;
}

}
