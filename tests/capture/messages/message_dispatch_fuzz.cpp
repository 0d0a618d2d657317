// Feeds arbitrary bytes to the message dispatch as one framed message (twice,
// so remembered embedded records and store state are exercised too), then
// checks that nothing negative was booked.

#include "capture/messages/message_dispatcher.h"
#include "combat/store/damage_numbers/damage_numbers_write.h"
#include "support/store_builders.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using namespace ky;

// libFuzzer counts a trap as a crash and keeps the input, so each broken figure has to end in one.
// A zero passes every check.
void check_no_negative_figures(combat::StorageState const& state)
{
    for (auto const& [target, record] : state.targets.records) {
        if (record.total < 0)
            __builtin_trap();
        for (auto const& [actor, entry] : record.actors) {
            if (entry.total < 0 || entry.heal_given < 0 || entry.received_total < 0)
                __builtin_trap();
            for (auto const& [key, skill] : entry.skills) {
                if (skill.total < 0 || skill.multi_damage < 0 || skill.max < 0)
                    __builtin_trap();
            }
        }
    }
    for (auto const& [healer, record] : state.targets.heals) {
        for (auto const& [key, skill] : record.skills) {
            if (skill.total < 0)
                __builtin_trap();
        }
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // Built anew for each input, so that a failure can be replayed from its bytes alone.
    auto store = std::make_shared<combat::DataStorage>();
    store->damage_numbers().set_damage_numbers_on(true);
    // Gives the input some known ids to name. 6000 is both the local actor and a player, and it is
    // the actor of the pending skill below.
    test::StoreSetup(*store).local(6000).player(6000).player(6001).mob(7000, 2'000'001).small_id(5).boss(7100).dummy(7200);
    // Static, so the JSON is parsed once for the process and not for each input.
    static auto const names = [] {
        auto table = std::make_shared<i18n::SkillNames>();
        (void)table->load(R"({"11020000": "Slash", "12010000": "Guard"})");
        return table;
    }();
    capture::MessageDispatcher dispatcher(store, names, nullptr, { 12'345, 11'030'000 });
    // Set before the first call, so that even the first pass starts with a remembered skill.
    dispatcher.state().pending_skill = capture::PendingSkill { 6000, 11'020'340 };
    std::span<const std::uint8_t> message(data, size);
    dispatcher.message(message, capture::MessagePlace::Stream, 1'760'000'000'000);
    // The time goes up by one and the place changes, so the same bytes also run as a bundled
    // message.
    dispatcher.message(message, capture::MessagePlace::Bundle, 1'760'000'000'001);
    store->read(check_no_negative_figures);
    (void)store->damage_numbers().take_damage_numbers();
    // libFuzzer expects 0 from an input that ran through.
    return 0;
}
