/*
 * These tests drive Settings through load, set, clear, flush and save_now, then compare the map in
 * memory with settings.json in a fresh temporary folder. Background saves wait in a ManualExecutor
 * until a test calls run_all, so a test can place changes before, between or after writes. The
 * executor's posted and pending counts show how many saves were asked for and how many still wait.
 * The two text readers and the serialiser are also tested directly, without a Settings object.
 */
#include "config/settings.h"

#include "support/log_capture.h"
#include "support/manual_executor.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace ky::config {
namespace {

using logging::Level;
using test::LogCapture;
using test::ManualExecutor;
using test::read_file;
using test::TempDir;
using test::write_file;

// Each atomic replacement makes a new file, so a changed inode means "written".
ino_t inode_of(std::filesystem::path const& path)
{
    // stat follows symbolic links, so for a link this would give the inode of its target.
    struct stat status { };
    // A file that is missing or can't be read by stat gives 0, so comparing two inodes also
    // notices a file that vanished in between.
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// gtest builds a new fixture for each test, so no test sees the folder or the queued tasks of
// another. The Settings pointers are locals of the test bodies and are released before the
// fixture's members are destroyed.
class SettingsTest : public ::testing::Test {
protected:
    // Calling this twice in one test imitates a second start of the program on the same folder.
    std::shared_ptr<Settings> load() { return Settings::load(m_dir.path(), m_executor, older_file()); }
    std::filesystem::path older_file() const { return m_dir / "Pelmora" / "settings.properties"; }
    std::filesystem::path settings_file() const { return m_dir / "settings.json"; }
    void plant_older_file(std::string_view text)
    {
        std::filesystem::create_directories(older_file().parent_path());
        write_file(older_file(), text);
    }
    SettingsMap map_on_disk() const
    {
        // An ASSERT macro can't be used in a function that returns a value, so a parse failure is
        // recorded with EXPECT and an empty map is returned.
        auto parsed = parse_settings_json(read_file(settings_file()));
        EXPECT_TRUE(parsed);
        return parsed ? parsed->map : SettingsMap {};
    }

    TempDir m_dir;
    ManualExecutor m_executor;
};

// The object is on disk although run_all was never called and nothing is pending, so load itself
// does this first write.
TEST_F(SettingsTest, first_start_writes_an_empty_object_at_once)
{
    LogCapture log;
    auto settings = load();
    EXPECT_EQ(read_file(settings_file()), "{}");
    EXPECT_TRUE(settings->all().empty());
    EXPECT_EQ(m_executor.pending(), 0u);
    EXPECT_TRUE(log.records().empty());
}

// Of the six lines, two are comments and one has no equals sign. The first "=" splits the others,
// so "b=x=y" gives b the value "x=y", and the later "a=2" replaces "a = 1". The log therefore
// counts 2 distinct keys, not 3 assignments.
TEST_F(SettingsTest, migrates_the_older_properties_once)
{
    plant_older_file("# a comment\n! another\na = 1\nb=x=y\nno equals sign\r\na=2\r\n");
    LogCapture log;
    auto settings = load();
    SettingsMap expected { { "a", "2" }, { "b", "x=y" } };
    EXPECT_EQ(settings->all(), expected);
    EXPECT_EQ(map_on_disk(), expected);
    EXPECT_EQ(log.messages(Level::Info), std::vector<std::string> { "Migrated 2 settings from Pelmora" });

    // The second start finds settings.json and leaves the older file alone.
    ASSERT_TRUE(settings->set("a", "3"));
    // flush writes without the executor having run, so the second load already finds a at 3.
    ASSERT_TRUE(settings->flush());
    LogCapture second_log;
    auto again = load();
    EXPECT_EQ(again->get("a"), "3");
    EXPECT_TRUE(second_log.messages(Level::Info).empty());
}

// The first trimming case puts a no-break space and an ideographic space around the key, both
// multi-byte in UTF-8. In "no escapes" the backslash followed by n is two literal characters, and
// only the final line end closes the line.
TEST_F(SettingsTest, properties_reader_cases)
{
    struct Case {
        char const* name;
        std::string_view text;
        SettingsMap expected;
    } const cases[] = {
        { "empty", "", {} },
        { "comments only", "#x=1\n!y=2\n", {} },
        { "trims unicode space", "\xC2\xA0key\xE3\x80\x80=\tvalue \n", { { "key", "value" } } },
        { "empty value kept", "k=\n", { { "k", "" } } },
        { "no escapes", "path=C:\\\\Users\\n\n", { { "path", "C:\\\\Users\\n" } } },
        { "colon is no separator", "a:b\n", {} },
        { "last line without line end", "x=1\ny=2", { { "x", "1" }, { "y", "2" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_properties(c.text), c.expected);
    }
}

// The bytes FF and FE can't occur in UTF-8. The file is refused as a whole, and no migration
// message is logged.
TEST_F(SettingsTest, older_file_that_is_not_utf8_is_not_migrated)
{
    plant_older_file("a=\xFF\xFE\n");
    LogCapture log;
    auto settings = load();
    EXPECT_TRUE(settings->all().empty());
    EXPECT_TRUE(log.messages(Level::Info).empty());
}

TEST_F(SettingsTest, a_member_that_is_not_a_string_is_skipped_and_kept_aside)
{
    std::string const original = R"({"dpsMeter.theme": "dark", "dpsMeter.playerLimit": 12})";
    write_file(settings_file(), original);
    // Taken before load, so that a rewrite during load would show up as a different inode.
    auto before = inode_of(settings_file());
    LogCapture log;
    auto settings = load();
    EXPECT_EQ(settings->all(), (SettingsMap { { "dpsMeter.theme", "dark" } }));
    EXPECT_TRUE(log.contains(Level::Warn, "Skipped setting dpsMeter.playerLimit"));
    EXPECT_EQ(read_file(m_dir / "settings.json.bad"), original);
    // Nothing is rewritten until a change.
    EXPECT_EQ(inode_of(settings_file()), before);
    EXPECT_EQ(m_executor.posted(), 0u);
}

// The theme in the broken text is not recovered: it survives only in the .bad copy, while the live
// map starts from the migrated language.
TEST_F(SettingsTest, broken_json_is_copied_aside_before_the_next_save)
{
    std::string const broken = "{\"dpsMeter.theme\": \"dark\",";
    write_file(settings_file(), broken);
    plant_older_file("dpsMeter.language=de\n");
    auto settings = load();
    // An empty map lets the migration fill it; the broken file is not rewritten yet.
    EXPECT_EQ(settings->get("dpsMeter.language"), "de");
    EXPECT_EQ(read_file(settings_file()), broken);
    EXPECT_EQ(read_file(m_dir / "settings.json.bad"), broken);

    // This first change triggers the save that finally replaces the broken file, and it writes the
    // migrated key together with the new one.
    EXPECT_TRUE(settings->set("dpsMeter.theme", "light"));
    m_executor.run_all();
    EXPECT_EQ(map_on_disk(), (SettingsMap { { "dpsMeter.language", "de" }, { "dpsMeter.theme", "light" } }));
    EXPECT_EQ(read_file(m_dir / "settings.json.bad"), broken);
}

TEST_F(SettingsTest, json_reader_cases)
{
    struct Case {
        char const* name;
        std::string_view text;
        bool parses;
        SettingsMap map;
    } const cases[] = {
        { "empty object", "{}", true, {} },
        { "trailing white space", "{\"a\":\"b\"}\n\t ", true, { { "a", "b" } } },
        { "trailing garbage", "{\"a\":\"b\"} x", false, {} },
        { "two objects", "{}{}", false, {} },
        { "array", "[\"a\"]", false, {} },
        { "string", "\"a\"", false, {} },
        { "empty file", "", false, {} },
        { "utf8 kept", "{\"n\":\"\xEC\x95\x88\"}", true, { { "n", "\xEC\x95\x88" } } },
        { "escaped unicode", "{\"n\":\"\\u00e9\"}", true, { { "n", "\xC3\xA9" } } },
        { "invalid utf8", "{\"n\":\"\xFF\"}", false, {} },
        { "repeated key takes the later", "{\"a\":\"1\",\"a\":\"2\"}", true, { { "a", "2" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse_settings_json(c.text);
        // A wrong result ends the test here, before the map of a failed parse could be compared.
        ASSERT_EQ(parsed.has_value(), c.parses);
        if (parsed)
            EXPECT_EQ(parsed->map, c.map);
    }
}

TEST_F(SettingsTest, file_layout_is_indented_json)
{
    EXPECT_EQ(*serialize_settings({}), "{}");
    EXPECT_EQ(*serialize_settings({ { "b", "2" }, { "a", "quote\" \xEC\x95\x88" } }), "{\n  \"a\": \"quote\\\" \xEC\x95\x88\",\n  \"b\": \"2\"\n}");
    EXPECT_FALSE(serialize_settings({ { "bad", "\xFF" } }));
}

TEST_F(SettingsTest, setting_the_same_value_changes_nothing)
{
    auto settings = load();
    EXPECT_TRUE(settings->set("dpsMeter.theme", "dark"));
    auto generation = settings->generation();
    EXPECT_FALSE(settings->set("dpsMeter.theme", "dark"));
    EXPECT_EQ(settings->generation(), generation);
    // The single post comes from the first set; the repeated one neither raised the generation nor
    // queued a save.
    EXPECT_EQ(m_executor.posted(), 1u);
}

TEST_F(SettingsTest, changes_during_a_pending_save_coalesce_into_it)
{
    auto settings = load();
    settings->set("a", "1");
    settings->set("b", "2");
    settings->set("c", "3");
    EXPECT_EQ(m_executor.posted(), 1u);
    m_executor.run_all();
    EXPECT_EQ(map_on_disk(), (SettingsMap { { "a", "1" }, { "b", "2" }, { "c", "3" } }));
    // Still one after the run: the queued task wrote the map as it stood when it ran, so no
    // follow-up was needed.
    EXPECT_EQ(m_executor.posted(), 1u);
}

// The early save_now leaves its queued task in place, so b and c must not post another while that
// task waits. The upper bound of 2 lets the task either write them itself or post one more save;
// either way the queue must end empty.
TEST_F(SettingsTest, a_change_after_the_save_serialised_gets_one_follow_up)
{
    auto settings = load();
    settings->set("a", "1");
    ASSERT_TRUE(settings->save_now()); // writes "a" while the background task is still queued
    settings->set("b", "2");
    settings->set("c", "3");
    EXPECT_EQ(m_executor.posted(), 1u);
    m_executor.run_all();
    EXPECT_EQ(map_on_disk(), (SettingsMap { { "a", "1" }, { "b", "2" }, { "c", "3" } }));
    EXPECT_LE(m_executor.posted(), 2u);
    EXPECT_EQ(m_executor.pending(), 0u);
}

// After set and clear the map is empty again, just like the file, yet flush still writes: a
// pending change counts, not a difference in content.
TEST_F(SettingsTest, flush_and_clear_write_only_when_something_changed)
{
    auto settings = load();
    auto first = inode_of(settings_file());
    ASSERT_TRUE(settings->flush());
    EXPECT_EQ(inode_of(settings_file()), first);

    settings->clear(); // already empty
    m_executor.run_all();
    EXPECT_EQ(inode_of(settings_file()), first);

    settings->set("x", "1");
    settings->clear();
    ASSERT_TRUE(settings->flush());
    EXPECT_EQ(read_file(settings_file()), "{}");
    EXPECT_NE(inode_of(settings_file()), first);
}

TEST_F(SettingsTest, failed_background_save_is_reported_and_the_file_kept)
{
    auto settings = load();
    // Renaming over a file needs write permission on its folder, not on the file, so mode 0444
    // alone would not stop an atomic replacement. The exact message is therefore checked.
    ASSERT_EQ(::chmod(settings_file().c_str(), 0444), 0);
    LogCapture log;
    settings->set("a", "1");
    m_executor.run_all();
    EXPECT_TRUE(log.contains(Level::Warn, "Could not persist settings: target is read-only"));
    EXPECT_EQ(read_file(settings_file()), "{}");
    // The failed save leaves the change unsaved, so flush tries again and returns the same error
    // to its caller.
    auto flushed = settings->flush();
    ASSERT_FALSE(flushed);
    EXPECT_EQ(flushed.error().message(), "target is read-only");

    // Once writable again the next change saves the whole map.
    ASSERT_EQ(::chmod(settings_file().c_str(), 0644), 0);
    settings->set("b", "2");
    m_executor.run_all();
    EXPECT_EQ(map_on_disk(), (SettingsMap { { "a", "1" }, { "b", "2" } }));
}

// Reading goes through the link, but a save neither swaps the link for a regular file nor changes
// the file it points to.
TEST_F(SettingsTest, symlinked_settings_file_is_not_replaced)
{
    write_file(m_dir / "elsewhere.json", R"({"a": "1"})");
    std::filesystem::create_symlink(m_dir / "elsewhere.json", settings_file());
    auto settings = load();
    EXPECT_EQ(settings->get("a"), "1");
    settings->set("a", "2");
    m_executor.run_all();
    EXPECT_TRUE(std::filesystem::is_symlink(settings_file()));
    EXPECT_EQ(read_file(m_dir / "elsewhere.json"), R"({"a": "1"})");
}

TEST_F(SettingsTest, many_threads_setting_at_once_all_reach_the_disk)
{
    auto settings = load();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run. It also keeps
        // the keys apart: 4 threads with 50 keys each, k0.0 to k3.49, make the 200 entries
        // expected below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                settings->set(fmt::format("k{}.{}", t, i), std::to_string(i));
        });
    }
    for (auto& thread : threads)
        thread.join();
    m_executor.run_all();
    ASSERT_TRUE(settings->flush());
    EXPECT_EQ(map_on_disk().size(), 200u);
    EXPECT_EQ(settings->all().size(), 200u);
}

}
}
