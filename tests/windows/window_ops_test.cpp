/*
 * Tests the questions and requests that go from a window label through the shell to the native
 * window stack. Two fakes stand in: the shell turns a label into a native handle and knows the
 * monitors, and the desktop holds the facts of each handle. A test fills in both, calls the
 * operation and checks its answer or the requests the fakes noted down.
 */
#include "windows/window_ops.h"

#include "support/fake_shell.h"
#include "support/fake_window_stack.h"
#include "support/monitors.h"

#include <gtest/gtest.h>

namespace ky::windows {
namespace {

using window_stack::Area;
using window_stack::InputShape;
using window_stack::WindowFacts;

class WindowOpsTest : public ::testing::Test {
protected:
    WindowOpsTest()
    {
        (void)shell.create_window({ .label = "main" });
        // This handle ties the two fakes together: facts stored in the desktop under it are the
        // ones found for the label main.
        meter = *shell.native_window("main");
    }

    shell::FakeShell shell;
    test::FakeWindowStack desktop;
    std::uint64_t meter { 0 };
};

TEST_F(WindowOpsTest, state_text_reads_the_windows_facts)
{
    struct Case {
        char const* name;
        WindowFacts facts;
        char const* text;
    } const cases[] = {
        { "a plain window", { .visible = true }, "shown true, click-through false, topmost false, layered false, never activates false" },
        { "a locked meter", { .visible = true, .on_top = true, .input = InputShape::Partial, .layered = true, .never_activates = true },
            "shown true, click-through true, topmost true, layered true, never activates true" },
        { "a hidden click-through window", { .input = InputShape::Empty }, "shown false, click-through true, topmost false, layered false, never activates false" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The same handle gets new facts in every round. Partial and Empty input both read as
        // click-through true, the default shape as false.
        desktop.windows[meter] = c.facts;
        EXPECT_EQ(state_text(shell, "main", desktop), c.text);
    }
}

TEST_F(WindowOpsTest, without_a_native_window_the_questions_give_their_neutral_answers)
{
    EXPECT_EQ(state_text(shell, "settings", desktop), "no window handle");
    EXPECT_EQ(state_text(shell, "main", desktop), "no window handle") << "the desktop does not know the window";
    EXPECT_EQ(covering_window_title(shell, "settings", desktop), std::nullopt);
    EXPECT_FALSE(covered_by_other_topmost(shell, "settings", desktop));
    auto reasserted = reassert_topmost(shell, "settings", desktop);
    ASSERT_FALSE(reasserted);
    EXPECT_EQ(reasserted.error().message(), "no window handle");
    EXPECT_TRUE(desktop.put_on_top_requests.empty());
}

TEST_F(WindowOpsTest, the_on_top_walk_uses_the_shells_monitors)
{
    shell.set_monitors(test::two_monitors());
    desktop.add(meter, { .visible = true, .on_top = true, .own_process = true, .area = Area { 2000, 100, 400, 300 } });
    // Full screen on the second monitor, whose place only the shell knows.
    desktop.add(0x600001, { .visible = true, .on_top = true, .pid = 700, .area = Area { 1920, 0, 2560, 1440 } });
    desktop.programs[700] = "C:\\Lossless Scaling\\LosslessScaling.exe";

    EXPECT_TRUE(covered_by_other_topmost(shell, "main", desktop));
    // The question also acts: while it finds the cover, it asks the desktop to put the meter back
    // on top.
    EXPECT_EQ(desktop.put_on_top_requests, std::vector<std::uint64_t> { meter });

    // The other window is now 2560 of 7680 pixels wide, so it no longer fills a monitor and does
    // not count as a cover.
    shell.set_monitors({ test::monitor("wide", { 0, 0, 7680, 1440 }) });
    EXPECT_FALSE(covered_by_other_topmost(shell, "main", desktop)) << "a third of one wide monitor";
}

TEST_F(WindowOpsTest, a_drag_goes_to_the_window_manager)
{
    start_drag(shell, "main");
    // A label without a window must be harmless, and main must still show a single drag.
    start_drag(shell, "gone");
    EXPECT_EQ(shell.window("main")->calls, std::vector<std::string> { "move_drag" });
}

}
}
