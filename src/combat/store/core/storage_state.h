#pragma once

#include "combat/store/entities/entities.h"
#include "combat/store/events/feed_tables.h"
#include "combat/store/events/recent_entries.h"
#include "combat/store/hp/hp.h"
#include "combat/store/identity/identity.h"
#include "combat/store/kda/deaths.h"
#include "combat/store/party/party.h"
#include "combat/store/progress/progress.h"
#include "combat/store/targets/targets.h"
#include "combat/store/training/training.h"
#include "combat/store/zones/zones.h"

namespace ky::combat {

// The bulk of the combat store, one struct per topic, reached only under
// DataStorage's main lock. Each topic's operations sit in its own file pair and
// run with that lock held by their caller (the write lock for every one that
// changes something); an operation that spans topics takes the ones it needs.
// The stagger and buff records are side stores with their own locks.
struct StorageState {
    TargetsState targets;
    EntitiesState entities;
    HpState hp;
    DeathsState deaths;
    IdentityState identity;
    PartyState party;
    ZonesState zones;
    TrainingState training;
    ProgressState progress;
    RecentEntries recent;
    FeedTablesState feeds;
};

}
