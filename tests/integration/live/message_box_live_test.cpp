// Message boxes and the other desktop requests a worker thread makes of the
// shell on a real X server: the user answers boxes and folder pickers with keys,
// a box stays above other windows, in front of its owner, and a picture put on
// the clipboard is offered to other programs as PNG.
#include "app/dialogs.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/testing/test_control.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ky::app {
namespace {

using shell::asset_url;
using shell::Point;
using shell::WindowSpec;

// A failed command and one that printed nothing both give "", so callers read either as "not
// there".
std::string run(std::vector<std::string> args)
{
    auto done = test::run_command(args);
    return done.exit_code == 0 ? done.output : "";
}

// The X window whose title is exactly `title`, or 0.
std::uint64_t window_titled(std::string const& title)
{
    // The title sits between ^ and $ because xdotool matches a pattern: without them "Update"
    // would also find "Update ready". A search without a match exits with non-zero, which run()
    // turns into "", and the test for empty keeps stoull from throwing on it. With several matches
    // stoull stops at the first newline and takes the first id.
    auto found = run({ "xdotool", "search", "--name", "^" + title + "$" });
    return found.empty() ? 0 : std::stoull(found);
}

// For a window that has just gone xprop fails and this is "", so a search for a property in it
// simply finds nothing.
std::string properties(std::uint64_t window) { return run({ "xprop", "-id", std::to_string(window), "_NET_WM_STATE", "WM_TRANSIENT_FOR" }); }

// xdotool prints window ids in decimal, xprop in lowercase hex, so an id has to be rewritten
// before it is looked for in xprop's text: 10485763 becomes 0xa00003.
std::string box_hex(std::uint64_t id)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(id));
    return text;
}

// One question asked on a thread of its own, as the worker pool asks it.
class Asking {
public:
    // The thread starts inside the constructor and outlives the call, so it takes its own copy of
    // the caption. The shell is held by reference and must outlive this object.
    Asking(shell::gtk::GtkShell& shell, std::string caption)
        : m_shell(shell)
        , m_thread([this, &shell, caption] {
            // The answer is stored before the flag, so a test that sees answered() reads the final
            // yes().
            m_yes = dialogs::ask_yes_no_with(shell, caption, "Install the update now?");
            m_answered = true;
        })
    {
    }
    ~Asking()
    {
        // A test that stops early leaves the box open: ending the shell answers it.
        if (!m_answered)
            m_shell.finish();
        // Nothing turns the UI loop during the join, so the question must have been answered by
        // now, by a key or by finish() above.
        m_thread.join();
    }
    bool answered() const { return m_answered; }
    bool yes() const { return m_yes; }

private:
    shell::gtk::GtkShell& m_shell;
    std::atomic<bool> m_answered { false };
    std::atomic<bool> m_yes { false };
    // Declared last because members are initialised in this order: the thread writes both atomics
    // and may do so as soon as it exists.
    std::thread m_thread;
};

class MessageBoxLiveTest : public ::testing::Test {
protected:
    // One X server serves the whole suite, while SetUp makes a new shell for each test, so a test
    // may end its shell without harming the next.
    static void SetUpTestSuite() { s_display = std::make_unique<test::VirtualDisplay>(); }
    static void TearDownTestSuite() { s_display.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_display->ready()) << s_display->error();
        m_shell = std::make_unique<shell::gtk::GtkShell>(shell::gtk::GtkShellOptions {});
        m_shell->set_assets(shell::testing::test_page_assets(), shell::testing::test_page_policy());
        // begin() gives an optional that is empty on success. The thread calling it here, the
        // test's own, is the UI thread: boxes appear and keys arrive only while the test pumps.
        ASSERT_FALSE(m_shell->begin({}).has_value());
        m_control = std::make_unique<shell::testing::TestControl>(*m_shell);
    }

    void TearDown() override
    {
        // The control was built on a reference to the shell, so it goes first.
        m_control.reset();
        m_shell.reset();
    }

    // Label and title are the same text, and the page is fixed, so a spec passed in needs only
    // place, size and visibility.
    void open(std::string const& label, WindowSpec spec)
    {
        spec.label = label;
        spec.title = label;
        spec.url = asset_url("index.html");
        ASSERT_TRUE(m_shell->create_window(std::move(spec)));
        m_control->pump_for(300);
    }

    // The box's X window once it is shown and the window manager keeps it above, else 0.
    std::uint64_t wait_for_box(std::string const& caption)
    {
        std::uint64_t box = 0;
        // The UI thread must keep turning here, since it is the one that shows the box for the
        // waiting worker. Being mapped is not enough: the window manager sets the above state a
        // moment later, so both are polled together.
        m_control->pump_until(
            [&] {
                box = window_titled(caption);
                return box != 0 && properties(box).find("_NET_WM_STATE_ABOVE") != std::string::npos;
            },
            10000);
        return box;
    }

    bool is_active(std::uint64_t window)
    {
        // xdotool ends its decimal id with a newline, hence the "\n" in the comparison.
        return m_control->pump_until([&] { return run({ "xdotool", "getactivewindow" }) == std::to_string(window) + "\n"; }, 5000);
    }

    // Runs `work` on a thread of its own while the UI thread turns; its result.
    template<typename F>
    auto while_pumping(F work, int timeout_ms = 20000)
    {
        // std::launch::async is needed: a deferred task would never report ready, and its work
        // would then run on the UI thread inside get().
        auto done = std::async(std::launch::async, std::move(work));
        m_control->pump_until([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, timeout_ms);
        return done.get();
    }

    static inline std::unique_ptr<test::VirtualDisplay> s_display;
    std::unique_ptr<shell::gtk::GtkShell> m_shell;
    std::unique_ptr<shell::testing::TestControl> m_control;
};

