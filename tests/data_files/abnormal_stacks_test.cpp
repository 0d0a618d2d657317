/*
 * Checks that the stack table loader drops unusable entries one by one, but gives an empty table
 * when the document itself has the wrong shape.
 */
#include "data_files/abnormal_stacks.h"

#include <gtest/gtest.h>

namespace ky::abnormal_stacks {
namespace {

// Only 100, 103 and 107 survive. A plus sign in the key is accepted, and 4294967295 is the largest
// count; one more, as in 102, drops the entry.
TEST(AbnormalStacks, keeps_entries_with_a_usable_stack_count)
{
    auto table = load_table(R"({
        "source": "test",
        "abnormals": {
            "100": {"stacks": 3, "icon": "a.png"},
            "-1": {"stacks": 2},
            "101": {"icon": "b.png"},
            "102": {"stacks": 4294967296},
            "+103": {"stacks": 5},
            "104": {"stacks": -1},
            "105": {"stacks": 2.5},
            "106": 7,
            "107": {"stacks": 4294967295},
            "4294967296": {"stacks": 2}
        }
    })");
    EXPECT_EQ(table, (StackLimits { { 100, 3 }, { 103, 5 }, { 107, 4'294'967'295u } }));
}

TEST(AbnormalStacks, anything_but_an_abnormals_object_gives_an_empty_table)
{
    for (const char* text : { "", "not json", "[]", R"({"abnormals": []})", R"({"other": {}})" }) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(load_table(text).empty());
    }
}

}
}
