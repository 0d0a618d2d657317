// The store's lists for the plugin feed: actor rows and the Abyss siege state.

#include "base/clock.h"
#include "combat/store/data_storage.h"

namespace ky::combat {

void DataStorage::update_actor_row(ActorRow row)
{
    write([&](StorageState& state) { state.feeds.update_actor_row(std::move(row)); });
}

void DataStorage::update_abyss_siege(std::vector<AbyssWar> wars, std::vector<AbyssArtifact> artifacts)
{
    auto const now = static_cast<std::int64_t>(ky::unix_time_ms());
    write([&](StorageState& state) { state.feeds.update_abyss_siege(std::move(wars), std::move(artifacts), now); });
}

std::optional<AbyssSiegeCopy> DataStorage::abyss_siege_since(std::uint64_t known) const
{
    return read([&](StorageState const& state) { return state.feeds.abyss_siege_since(known); });
}

}
