#include "combat/store/servers/servers_read.h"
#include "combat/views/class_vote.h"
#include "combat/views/context_copies.h"
#include "combat/views/dps_calculator.h"
#include "i18n/npc_table.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <utility>

// The details window's first question: every target with the damage each actor
// dealt to it, and one summary per actor across all targets. Computed on copies
// of the store (context_copies.h); no lock is held here.

namespace ky::combat {

namespace {

// An actor of the context: the name it is shown under and its Korean class
// name, empty while unknown.
struct ListedActor {
    EntityId id { 0 };
    std::string name;
    std::string job;
};

// The actors of the whole context, shared by every target: a later target may
// add an actor, fill its class or remove it. Kept in the order actors were
// first added, so that one store gives one order.
class ActorList {
public:
    ListedActor* find(EntityId id)
    {
        auto found = m_index.find(id);
        return found == m_index.end() ? nullptr : &m_entries[found->second];
    }

    ListedActor& add(EntityId id, std::string name)
    {
        m_index[id] = m_entries.size();
        m_entries.push_back({ id, std::move(name), {} });
        return m_entries.back();
    }

    void remove(EntityId id) { m_index.erase(id); }

    // The entries still listed, in the order they were added.
    std::vector<ListedActor const*> listed() const
    {
        std::vector<ListedActor const*> found;
        found.reserve(m_index.size());
        for (std::size_t slot = 0; slot < m_entries.size(); ++slot) {
            auto current = m_index.find(m_entries[slot].id);
            if (current != m_index.end() && current->second == slot)
                found.push_back(&m_entries[slot]);
        }
        return found;
    }

private:
    std::vector<ListedActor> m_entries; // a removed entry stays, unindexed
    HashMap<EntityId, std::size_t> m_index;
};

using ActorDamage = HashMap<EntityId, std::int64_t>;

// Each entry's damage goes to its root owner's row: the representative of the
// root's shown name. Summons are never listed themselves; work whose root is
// nobody (an id of 0 or below) counts for no one.
ActorDamage credit_damage(ContextTarget const& target, ContextCopies const& copies, ActorList& list)
{
    HashMap<EntityId, std::int64_t> amounts;
    for (ContextActor const& actor : target.actors)
        amounts[actor.actor] = actor.total;
    HashMap<std::string, EntityId> representatives
        = name_representatives(amounts, copies.owners, copies.nicknames, copies.local.has_value(), copies.local.value_or(0));
    ActorDamage damage;
    for (ContextActor const& actor : target.actors) {
        EntityId root = root_owner(actor.actor, copies.owners);
        if (static_cast<std::int32_t>(root) < 1)
            continue;
        auto representative = representatives.find(display_name(root, copies.nicknames, copies.owners));
        EntityId id = representative == representatives.end() ? root : representative->second;
        std::int64_t& sum = damage[id];
        sum = saturating_sum(sum, actor.total);
        ListedActor* listed = list.find(id);
        if (listed == nullptr)
            listed = &list.add(id, display_name(id, copies.nicknames, copies.owners));
        if (listed->job.empty())
            listed->job = std::string(korean_class_name(actor.class_index));
    }
    return damage;
}

// The one named actor on this target with the class of an unnamed one, when
// exactly one exists.
std::optional<EntityId> only_named_of_class(EntityId unnamed, std::string const& job, ActorDamage const& damage, ContextCopies const& copies,
    ActorList& list)
{
    std::optional<EntityId> found;
    for (auto const& [other, amount] : damage) {
        if (other == unnamed || !copies.nicknames.contains(other))
            continue;
        ListedActor const* entry = list.find(other);
        if (entry == nullptr || entry->job != job)
            continue;
        if (found)
            return std::nullopt;
        found = other;
    }
    return found;
}

// An entity the game never named, that is no summon and no known player but
// shows a class, is the one named actor of that class on this target when
// there is exactly one: the same player seen under a second id.
void merge_nameless_duplicates(ActorDamage& damage, ContextCopies const& copies, ActorList& list)
{
    std::vector<std::pair<EntityId, EntityId>> merges;
    for (auto const& [id, amount] : damage) {
        ListedActor const* entry = list.find(id);
        if (entry == nullptr || entry->job.empty() || copies.owners.contains(id) || copies.nicknames.contains(id)
            || copies.players.contains(id))
            continue;
        if (std::optional<EntityId> into = only_named_of_class(id, entry->job, damage, copies, list))
            merges.emplace_back(id, *into);
    }
    for (auto const& [from, into] : merges) {
        std::int64_t moved = damage[from];
        damage.erase(from);
        std::int64_t& sum = damage[into];
        sum = saturating_sum(sum, moved);
        list.remove(from);
    }
}

// An actor with neither a class nor a name says nothing a reader could use.
void remove_unidentified(ActorDamage& damage, ContextCopies const& copies, ActorList& list)
{
    std::vector<EntityId> unknown;
    for (auto const& [id, amount] : damage) {
        ListedActor const* entry = list.find(id);
        if (entry != nullptr && entry->job.empty() && !copies.nicknames.contains(id))
            unknown.push_back(id);
    }
    for (EntityId id : unknown) {
        damage.erase(id);
        list.remove(id);
    }
}

TargetSummary summarise_target(ContextTarget const& target, ContextCopies const& copies, ActorList& list, i18n::NpcTable const* npc_table)
{
    ActorDamage damage = credit_damage(target, copies, list);
    merge_nameless_duplicates(damage, copies, list);
    remove_unidentified(damage, copies, list);

    TargetSummary summary;
    summary.target_id = static_cast<std::int32_t>(target.target);
    if (auto code = copies.mob_codes.find(target.target); code != copies.mob_codes.end() && npc_table != nullptr)
        summary.target_name = npc_table->name_of(static_cast<std::int32_t>(code->second));
    if (auto max = copies.max_hp.find(target.target); max != copies.max_hp.end())
        summary.max_hp = max->second;
    summary.battle_time = std::max<std::int64_t>(saturating_sub(target.last_ms, target.first_ms), 0);
    summary.last_damage_time = target.last_ms;
    summary.total_damage = target.total;
    summary.actor_damage.reserve(damage.size());
    for (auto const& [id, amount] : damage)
        summary.actor_damage.emplace(static_cast<std::int32_t>(id), amount);
    return summary;
}

// One entity's figures over every target, under exactly its own id.
struct ActorFigures {
    ReceivedSums sums;
    ClassVote vote;
};

HashMap<EntityId, ActorFigures> figures_by_entity(std::vector<ContextTarget> const& targets)
{
    HashMap<EntityId, ActorFigures> figures;
    for (ContextTarget const& target : targets) {
        for (ContextActor const& actor : target.actors) {
            ActorFigures& entry = figures[actor.actor];
            add_received(entry.sums, actor);
            for (auto const& [code, skill_damage] : actor.skills)
                entry.vote.add(code, skill_damage);
        }
    }
    return figures;
}

using ServerOfName = std::function<std::uint16_t(std::string const&)>;

DetailsActorSummary summarise_actor(
    ListedActor const& entry, ActorFigures const* figures, ContextCopies const& copies, ServerOfName const& server_of)
{
    DetailsActorSummary summary;
    summary.actor_id = static_cast<std::int32_t>(entry.id);
    summary.nickname = entry.name;
    summary.job = entry.job;
    if (figures != nullptr) {
        if (std::optional<data_files::Job> job = figures->vote.winner())
            summary.job_id = data_files::job_class_code(*job);
    }
    write_received(summary, figures == nullptr ? nullptr : &figures->sums);
    if (!copies.supporters->empty()) {
        auto account = copies.roster_accounts.find(entry.name);
        summary.is_supporter = copies.supporters->contains(
            entry.name, account == copies.roster_accounts.end() ? 0 : account->second, server_of(entry.name));
    }
    return summary;
}

}

DetailsContext DpsCalculator::details_context(EntityId shown) const
{
    ContextCopies copies = copy_context_input(*m_store);
    DetailsContext context;
    ActorList list;
    context.targets.reserve(copies.targets.size());
    for (ContextTarget const& target : copies.targets)
        context.targets.push_back(summarise_target(target, copies, list, m_npc_table.get()));

    // A name's own server, else the player's own (asked once).
    std::optional<std::uint16_t> own_server;
    ServerOfName server_of = [&](std::string const& name) -> std::uint16_t {
        if (std::uint16_t server = m_store->servers().server_of_name(name); server != 0)
            return server;
        if (!own_server)
            own_server = m_store->servers().own_server_with_fallback();
        return *own_server;
    };
    HashMap<EntityId, ActorFigures> figures = figures_by_entity(copies.targets);
    for (ListedActor const* entry : list.listed()) {
        auto found = figures.find(entry->id);
        context.actors.push_back(summarise_actor(*entry, found == figures.end() ? nullptr : &found->second, copies, server_of));
    }
    context.current_target_id = static_cast<std::int32_t>(shown);
    return context;
}
}
