#include "share/fight_evidence.h"

#include "logging/log.h"

namespace ky::share {

namespace {

// Slices need the packet log of the fight window, which this build does not keep.
class NoEvidence final : public FightEvidence {
public:
    Result<void> save_fight_slice(std::filesystem::path const&, combat::FightRecord const& record, combat::SaveContext const&) override
    {
        KY_DEBUG("No slice made for {}: {}", record.id, SLICES_NOT_BUILT);
        return Error(std::string(SLICES_NOT_BUILT));
    }

    void prune_orphan_slices(std::filesystem::path const&) override { KY_DEBUG("No orphan slices pruned: {}", SLICES_NOT_BUILT); }

    void delete_fight_files(std::filesystem::path const&, std::string_view fight_id) override
    {
        KY_DEBUG("No slice files deleted for {}: {}", fight_id, SLICES_NOT_BUILT);
    }
};

}

std::shared_ptr<FightEvidence> no_evidence() { return std::make_shared<NoEvidence>(); }

}
