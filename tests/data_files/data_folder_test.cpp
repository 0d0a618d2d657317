/*
 * Checks that load_data_folder finds the folder and fills the skill list and the stack limits from
 * it, each part standing on its own.
 */
#include "data_files/data_folder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace ky::data_files {
namespace {

TEST(DataFolder, reads_skill_list_and_stack_limits_from_the_found_folder)
{
    test::TempDir root;
    std::filesystem::create_directories(root / "data");
    test::write_file(root / "data/dot_skill_ids.json", "[11010000, 5]");
    test::write_file(root / "data/abnormals.json", R"({"source": "test", "abnormals": {"100": {"stacks": 3}}})");
    std::filesystem::path resource = root.path();
    // The loader takes a list of resource folders; the span presents the single path as a list of
    // one.
    auto contents = load_data_folder(std::span(&resource, 1));
    EXPECT_EQ(contents.folder, root / "data");
    EXPECT_EQ(contents.dot_skill_ids, (std::unordered_set<std::int32_t> { 11'010'000, 5 }));
    EXPECT_EQ(contents.stack_limits, (abnormal_stacks::StackLimits { { 100, 3 } }));
}

// The skill list is present but isn't JSON, and abnormals.json is missing. The folder is still
// reported, because finding it needs the list to exist, not to parse.
TEST(DataFolder, unreadable_files_leave_their_part_empty)
{
    test::TempDir root;
    std::filesystem::create_directories(root / "data");
    test::write_file(root / "data/dot_skill_ids.json", "not json");
    std::filesystem::path resource = root.path();
    auto contents = load_data_folder(std::span(&resource, 1));
    EXPECT_EQ(contents.folder, root / "data");
    EXPECT_TRUE(contents.dot_skill_ids.empty());
    EXPECT_TRUE(contents.stack_limits.empty());
}

}
}
