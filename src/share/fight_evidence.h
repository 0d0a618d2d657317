#pragma once

// The evidence slices kept beside saved fights (the captured packets of a fight's
// window, for sharing it). Saving, pruning and deleting reach them through this
// interface so the history does not depend on how slices are made.

#include "base/result.h"
#include "capture/packet_ring.h"
#include "combat/records/fight_record.h"
#include "combat/store/core/save_context.h"

#include <filesystem>
#include <memory>
#include <string_view>

namespace ky::share {

class FightEvidence {
public:
    virtual ~FightEvidence() = default;
    // Writes slices/<id>.kyes.gz and slices/<id>.json for the fight.
    virtual Result<void> save_fight_slice(std::filesystem::path const& app_data_dir, combat::FightRecord const& record,
        combat::SaveContext const& context)
        = 0;
    // Removes slice files whose fight file is gone.
    virtual void prune_orphan_slices(std::filesystem::path const& app_data_dir) = 0;
    // Removes the fight's slice files; failures are ignored.
    virtual void delete_fight_files(std::filesystem::path const& app_data_dir, std::string_view fight_id) = 0;
};

// The evidence of a running meter: slices cut from what `ring` holds (copied
// under its lock, built without it), pruning and deleting as the slices folder
// does (share/share_state.h). Any thread; saving is heavy.
std::shared_ptr<FightEvidence> ring_evidence(std::shared_ptr<capture::PacketRing const> ring);

}
