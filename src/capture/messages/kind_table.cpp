#include "capture/messages/kind_table.h"

#include "base/varint.h"
#include "capture/messages/buff_decoders.h"
#include "capture/messages/dot_decoder.h"
#include "capture/messages/hit_bytes.h"
#include "capture/messages/hit_decoder.h"
#include "capture/messages/login_messages.h"
#include "capture/messages/matchup.h"
#include "capture/messages/party_join.h"
#include "capture/messages/spawn_decoders.h"
#include "capture/messages/timed_event.h"
#include "capture/messages/world_decoders.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>

namespace ky::capture {

Message make_message(std::span<const std::uint8_t> bytes)
{
    Message message { bytes, varint::message_prefix_length(bytes) };
    if (message.prefix && bytes.size() >= *message.prefix + 2)
        message.opcode = std::array { bytes[*message.prefix], bytes[*message.prefix + 1] };
    return message;
}

bool any_message(Message const&) { return true; }

namespace {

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

bool login_started(Message const& message)
{
    return message.bytes.size() == 8 && capture::bytes_at(message.bytes, 1, 0x63, 0xE2);
}

bool loot_roll(Message const& message)
{
    return message.opcode && (*message.opcode)[0] >= 0x21 && (*message.opcode)[0] <= 0x2B && (*message.opcode)[1] == 0x57;
}

bool reward_cards(Message const& message)
{
    return message.has_opcode(0x0A, 0x57) && capture::bytes_at(message.bytes, *message.prefix + 2, 0x00, 0x00);
}

// The decoder of a kind that is recognised but not decoded yet.
// TODO: each such row gets its decoder as its message kind is taken on.
Result<void> not_decoded(Message const&, Context&, combat::DataStorage&) { return Error("not_decoded"); }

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
        bool (*matches)(Message const&);
        Result<void> (*decode_and_apply)(Message const&, Context&, combat::DataStorage&) = not_decoded;
    };
    static constexpr Kind KINDS[] = {
        { 10, Chain::Also, "hp update", opcode<0x1B, 0x92>, decode_and_apply_hp_update },
        { 11, Chain::Also, "party-scope record", opcode<0x06, 0x38>, decode_and_apply_party_scope },
        { 12, Chain::Also, "party left", opcode_then_two_zeros_alone<0x13, 0x92>, apply_party_left },
        { 12, Chain::Also, "party left", opcode_then_two_zeros_alone<0x1D, 0x97>, apply_party_left },
        { 13, Chain::Also, "party join", opcode<0x0B, 0x97>, decode_and_apply_party_join },
        { 14, Chain::Also, "content counts", opcode<0x0C, 0x61> },
        { 14, Chain::Else, "content board", opcode<0x0B, 0x61> },
        { 15, Chain::Also, "membership", opcode<0x3B, 0xE3> },
        { 16, Chain::Also, "daily duty given up", opcode<0x0D, 0x8D> },
        { 16, Chain::Also, "daily duty taken", opcode<0x20, 0x8D> },
        { 16, Chain::Also, "daily duty board", opcode<0x1C, 0x8D> },
        { 17, Chain::Also, "craft count", opcode<0x8B, 0x8D> },
        { 17, Chain::Also, "shop limit", opcode<0x8F, 0x56> },
        { 17, Chain::Also, "craft counts", opcode<0x8F, 0x8D> },
        { 17, Chain::Also, "shop limits", opcode<0x8E, 0x56> },
        { 18, Chain::Also, "Kinah at login", opcode<0xA5, 0xFF> },
        { 18, Chain::Also, "Kinah", opcode<0xA6, 0xFF> },
        { 18, Chain::Also, "Abyss Points", opcode<0xA9, 0xFF> },
        { 18, Chain::Also, "Abyss Points with kill counts", opcode<0xAB, 0xFF> },
        { 19, Chain::Also, "stagger gauge", opcode<0x05, 0xE0>, decode_and_apply_stagger_gauge },
        { 20, Chain::Also, "own-stats record", opcode<0x4A, 0x36>, decode_and_apply_own_stats },
        { 21, Chain::Also, "server move", opcode<0x16, 0x36>, decode_and_apply_server_move },
        { 22, Chain::Also, "login started", login_started, apply_login_started },
        { 22, Chain::Else, "login record", opcode<0x53, 0x20>, decode_and_apply_login_record },
        { 23, Chain::Also, "despawn and kill notices", opcode<0x41, 0x36>, decode_and_apply_despawn_notice },
        { 23, Chain::Also, "despawn and kill notices", opcode<0x42, 0x36>, decode_and_apply_despawn_notice },
        { 24, Chain::Also, "zone change", opcode<0x23, 0x36>, decode_and_apply_zone_change },
        { 25, Chain::Also, "map load", opcode<0x21, 0x36>, decode_and_apply_map_load },
        { 26, Chain::Also, "dungeon state", opcode<0x00, 0x61>, decode_and_apply_dungeon_state },
        { 27, Chain::Also, "timed event", opcode<0x01, 0x60>, decode_and_log_timed_event },
        { 28, Chain::Also, "server pairing", opcode<0x0A, 0x40>, server_pairing },
        { 29, Chain::Also, "combat power", opcode<0x56, 0x36> },
        { 31, Chain::Also, "gear score", opcode<0x1D, 0x56> },
        { 32, Chain::Also, "skill levels", opcode<0x00, 0x51> },
        { 33, Chain::Also, "specialities", opcode<0x00, 0x39> },
        { 34, Chain::Also, "genus", opcode<0x00, 0x90> },
        { 35, Chain::Also, "actor row", opcode<0x01, 0x91> },
        { 36, Chain::Also, "recent entry", opcode<0x55, 0x8D> },
        { 37, Chain::Also, "Abyss siege", opcode<0x05, 0xE3> },
        { 37, Chain::Also, "Abyss siege", opcode<0x07, 0xE3> },
        { 38, Chain::Also, "flight power", opcode<0x00, 0x8D> },
        { 39, Chain::Also, "life values", opcode<0x00, 0x8D> },
        { 40, Chain::Also, "black market", opcode<0x91, 0x56> },
        { 41, Chain::Also, "loot roll", loot_roll },
        { 43, Chain::Also, "inventory bag", opcode<0x11, 0x56> },
        { 43, Chain::Else, "inventory changes", opcode<0x1B, 0x56> },
        { 44, Chain::Also, "item totals", opcode<0x1B, 0x56> },
        { 44, Chain::Else, "gathering", opcode<0x31, 0x8D> },
        { 44, Chain::Else, "gathering", opcode<0x33, 0x8D> },
        { 44, Chain::Else, "loot drops", opcode<0x1E, 0x56> },
        { 44, Chain::Else, "reward cards", reward_cards },
        { 45, Chain::Also, "supply boards", opcode<0x56, 0xE2> },
    };
    for (Kind const& kind : KINDS) {
        Claim const claim = kind.stage == HP_UPDATE_STAGE ? Claim::Claims : Claim::Leaves;
        rows.push_back({ kind.stage, kind.chain, claim, Place::Message, kind.name, kind.matches, kind.decode_and_apply, {} });
    }
}

