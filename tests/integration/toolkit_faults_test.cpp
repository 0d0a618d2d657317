// The live suites fail on the faults GTK, GDK and GLib report in the program's
// output; the lines that count are picked out of everything else it writes.
#include "support/meter_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ky {
namespace {

// Nine lines go in and six count. Log name and level decide together: CRITICAL counts for Gtk,
// Gdk, GLib-GObject and GLib, WARNING for the two GLib names, while the Gtk-WARNING about a theme
// is left out. The last line holds the words Gtk-CRITICAL and still does not count, so finding the
// name anywhere in a line is not enough.
TEST(ToolkitFaults, picks_out_the_toolkit_checks_and_misuses_and_nothing_else)
{
    std::string const output = "INFO Tray: icon shown\n"
                               "(solvey-dps:812): Gtk-CRITICAL **: 09:08:37.424: gtk_widget_destroy: assertion 'GTK_IS_WIDGET (widget)' failed\n"
                               "(solvey-dps:812): Gdk-CRITICAL **: gdk_window_thaw_toplevel_updates: assertion failed\n"
                               "(solvey-dps:812): GLib-GObject-WARNING **: 09:08:37.423: invalid unclassed pointer in cast to 'GtkWidget'\n"
                               "(solvey-dps:812): GLib-GObject-CRITICAL **: g_object_unref: assertion 'G_IS_OBJECT (object)' failed\n"
                               "(solvey-dps:812): GLib-WARNING **: g_main_context_pop_thread_default: assertion failed\n"
                               "(solvey-dps:812): GLib-CRITICAL **: g_source_remove: assertion 'tag > 0' failed\n"
                               "(solvey-dps:812): Gtk-WARNING **: Theme parsing error: a note, no fault of ours\n"
                               "WARN Plugins: the page mentions Gtk-CRITICAL in its own text\n";
    auto const lines = test::toolkit_fault_lines(output);
    // A wrong count ends the test here, because front() and back() are undefined on an empty list.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_NE(lines.front().find("gtk_widget_destroy"), std::string::npos);
    EXPECT_NE(lines.back().find("g_source_remove"), std::string::npos);
    EXPECT_TRUE(test::toolkit_fault_lines("INFO all well\n").empty());
}

}
}
