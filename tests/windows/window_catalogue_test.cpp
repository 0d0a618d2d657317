/*
 * Checks the fixed facts of each tool window kind and the spec built from them. The kind supplies
 * title, smallest size, script and look, while the caller supplies label and rectangle. The
 * remaining tests cover how labels are recognised as tool windows and how fight windows are
 * counted and offset.
 */
#include "windows/window_catalogue.h"

#include <gtest/gtest.h>

namespace ky::windows {
namespace {

using shell::Size;

TEST(WindowCatalogue, each_kind_has_its_title_sizes_and_key)
{
    // The script is compared only as a prefix, since more text may follow it. Fight has its own
    // geometry key but opens the same 'details' view as Details.
    struct Case {
        ToolWindow kind;
        char const* title;
        Size size;
        Size min_size;
        char const* key;
        char const* script;
        SavedSize saved_size;
    };
    Case const cases[] = {
        { ToolWindow::Settings, "Solvey \xE2\x80\x94 Settings", { 760, 820 }, { 520, 420 }, "settings", "\nwindow.__KY_VIEW__ = 'settings';", SavedSize::Ignored },
        { ToolWindow::Details, "Solvey \xE2\x80\x94 Details", { 1180, 760 }, { 520, 360 }, "details", "window.__KY_VIEW__ = 'details';", SavedSize::Used },
        { ToolWindow::Fight, "Solvey \xE2\x80\x94 Fight", { 1180, 760 }, { 520, 360 }, "fight", "window.__KY_VIEW__ = 'details';", SavedSize::Used },
        { ToolWindow::History, "Solvey \xE2\x80\x94 Battle History", { 1100, 720 }, { 480, 360 }, "history", "window.__KY_VIEW__ = 'history';", SavedSize::Used },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.title);
        auto const& row = tool_window_kind(c.kind);
        EXPECT_EQ(row.title, c.title);
        EXPECT_EQ(row.default_size, c.size);
        EXPECT_EQ(row.min_size, c.min_size);
        EXPECT_EQ(row.geometry_key, c.key);
        EXPECT_EQ(row.saved_size, c.saved_size);

        // The rectangle differs from every default size, so the checks show that the spec takes
        // its size from the caller. The negative y must pass through unchanged.
        auto const spec = tool_window_spec(c.kind, "label-x", { 10, -20, 300, 200 });
        EXPECT_TRUE(spec.startup_script.starts_with(c.script)) << spec.startup_script;
        EXPECT_EQ(spec.label, "label-x");
        EXPECT_EQ(spec.title, c.title);
        EXPECT_EQ(spec.url, "ky://localhost/index.html");
        EXPECT_EQ(spec.position, (shell::Point { 10, -20 }));
        EXPECT_EQ(spec.size, (Size { 300, 200 }));
        EXPECT_EQ(spec.min_size, c.min_size);
        EXPECT_EQ(spec.decorations, shell::Decorations::Frameless);
        EXPECT_EQ(spec.stacking, shell::Stacking::OnTop);
        EXPECT_FALSE(spec.transparent);
        EXPECT_EQ(spec.background, (shell::Rgba { 10, 14, 22, 255 }));
        EXPECT_EQ(spec.taskbar, shell::Taskbar::Shown);
        EXPECT_EQ(spec.visibility, shell::Visibility::Shown);
        EXPECT_EQ(spec.focus_on_show, shell::FocusOnShow::Take);
        EXPECT_EQ(spec.resizing, shell::Resizing::Resizable);
    }
}

TEST(WindowCatalogue, a_window_is_never_built_smaller_than_one_pixel)
{
    // Width 0 and height -5 are both raised to 1.
    auto const spec = tool_window_spec(ToolWindow::History, "history", { 0, 0, 0, -5 });
    EXPECT_EQ(spec.size, (Size { 1, 1 }));
}

TEST(WindowCatalogue, the_settings_script_sends_close_and_quit_to_the_core)
{
    std::string_view const script = settings_view_script();
    // Looks only for these pieces of text; the script is not run.
    for (std::string_view part : { "'settings-hidden'", "'close_settings_window'", "'quit_app'", "quitButton", "settingsClose", "'Escape'", "kyShell" }) {
        SCOPED_TRACE(part);
        EXPECT_NE(script.find(part), std::string_view::npos);
    }
}

TEST(WindowCatalogue, tool_windows_by_label)
{
    struct Case {
        char const* label;
        bool tool;
    };
    // Labels match exactly and by case, except that whatever begins with "details-" counts, even
    // with nothing after the dash.
    Case const cases[] = {
        { "settings", true },
        { "details", true },
        { "history", true },
        { "details-", true },
        { "details-1234", true },
        { "main", false },
        { "details_1", false },
        { "Settings", false },
        { "plugins-dock", false },
        { "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(is_tool_window(c.label), c.tool);
    }
}

TEST(WindowCatalogue, fight_windows_cascade_and_the_seventh_starts_over)
{
    // The index is the number of fight windows already open. Each adds 34 pixels up to five, 5 *
    // 34 = 170; six open gives 0 again and seven gives 34.
    int const offsets[] = { 0, 34, 68, 102, 136, 170, 0, 34 };
    for (std::size_t open = 0; open < std::size(offsets); ++open) {
        SCOPED_TRACE(open);
        EXPECT_EQ(fight_cascade_offset(open), offsets[open]);
    }
    // Only "details-" and "details-7" count: "details" has no dash, and in "xdetails-1" the prefix
    // is not at the start.
    EXPECT_EQ(count_fight_windows({ "main", "details", "details-", "details-7", "history", "xdetails-1" }), 2u);
}

}
}
