// The flight-power pin's three commands: the meter opens and closes the pin,
// the pin's page reports what it shows and asks for drags.
#include "app/commands/window_commands.h"

#include "support/command_harness.h"
#include "support/loop_app.h"
#include "windows/fp_pin_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace ky::app::commands {
namespace {

using nlohmann::json;

// Runs the pin's commands against a fake shell that keeps its windows and the calls made on them,
// so the tests read the effects from there and from the desk state.
class FpPinCommands : public ::testing::Test {
protected:
    FpPinCommands()
    {
        m_app.register_state();
        (void)m_app.shell.create_window({ .label = "main" });
    }

    // `label` names the window the call comes from. It matters because the report and the drag
    // count only when sent by the pin's own page.
    std::shared_ptr<test::CommandOutcome> run(void (*handler)(Call&), std::string const& name, json args, std::string const& label)
    {
        return test::run_command(m_app.handle(), handler, name, std::move(args), label);
    }
    std::shared_ptr<test::CommandOutcome> show(bool on) { return run(&fp_pin_show, "fp_pin_show", { { "on", on } }, "main"); }

    // Returns the window by value, as it stands now. Ask again after a command instead of keeping
    // an earlier result.
    std::optional<shell::FakeShell::FakeWindow> pin() { return m_app.shell.window("fp-pin"); }
    // Counts the drags since the pin was opened. The pin must be open, since the empty optional is
    // not checked before it is dereferenced.
    int drags() { return static_cast<int>(std::ranges::count(pin()->calls, "move_drag")); }

    test::LoopApp m_app;
};

TEST_F(FpPinCommands, the_meter_opens_the_pin_once_and_closes_it)
{
    EXPECT_EQ(show(false)->value(), nullptr) << "closing no pin is no fault";
    EXPECT_EQ(show(true)->value(), nullptr);
    ASSERT_TRUE(pin());
    EXPECT_EQ(pin()->size, (shell::Size { 100, 34 }));
    EXPECT_EQ(show(true)->value(), nullptr);
    // `pin()` finds a window by its label and could not tell one from two, so the labels are
    // counted.
    EXPECT_EQ(std::ranges::count(m_app.shell.window_labels(), "fp-pin"), 1);
    EXPECT_EQ(show(false)->value(), nullptr);
    EXPECT_FALSE(pin());
}

TEST_F(FpPinCommands, the_pages_report_counts_only_from_the_pin)
{
    ASSERT_EQ(show(true)->value(), nullptr);
    EXPECT_EQ(run(&fp_pin_shown, "fp_pin_shown", { { "shown", false } }, "main")->value(), nullptr);
    // No value means the whole window takes clicks; an empty list means no part of it does. The
    // two look alike but are opposites.
    EXPECT_EQ(pin()->clickable_areas, std::nullopt) << "the meter's report changes nothing";
    EXPECT_TRUE(m_app.state->desk.fp_pin_shown());

    EXPECT_EQ(run(&fp_pin_shown, "fp_pin_shown", { { "shown", false } }, "fp-pin")->value(), nullptr);
    EXPECT_EQ(pin()->clickable_areas, std::vector<shell::Rect> {}) << "an empty pin lets clicks through";
    EXPECT_EQ(run(&fp_pin_shown, "fp_pin_shown", { { "shown", true } }, "fp-pin")->value(), nullptr);
    EXPECT_EQ(pin()->clickable_areas, std::nullopt) << "a pin that shows something takes clicks";

    EXPECT_EQ(run(&fp_pin_shown, "fp_pin_shown", json::object(), "fp-pin")->error(),
        "invalid args `shown` for command `fp_pin_shown`: command fp_pin_shown missing required key shown");
    EXPECT_EQ(run(&fp_pin_shown, "fp_pin_shown", { { "shown", "false" } }, "fp-pin")->error(),
        "invalid args `shown` for command `fp_pin_shown`: invalid type: string \"false\", expected a boolean");
    // The last accepted report said true. Had the text "false" been read as a boolean, this would
    // have changed.
    EXPECT_TRUE(m_app.state->desk.fp_pin_shown()) << "a refused call changes nothing";
}

TEST_F(FpPinCommands, a_locked_pin_is_dragged_only_while_the_layout_is_edited)
{
    ASSERT_EQ(show(true)->value(), nullptr);
    m_app.state->settings->set("dpsMeter.overlayLocked", "true");
    EXPECT_EQ(run(&fp_pin_drag, "fp_pin_drag", json::object(), "fp-pin")->value(), nullptr);
    // The command answers null whether or not it moves anything, so only the recorded calls show
    // that the lock held.
    EXPECT_EQ(drags(), 0);
    (void)m_app.state->desk.set_layout_editing(true);
    EXPECT_EQ(run(&fp_pin_drag, "fp_pin_drag", json::object(), "fp-pin")->value(), nullptr);
    EXPECT_EQ(drags(), 1);
    EXPECT_EQ(run(&fp_pin_drag, "fp_pin_drag", json::object(), "main")->value(), nullptr);
    EXPECT_EQ(drags(), 1) << "a press elsewhere moves nothing";
    // The drag request sent from the main window must not move that window either.
    EXPECT_TRUE(m_app.shell.window("main")->calls.empty());
}

}
}