Result<void> hits_row(Message const& message, Context& context, combat::DataStorage& store)
{
    HitMessageResult result = capture::decode_and_apply_hits(message.bytes, context, store);
    if (result.decoded)
        return {};
    return Error(std::move(result.rejection));
}

Result<void> dot_row(Message const& message, Context& context, combat::DataStorage& store)
{
    return capture::decode_and_apply_dot(message.bytes, context, store);
}

bool dot_kind(Message const& message) { return message.has_opcode(0x05, 0x38); }

// The hit decoder also finds 04 38 records inside any other message.
bool not_a_hit_message(Message const& message) { return !message.has_opcode(0x04, 0x38); }

}

void RowCounters::count_rejection(std::string_view name)
{
    for (auto& [known, count] : rejected) {
        if (known == name) {
            ++count;
            return;
        }
    }
    rejected.emplace_back(std::string(name), 1);
}

KindTable KindTable::standard()
{
    std::vector<KindRow> rows;
    rows.push_back({ 5, Chain::Also, Claim::Claims, Place::Message, "hits", opcode<0x04, 0x38>, hits_row, {} });
    rows.push_back({ 5, Chain::Also, Claim::Claims, Place::Every, "embedded hits", not_a_hit_message, hits_row, {} });
    for (KindRow& row : buff_rows())
        rows.push_back(std::move(row));
    for (KindRow& row : spawn_rows_before_kinds())
        rows.push_back(std::move(row));
    add_kind_rows(rows);
    rows.push_back({ 46, Chain::Also, Claim::Leaves, Place::Message, "damage over time", dot_kind, dot_row, {} });
    for (KindRow& row : spawn_rows_outside_messages())
        rows.push_back(std::move(row));
    return KindTable(std::move(rows));
}

KindTable::KindTable(std::vector<KindRow> rows)
    : m_rows(std::move(rows))
{
}

bool KindTable::run_one(KindRow& row, Message const& message, Context& context, combat::DataStorage& store)
{
    ++row.counters.seen;
    Result<void> const result = row.decode_and_apply(message, context, store);
    if (!result) {
        row.counters.count_rejection(result.error().message());
        return false;
    }
    ++row.counters.decoded;
    if (row.claim == Claim::Claims)
        context.claimed = true;
    return true;
}

void KindTable::run(Message const& message, Context& context, combat::DataStorage& store)
{
    bool chain_found = false;
    bool recognised = false;
    for (KindRow& row : m_rows) {
        if (row.place == Place::Outside)
            continue;
        if (row.chain == Chain::Also)
            chain_found = false;
        else if (chain_found)
            continue;
        if (!row.matches(message))
            continue;
        recognised = recognised || row.place == Place::Message;
        chain_found = run_one(row, message, context, store) || chain_found;
    }
    if (!recognised)
        ++m_unknown;
}

std::optional<std::size_t> KindTable::index_of(std::string_view name) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].name == name)
            return i;
    }
    return std::nullopt;
}

bool KindTable::run_row(std::size_t index, Message const& message, Context& context, combat::DataStorage& store)
{
    assert(index < m_rows.size());
    return run_one(m_rows[index], message, context, store);
}

bool KindTable::replace(std::string_view name, DecodeAndApply decode_and_apply)
{
    for (KindRow& row : m_rows) {
        if (row.name == name) {
            row.decode_and_apply = std::move(decode_and_apply);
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
