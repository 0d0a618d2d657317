/*
 * Holds the latest server pairing for the process and writes it out as text. A reader keeps the
 * counter it last got from take_if_changed and passes it back, so an unchanged pairing is not
 * handed to it again; current ignores the counter. The functions in the matchup namespace pass
 * calls on to the one shared slot or format a pairing.
 */
#include "combat/store/kda/matchup.h"

#include "logging/log.h"
#include "json/writer.h"

#include <fmt/format.h>

namespace ky::combat {

MatchupSlot& MatchupSlot::the()
{
    // Built on the first call, and just once even when several threads arrive together.
    static MatchupSlot slot;
    return slot;
}

void MatchupSlot::store(Matchup const& matchup)
{
    std::lock_guard lock(m_mutex);
    // An empty slot equals no pairing, so the first store goes through. Repeats leave the counter
    // alone, and pollers see no change.
    if (m_matchup == matchup)
        return;
    KY_INFO("Abyss pairing: {}", matchup::describe(matchup));
    m_matchup = matchup;
    m_counter.fetch_add(1, std::memory_order_acq_rel);
}

std::optional<std::pair<std::uint64_t, Matchup>> MatchupSlot::take_if_changed(std::uint64_t seen) const
{
    if (m_counter.load(std::memory_order_acquire) == seen)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    // Read again under the mutex, so the counter returned belongs to the copy.
    std::uint64_t const counter = m_counter.load(std::memory_order_acquire);
    // A reader starting with seen 0 gets nothing until the first store raises the counter to 1.
    if (counter == seen || !m_matchup)
        return std::nullopt;
    return std::pair { counter, *m_matchup };
}

std::optional<Matchup> MatchupSlot::current() const
{
    std::lock_guard lock(m_mutex);
    return m_matchup;
}

namespace matchup {

void store(Matchup const& matchup) { MatchupSlot::the().store(matchup); }

std::optional<std::pair<std::uint64_t, Matchup>> take_if_changed(std::uint64_t seen) { return MatchupSlot::the().take_if_changed(seen); }

std::optional<Matchup> current() { return MatchupSlot::the().current(); }

std::string to_json(Matchup const& matchup)
{
    std::string out;
    json::Writer writer(out);
    writer.raw("{\"kind\":[");
    writer.unsigned_integer(matchup.kind[0]);
    writer.raw(',');
    writer.unsigned_integer(matchup.kind[1]);
    writer.raw("],\"servers\":[");
    bool first = true;
    for (MatchupServer const& entry : matchup.servers) {
        if (!first)
            writer.raw(',');
        first = false;
        writer.raw("{\"server\":");
        writer.unsigned_integer(entry.server);
        writer.raw(",\"side\":");
        writer.unsigned_integer(entry.side);
        writer.raw('}');
    }
    writer.raw("]}");
    return out;
}

std::optional<std::string> abyss_pairing_json(std::uint16_t) { return std::nullopt; }

std::string describe(Matchup const& matchup)
{
    std::string out = "[";
    bool first = true;
    for (MatchupServer const& entry : matchup.servers) {
        out += fmt::format("{}({}, {})", first ? "" : ", ", entry.server, entry.side);
        first = false;
    }
    // Two hex digits with a leading zero, so 10 prints as 0a.
    out += fmt::format("] (kind [{:02x}, {:02x}])", matchup.kind[0], matchup.kind[1]);
    return out;
}

}

}
