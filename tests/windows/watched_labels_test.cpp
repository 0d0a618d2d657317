/*
 * Covers the set of labels being watched and the guard that takes a label out again. Adding a
 * label claims it for one watcher and fails while it is taken; the guard gives it back when it
 * ends, so a later watcher can start.
 */
#include "windows/watched_labels.h"

#include <gtest/gtest.h>

#include <utility>

namespace ky::windows {
namespace {

// The comparison is case-sensitive, and "details-7" is a label of its own, not a match for
// "details".
TEST(WatchedLabels, adds_a_label_once_and_compares_exactly)
{
    WatchedLabels labels;
    EXPECT_TRUE(labels.add("details"));
    EXPECT_FALSE(labels.add("details"));
    EXPECT_TRUE(labels.add("Details"));
    EXPECT_TRUE(labels.add("details-7"));
    EXPECT_EQ(labels.size(), 3u);
}

TEST(WatchedLabels, removing_an_absent_label_changes_nothing)
{
    WatchedLabels labels;
    ASSERT_TRUE(labels.add("history"));
    labels.remove("settings");
    EXPECT_TRUE(labels.contains("history"));
    EXPECT_EQ(labels.size(), 1u);
}

TEST(LabelGuard, removes_its_label_when_destroyed_and_leaves_the_others)
{
    WatchedLabels labels;
    ASSERT_TRUE(labels.add("details"));
    ASSERT_TRUE(labels.add("details-3"));
    {
        LabelGuard guard(labels, "details-3");
    }
    EXPECT_FALSE(labels.contains("details-3"));
    EXPECT_TRUE(labels.contains("details"));
    EXPECT_TRUE(labels.add("details-3")) << "a later start may watch the label again";
}

TEST(LabelGuard, a_moved_guard_removes_the_label_once_when_its_last_owner_ends)
{
    WatchedLabels labels;
    ASSERT_TRUE(labels.add("settings"));
    // Held by pointer so that the moved-from guard can be destroyed while the second one is still
    // alive.
    auto first = std::make_unique<LabelGuard>(labels, "settings");
    LabelGuard second(std::move(*first));
    first.reset();
    EXPECT_TRUE(labels.contains("settings")) << "the moved-from guard holds nothing";
    // Removes the label at once, before the guard itself is destroyed.
    second.release();
    EXPECT_FALSE(labels.contains("settings"));
    // A label added again after the release belongs to a new watcher.
    ASSERT_TRUE(labels.add("settings"));
}

TEST(FocusWatchLabels, focus_watch_done_takes_the_label_out_of_the_process_wide_set)
{
    auto& labels = focus_watch_labels();
    ASSERT_TRUE(labels.add("watched-labels-test"));
    focus_watch_done("watched-labels-test");
    EXPECT_FALSE(labels.contains("watched-labels-test"));
    // A second call for a label already gone must do no harm.
    focus_watch_done("watched-labels-test");
}

}
}