// The three cases share the two windows, and each asks anew. Both windows are visible, and the box
// is expected to pick "settings" as its owner, not "main".
TEST_F(MessageBoxLiveTest, a_yes_no_box_is_above_in_front_of_the_settings_window_and_answers_the_key_pressed)
{
    struct Case {
        char const* name;
        char const* key;
        bool yes;
    };
    Case const cases[] = {
        { "Return chooses Yes", "Return", true },
        { "Escape answers no", "Escape", false },
        { "the window manager's close answers no", "alt+F4", false },
    };
    open("main", WindowSpec { .position = Point { 40, 40 }, .size = { 300, 120 } });
    open("settings", WindowSpec { .position = Point { 100, 100 }, .size = { 500, 400 } });
    auto settings = m_shell->native_window("settings");
    ASSERT_TRUE(settings);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Asking asking(*m_shell, "Update ready");
        auto box = wait_for_box("Update ready");
        ASSERT_NE(box, 0u);
        EXPECT_NE(properties(box).find("WM_TRANSIENT_FOR(WINDOW): window id # " + box_hex(*settings)), std::string::npos) << properties(box);
        // xdotool sends the key to whichever window has the focus, so pressing before the box is
        // active would leave the question unanswered.
        ASSERT_TRUE(is_active(box));
        run({ "xdotool", "key", c.key });
        ASSERT_TRUE(m_control->pump_until([&] { return asking.answered(); }, 10000));
        EXPECT_EQ(asking.yes(), c.yes);
        // The next case uses the same caption; without this wait window_titled() could find the
        // old box and send its key there.
        EXPECT_TRUE(m_control->pump_until([] { return window_titled("Update ready") == 0; }, 5000));
    }
}

// "main" is hidden and so cannot own the box. "below" is visible and large, but is not taken as
// owner either; it is there for the box to come in front of.
TEST_F(MessageBoxLiveTest, with_no_window_shown_the_box_has_no_owner_and_still_comes_to_the_front_above)
{
    open("main", WindowSpec { .position = Point { 40, 40 }, .size = { 300, 120 }, .visibility = shell::Visibility::Hidden });
    open("below", WindowSpec { .position = Point { 0, 0 }, .size = { 800, 600 } });
    Asking asking(*m_shell, "Restart needed");
    auto box = wait_for_box("Restart needed");
    ASSERT_NE(box, 0u);
    // xprop names a property even when it is not set, so the search is for the form that carries a
    // window id.
    EXPECT_EQ(properties(box).find("WM_TRANSIENT_FOR(WINDOW): window id"), std::string::npos) << properties(box);
    ASSERT_TRUE(is_active(box));
    run({ "xdotool", "key", "Return" });
    ASSERT_TRUE(m_control->pump_until([&] { return asking.answered(); }, 10000));
    EXPECT_TRUE(asking.yes());
}

