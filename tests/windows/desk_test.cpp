#include "windows/desk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ky::windows {
namespace {

constexpr auto Menu = HideReason::GameMenu;
constexpr auto Hotkey = HideReason::PluginWindowsHotkey;
constexpr auto Closed = HideReason::GameClosed;
constexpr auto Shut = HideReason::ClosedByPlugin;
constexpr auto Rules = HideReason::MeterRules;

// One call on the desk, written as data so that a case can list its calls in order. DropEverywhere
// takes the reason from every window that has it, while Add and Drop act on the window "w" alone.
struct Step {
    enum class Act { Add,
        Drop,
        DropEverywhere } act;
    HideReason reason;
};

Step add(HideReason reason) { return { Step::Act::Add, reason }; }
Step drop(HideReason reason) { return { Step::Act::Drop, reason }; }
Step drop_everywhere(HideReason reason) { return { Step::Act::DropEverywhere, reason }; }

// Reasons form a set and not a count. Added twice and dropped once, a reason is gone; dropped
// before it was added, it leaves no debt that would cancel the later add.
TEST(Desk, a_window_is_shown_exactly_when_no_reason_to_hide_it_is_left)
{
    struct Case {
        char const* name;
        std::vector<Step> steps;
        bool shown;
    } const cases[] = {
        { "no reason", {}, true },
        { "one reason", { add(Menu) }, false },
        { "one reason dropped", { add(Menu), drop(Menu) }, true },
        { "added twice, dropped once", { add(Hotkey), add(Hotkey), drop(Hotkey) }, true },
        { "dropped before it was added", { drop(Menu), add(Menu) }, false },
        { "two reasons, the first dropped", { add(Menu), add(Hotkey), drop(Menu) }, false },
        { "two reasons, the second dropped", { add(Menu), add(Hotkey), drop(Hotkey) }, false },
        { "two reasons, both dropped in order", { add(Menu), add(Hotkey), drop(Menu), drop(Hotkey) }, true },
        { "two reasons, both dropped the other way", { add(Hotkey), add(Menu), drop(Menu), drop(Hotkey) }, true },
        { "dropping another reason keeps it hidden", { add(Hotkey), drop(Menu) }, false },
        { "dropped everywhere", { add(Menu), add(Hotkey), drop_everywhere(Hotkey) }, false },
        { "every reason dropped everywhere", { add(Menu), add(Hotkey), drop_everywhere(Hotkey), drop_everywhere(Menu) }, true },
        { "added again after a drop", { add(Menu), drop(Menu), add(Menu) }, false },
        { "three reasons, two dropped", { add(Closed), add(Menu), add(Hotkey), drop(Hotkey), drop(Closed) }, false },
        { "three reasons, all dropped in another order", { add(Closed), add(Menu), add(Hotkey), drop(Menu), drop_everywhere(Closed), drop(Hotkey) }, true },
        { "closed by its plugin", { add(Shut) }, false },
        { "closed by its plugin, another reason dropped", { add(Shut), add(Menu), drop_everywhere(Menu) }, false },
        { "opened again by its plugin while the game is closed", { add(Closed), add(Shut), drop(Shut) }, false },
        { "opened again, every reason gone", { add(Shut), add(Closed), drop(Shut), drop_everywhere(Closed) }, true },
        { "minimised by the meter's rules while a menu was open, the menu closed", { add(Rules), add(Menu), drop_everywhere(Menu) }, false },
        { "the meter's rules let go while a menu is open", { add(Menu), add(Rules), drop(Rules) }, false },
        { "the meter's rules and the menu both let go", { add(Rules), add(Menu), drop(Rules), drop_everywhere(Menu) }, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        // A plain model of the reasons that "w" should have after each step, one flag per reason.
        // The desk's answers are compared with it before the flag changes, because they tell what
        // was true before the call.
        std::vector<bool> held(HIDE_REASON_COUNT, false);
        for (auto const& step : c.steps) {
            // The reason's number serves as the index, so HIDE_REASON_COUNT must stay above the
            // value of each reason used here.
            auto const index = static_cast<std::size_t>(step.reason);
            switch (step.act) {
            case Step::Act::Add:
                EXPECT_EQ(desk.add_reason("w", step.reason), !held[index]) << "true only when the reason is new";
                held[index] = true;
                break;
            case Step::Act::Drop:
                EXPECT_EQ(desk.drop_reason("w", step.reason), held[index]) << "true only when the reason held";
                held[index] = false;
                break;
            case Step::Act::DropEverywhere:
                // The answer lists the windows that lost the reason, whether or not they are shown
                // now. With Menu and Hotkey both held, dropping Hotkey everywhere still returns
                // "w", though Menu keeps it hidden.
                EXPECT_EQ(desk.drop_reason_everywhere(step.reason), held[index] ? std::vector<std::string> { "w" } : std::vector<std::string> {});
                held[index] = false;
                break;
            }
        }
        EXPECT_EQ(desk.shown("w"), c.shown);
        // No step ever names this label, so it also shows that a window the desk has no record of
        // counts as shown.
        EXPECT_TRUE(desk.shown("other")) << "a reason belongs to its own window";
        EXPECT_EQ(desk.holds("w", Menu), held[static_cast<std::size_t>(Menu)]);
        EXPECT_EQ(desk.holds("w", Hotkey), held[static_cast<std::size_t>(Hotkey)]);
        EXPECT_EQ(desk.holds("w", Closed), held[static_cast<std::size_t>(Closed)]);
        EXPECT_EQ(desk.holds("w", Shut), held[static_cast<std::size_t>(Shut)]);
    }
}

TEST(Desk, a_reason_lists_its_windows_in_the_order_it_was_added_to_them)
{
    Desk desk;
    // The labels are deliberately not in alphabetical order: a list sorted by label would put
    // "fp-pin" first and fail below.
    for (auto const* label : { "main", "pw_a_clock", "fp-pin" })
        desk.add_reason(label, Menu);
    desk.add_reason("plugin-a", Hotkey);
    desk.add_reason("fp-pin", Hotkey);
    desk.add_reason("main", Menu); // already held: keeps its place
    EXPECT_EQ(desk.held_for(Menu), (std::vector<std::string> { "main", "pw_a_clock", "fp-pin" }));
    EXPECT_EQ(desk.held_for(Hotkey), (std::vector<std::string> { "plugin-a", "fp-pin" }));

    // Returns the windows in the same order as held_for, and "fp-pin" is among them even though
    // the hotkey goes on hiding it. A caller that wants to show windows again has to ask shown()
    // for each.
    EXPECT_EQ(desk.drop_reason_everywhere(Menu), (std::vector<std::string> { "main", "pw_a_clock", "fp-pin" }));
    EXPECT_TRUE(desk.held_for(Menu).empty());
    EXPECT_TRUE(desk.shown("main"));
    EXPECT_FALSE(desk.shown("fp-pin")) << "the hotkey still holds it";
    EXPECT_EQ(desk.held_for(Hotkey), (std::vector<std::string> { "plugin-a", "fp-pin" }));
}

TEST(Desk, a_change_of_a_reasons_whole_set_adds_and_drops_only_that_reason)
{
    Desk desk;
    desk.add_reason("plugin-a", Closed);
    desk.add_reason("plugin-b", Closed);
    desk.add_reason("plugin-b", Menu);
    // The callback edits the set of labels in place, and change_held passes its return value on.
    // Copying the set before the edit is what lets the test see the windows held earlier. The desk
    // then works out the difference: "plugin-b" loses Closed, "plugins-dock" gains it and
    // "plugin-a" stays.
    auto const seen = desk.change_held(Closed, [](std::set<std::string>& held) {
        auto before = held;
        held.erase("plugin-b");
        held.insert("plugins-dock");
        return before;
    });
    EXPECT_EQ(seen, (std::set<std::string> { "plugin-a", "plugin-b" }));
    EXPECT_EQ(desk.held_for(Closed), (std::vector<std::string> { "plugin-a", "plugins-dock" }));
    // Only Closed was taken from "plugin-b". Replacing its whole record would have lost Menu as
    // well and shown the window under an open menu.
    EXPECT_FALSE(desk.shown("plugin-b")) << "the menu still holds it";
    EXPECT_EQ(desk.held_for(Menu), std::vector<std::string> { "plugin-b" });
}

TEST(Desk, a_reason_holds_new_windows_only_while_it_is_set_to)
{
    Desk desk;
    EXPECT_FALSE(desk.holds_new_windows(Hotkey));
    // This flag is kept per reason and not per window. Setting it gives no window the reason.
    desk.set_holds_new_windows(Hotkey, true);
    EXPECT_TRUE(desk.holds_new_windows(Hotkey));
    EXPECT_FALSE(desk.holds_new_windows(Menu)) << "each reason has its own";
    desk.set_holds_new_windows(Hotkey, false);
    EXPECT_FALSE(desk.holds_new_windows(Hotkey));
}

TEST(Desk, a_widgets_own_records_leave_its_reasons_to_hide_alone)
{
    Desk desk;
    desk.add_reason("pw_a_clock", Menu);
    ASSERT_TRUE(desk.begin_opening("pw_a_clock"));
    desk.set_click_areas("pw_a_clock", { .rects = { { 1, 2, 3, 4 } }, .scale = 2 });
    desk.note_stand_in("pw_a_clock", true);
    EXPECT_TRUE(desk.note_pending_place("pw_a_clock", { 1, 2 }));
    EXPECT_TRUE(desk.drop_reason("pw_a_clock", Menu));
    EXPECT_TRUE(desk.shown("pw_a_clock")) << "records kept beside the reasons hide nothing";
    EXPECT_TRUE(desk.opening("pw_a_clock")) << "dropping the last reason keeps the rest of the record";
    EXPECT_EQ(desk.click_areas("pw_a_clock"), (plugins::widgets::ClickAreas { .rects = { { 1, 2, 3, 4 } }, .scale = 2 }));
    desk.forget_click_areas("pw_a_clock");
    // Nothing recorded and an empty list of areas are two different answers. After forgetting
    // there is no value at all, while the empty list set next comes back as a value with no
    // rectangles.
    EXPECT_FALSE(desk.click_areas("pw_a_clock"));
    desk.set_click_areas("pw_a_clock", { .rects = {}, .scale = 1 });
    EXPECT_EQ(desk.click_areas("pw_a_clock"), (plugins::widgets::ClickAreas { .rects = {}, .scale = 1 })) << "an empty list is kept as no areas";
    EXPECT_TRUE(desk.opening("pw_a_clock"));
    EXPECT_EQ(desk.take_stand_ins().size(), 1U);
}

TEST(Desk, an_opening_ends_however_it_ends)
{
    Desk desk;
    EXPECT_TRUE(desk.begin_opening("pw_a_clock"));
    // Refused because the first opening is still under way, so two callers cannot both build the
    // same window.
    EXPECT_FALSE(desk.begin_opening("pw_a_clock"));
    try {
        // The guard does not begin the opening, which has to be done before; it ends it when it
        // goes out of scope. Here the exception unwinds through it, and without the guard the
        // label would stay marked as opening and refuse later attempts.
        OpeningGuard guard(desk, "pw_a_clock");
        throw std::runtime_error("the window could not be built");
    } catch (std::runtime_error const&) {
    }
    EXPECT_FALSE(desk.opening("pw_a_clock"));
    // Ending an opening that never began must do nothing, neither throw nor fail.
    desk.end_opening("pw_never_opened");
}

TEST(Desk, stand_ins_are_taken_out_once)
{
    Desk desk;
    // The flag comes back as created_new in the entry taken out below.
    desk.note_stand_in("pw_a_one", true);
    desk.note_stand_in("pw_a_two", false);
    EXPECT_TRUE(desk.drop_stand_in("pw_a_two"));
    EXPECT_FALSE(desk.drop_stand_in("pw_a_two"));
    auto taken = desk.take_stand_ins();
    ASSERT_EQ(taken.size(), 1U);
    EXPECT_EQ(taken[0].label, "pw_a_one");
    EXPECT_TRUE(taken[0].created_new);
    EXPECT_TRUE(desk.take_stand_ins().empty());
}

TEST(Desk, a_pending_place_is_taken_once_and_the_latest_wins)
{
    Desk desk;
    // True means that no place was pending for this window, which lets a caller start one save per
    // burst of moves. Later moves only replace the place, so the save that takes it gets 3,4 and
    // not 1,2.
    EXPECT_TRUE(desk.note_pending_place("pw_a_one", { 1, 2 })) << "the first move of a burst";
    EXPECT_FALSE(desk.note_pending_place("pw_a_one", { 3, 4 })) << "a later move of the same burst";
    EXPECT_EQ(desk.take_pending_place("pw_a_one"), (shell::Point { 3, 4 }));
    EXPECT_FALSE(desk.take_pending_place("pw_a_one"));
    EXPECT_TRUE(desk.note_pending_place("pw_a_one", { 5, 6 })) << "a move after the save starts a new burst";
}

TEST(Desk, layout_editing_starts_and_ends_once_and_the_pins_report_is_kept)
{
    Desk desk;
    EXPECT_FALSE(desk.layout_editing());
    // The answer is the state before the call. False on a start means that editing was off, and
    // true on an end means that it was on; in both cases the caller is the one that made the
    // change.
    EXPECT_FALSE(desk.set_layout_editing(true)) << "the first start does the work";
    EXPECT_TRUE(desk.set_layout_editing(true)) << "a second start finds it on";
    EXPECT_TRUE(desk.layout_editing());
    EXPECT_TRUE(desk.set_layout_editing(false)) << "the first end does the work";
    EXPECT_FALSE(desk.set_layout_editing(false));
    EXPECT_FALSE(desk.layout_editing());

    // True before any report, and kept apart from the reasons to hide.
    EXPECT_TRUE(desk.fp_pin_shown()) << "a new pin takes the pointer until its page reports";
    desk.set_fp_pin_shown(false);
    EXPECT_FALSE(desk.fp_pin_shown());
    EXPECT_TRUE(desk.shown("fp-pin")) << "the report is no reason to hide the pin";
}

TEST(Desk, the_reopen_set_keeps_ids_once_in_byte_order)
{
    Desk desk;
    // "b" comes twice but is kept once. Capitals sort before small letters in byte order, so "B"
    // precedes "b" in the result.
    for (auto const* id : { "b", "a", "b", "B" })
        desk.remember_for_reopen(id, true);
    desk.remember_for_reopen("a", false);
    // Forgetting an id that was never remembered changes nothing.
    desk.remember_for_reopen("zz", false);
    EXPECT_EQ(desk.reopen_ids(), (std::vector<std::string> { "B", "b" }));
}

TEST(Desk, the_latest_own_move_counts_within_its_span_and_the_layout_places_are_taken_once)
{
    using std::chrono::milliseconds;
    Desk desk;
    // A fixed moment instead of now(), so that the edges of the span can be tested to the
    // millisecond.
    std::chrono::steady_clock::time_point const at { std::chrono::hours(5) };
    EXPECT_FALSE(desk.moved_by_us_within("main", at, milliseconds(400)));
    desk.note_own_move("main", at);
    // The end of the span is not part of it: with a span of 400 ms, a move 399 ms old still counts
    // as ours and one exactly 400 ms old does not.
    EXPECT_TRUE(desk.moved_by_us_within("main", at + milliseconds(399), milliseconds(400)));
    EXPECT_FALSE(desk.moved_by_us_within("main", at + milliseconds(400), milliseconds(400)));
    EXPECT_FALSE(desk.moved_by_us_within("settings", at, milliseconds(400)));

    desk.keep_layout_places({ { "main", { 1, 2 } }, { "damage-numbers", { 3, 4 } } });
    // Replaces the whole list and does not merge by label, so the place of "damage-numbers" is
    // gone as well.
    desk.keep_layout_places({ { "main", { 5, 6 } } });
    // Reading with layout_places leaves the list in place; only take_layout_places below empties
    // it.
    EXPECT_EQ(desk.layout_places(), (std::vector<SavedPlace> { { "main", { 5, 6 } } })) << "a start replaces the places kept before";
    EXPECT_EQ(desk.take_layout_places(), (std::vector<SavedPlace> { { "main", { 5, 6 } } }));
    EXPECT_TRUE(desk.take_layout_places().empty());
    EXPECT_TRUE(desk.moved_by_us_within("main", at, milliseconds(400))) << "taking the places keeps the rest of the record";
}

}
}
