/*
 * Joins the evidence interface to the functions that handle slice files: saving hands them a
 * snapshot of the packet ring, while pruning and deleting pass straight through.
 */
#include "share/fight_evidence.h"

#include "share/share_state.h"
#include "share/slice_saving.h"

#include <utility>

namespace ky::share {

namespace {

class RingEvidence final : public FightEvidence {
public:
    explicit RingEvidence(std::shared_ptr<capture::PacketRing const> ring)
        : m_ring(std::move(ring))
    {
    }

    Result<void> save_fight_slice(std::filesystem::path const& app_data_dir, combat::FightRecord const& record, combat::SaveContext const& context) override
    {
        std::vector<capture::RingPacket> held;
        // Without a ring the list stays empty and the save still goes ahead.
        if (m_ring)
            held = m_ring->snapshot();
        KY_TRY_VOID(share::save_fight_slice(app_data_dir, record, context, std::move(held)));
        return {};
    }

    // The share:: prefix is needed: the bare name would find this member and call itself without
    // end. The same holds for the deletion below.
    void prune_orphan_slices(std::filesystem::path const& app_data_dir) override { share::prune_orphan_slices(app_data_dir); }

    void delete_fight_files(std::filesystem::path const& app_data_dir, std::string_view fight_id) override
    {
        share::delete_fight_files(app_data_dir, fight_id);
    }

private:
    std::shared_ptr<capture::PacketRing const> m_ring;
};

}

std::shared_ptr<FightEvidence> ring_evidence(std::shared_ptr<capture::PacketRing const> ring) { return std::make_shared<RingEvidence>(std::move(ring)); }

}
