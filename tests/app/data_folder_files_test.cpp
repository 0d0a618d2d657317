/*
 * Checks how a request path is mapped onto the i18n folder of a data directory: a file inside is
 * served as JSON, and refused paths share one 404 answer. The temporary tree also holds real files
 * outside i18n, so a refusal cannot be mistaken for a missing file.
 */
#include "app/data_folder_files.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace ky::app {
namespace {

void write(std::filesystem::path const& file, std::string const& text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string body_of(shell::SchemeResponse const& response) { return std::string(response.body.begin(), response.body.end()); }

TEST(DataFolderFiles, serves_the_folders_translations_and_nothing_outside_them)
{
    test::TempDir temp;
    auto const data = temp.path() / "data";
    write(data / "i18n" / "skills" / "en.json", R"({"11000000":"Slash"})");
    write(data / "dot_skill_ids.json", "[]");
    write(temp.path() / "secret.json", "{}");
    // Makes i18n/out lead back to the temporary root, so /i18n/out/secret.json looks contained as
    // text but resolves outside the folder.
    std::filesystem::create_directory_symlink(temp.path(), data / "i18n" / "out");

    auto const served = data_folder_file(data, "/i18n/skills/en.json?v=3");
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.content_type, "application/json");
    EXPECT_EQ(body_of(served), R"({"11000000":"Slash"})");
    EXPECT_EQ(data_folder_file(data, "/i18n/skills/%65n.json").status, 200) << "percent-encoded";

    // Covers plain and encoded parent steps, a link, a file beside i18n, an encoded NUL, a
    // directory and a missing file. %2F has to be decoded before the containment check.
    for (char const* refused : {
             "/i18n/../dot_skill_ids.json",
             "/i18n/..%2Fdot_skill_ids.json",
             "/i18n/skills/..%2F..%2F..%2Fsecret.json",
             "/i18n/out/secret.json",
             "/dot_skill_ids.json",
             "/i18n/skills/en.json%00.png",
             "/i18n/skills/",
             "/i18n/skills/tr.json",
         }) {
        auto const answer = data_folder_file(data, refused);
        EXPECT_EQ(answer.status, 404) << refused;
        EXPECT_EQ(body_of(answer), "asset not found") << refused;
    }
    EXPECT_EQ(data_folder_file(std::nullopt, "/i18n/skills/en.json").status, 404) << "no data folder: a missing asset";
}

}
}