// Asking turns the outcome into a plain yes or no, so the later request calls message_box itself
// to see the error behind that "no".
TEST_F(MessageBoxLiveTest, a_box_open_when_the_shell_ends_answers_no_and_later_ones_answer_at_once)
{
    open("settings", WindowSpec { .position = Point { 100, 100 }, .size = { 500, 400 } });
    {
        Asking asking(*m_shell, "Update ready");
        ASSERT_NE(wait_for_box("Update ready"), 0u);
        // This runs on the UI thread while the worker is blocked in its question. The loop below
        // only sleeps, up to about 5 s in steps of 10 ms, so pumping cannot be what frees the
        // worker.
        m_shell->finish();
        // The asking thread must be free without any further turn of the loop.
        for (int waited = 0; waited < 5000 && !asking.answered(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(asking.answered());
        EXPECT_FALSE(asking.yes());
    }
    auto late = std::async(std::launch::async, [&] { return m_shell->message_box({ .kind = shell::MessageBoxKind::YesNo, .caption = "Late" }); });
    ASSERT_EQ(late.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto answer = late.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "the window shell has no display to show a message box on");
}

// The UI thread would have to draw the box it is waiting for, so a wait there could never end; an
// error comes back instead.
TEST_F(MessageBoxLiveTest, asked_on_the_ui_thread_the_box_is_refused_at_once)
{
    auto answer = m_shell->message_box({ .kind = shell::MessageBoxKind::Error, .caption = "Oops" });
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "a message box cannot wait on the UI thread");
}

TEST_F(MessageBoxLiveTest, a_picture_on_the_clipboard_is_offered_as_png)
{
    // Four bytes a pixel, 2 × 1 × 4 = 8: one red pixel, then one blue, both opaque.
    shell::ClipboardImage image { .width = 2, .height = 1, .rgba = { 255, 0, 0, 255, 0, 0, 255, 255 } };
    auto set = while_pumping([&] { return m_shell->set_clipboard_image(image); });
    ASSERT_TRUE(set) << set.error().message();
    // Under X the program that owns the clipboard hands out its contents on request. Here that is
    // this process, so xclip gets its reply only while the UI thread turns.
    auto targets = while_pumping([] { return run({ "xclip", "-selection", "clipboard", "-t", "TARGETS", "-o" }); });
    EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
    auto png = while_pumping([] { return run({ "xclip", "-selection", "clipboard", "-t", "image/png", "-o" }); });
    // A PNG has 8 signature bytes, then a 4-byte length and the 4-byte name IHDR, so width is at
    // 16 and height at 20, ending at byte 24. The signature's first byte is not a letter, so "PNG"
    // starts at 1.
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // IHDR's width and height: 2 × 1.
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\2\0\0\0\1", 8));

    // 2 × 2 pixels need 16 bytes and only 3 are given. The refusal comes without pumping, so it
    // may be asked for directly on the UI thread.
    shell::ClipboardImage malformed { .width = 2, .height = 2, .rgba = { 1, 2, 3 } };
    auto refused = m_shell->set_clipboard_image(malformed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "the picture's size does not match its pixels");
}

// Cancelling is a success that holds no folder, not an error: the answer itself must be true in
// both cases, and only its content differs.
TEST_F(MessageBoxLiveTest, the_folder_picker_belongs_to_its_window_and_answers_the_key_pressed)
{
    test::TempDir start;
    open("details", WindowSpec { .position = Point { 100, 100 }, .size = { 500, 400 } });
    auto owner = m_shell->native_window("details");
    ASSERT_TRUE(owner);
    struct Case {
        char const* name;
        char const* key;
        std::optional<std::string> chosen;
    } const cases[] = {
        { "Escape cancels", "Escape", std::nullopt },
        { "Return takes the folder it opened in", "Return", start.path().string() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto asked = std::async(std::launch::async, [&] { return m_shell->pick_folder({ .owner = "details", .start_folder = start.path().string(), .title = "Pick it" }); });
        std::uint64_t picker = 0;
        // The assignment inside the condition keeps the id found by the last poll for the checks
        // that follow.
        ASSERT_TRUE(m_control->pump_until([&] { return (picker = window_titled("Pick it")) != 0; }, 10000));
        auto const transient = run({ "xprop", "-id", std::to_string(picker), "WM_TRANSIENT_FOR" });
        EXPECT_NE(transient.find("window id # " + box_hex(*owner)), std::string::npos) << transient;
        ASSERT_TRUE(m_control->pump_until([&] { return run({ "xdotool", "getactivewindow" }) == std::to_string(picker) + "\n"; }, 5000));
        m_control->pump_for(300); // the file list fills in before keys count
        run({ "xdotool", "key", c.key });
        ASSERT_TRUE(m_control->pump_until([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
        auto answer = asked.get();
        ASSERT_TRUE(answer) << answer.error().message();
        EXPECT_EQ(*answer, c.chosen);
        EXPECT_TRUE(m_control->pump_until([] { return window_titled("Pick it") == 0; }, 5000));
    }
}

TEST_F(MessageBoxLiveTest, a_picker_open_when_the_shell_ends_answers_an_error_and_the_ui_thread_is_refused_at_once)
{
    auto on_ui = m_shell->pick_folder({ .title = "Now" });
    ASSERT_FALSE(on_ui);
    EXPECT_EQ(on_ui.error().message(), "a folder picker cannot wait on the UI thread");

    // No owner is named here, so no window has to be opened first.
    auto asked = std::async(std::launch::async, [&] { return m_shell->pick_folder({ .title = "Open at the end" }); });
    ASSERT_TRUE(m_control->pump_until([] { return window_titled("Open at the end") != 0; }, 10000));
    m_shell->finish();
    // Again there is no pumping after finish(). The picker's caller gets an error, which keeps the
    // shell's end apart from a user's cancel.
    ASSERT_EQ(asked.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto answer = asked.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "the window shell has ended");
}

// Outside the fixture, as it needs neither an X server nor begin(). The request still comes from
// another thread, since on the UI thread it could be refused for that reason instead.
TEST(MessageBoxNoDisplay, a_shell_that_never_started_answers_at_once)
{
    shell::gtk::GtkShell shell(shell::gtk::GtkShellOptions {});
    auto answer = std::async(std::launch::async, [&] { return shell.message_box({ .kind = shell::MessageBoxKind::YesNo, .caption = "Update" }); });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto result = answer.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "the window shell has no display to show a message box on");
}

}
}
