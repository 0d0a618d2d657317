/*
 * Exercises storage_set, storage_get and storage_file_name on real files in a temporary folder,
 * checking returned values, error texts, log lines and the tree left on disk. The fixture plants
 * another plugin's folder and a file beside the data folder, then binds its set and get helpers to
 * one plugin id, so most tests name only keys and values. Where a refusal must leave no trace,
 * tree_of takes a snapshot before the calls and the test compares it afterwards. Tests that need
 * another layout, another plugin or no data folder call the storage functions directly.
 */
#include "plugins/host/plugin_storage.h"

#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace ky::plugins {
namespace {

namespace fs = std::filesystem;

// Compared with the whole error message, so a change of wording fails the tests. Empty keys and
// keys over 64 characters are refused with this same text, although it mentions no length.
std::string const KEY_RULE = "storage keys are letters, digits, '-' and '_'";

// Every entry beneath `root` with what it holds: a file's bytes, a link's
// target, or "folder". Links are not followed.
std::map<std::string, std::string> tree_of(fs::path const& root)
{
    // An ordered map, so two snapshots compare equal whatever order the file system lists its
    // entries in.
    std::map<std::string, std::string> tree;
    // By default the iterator does not enter linked folders. That also keeps the walk finite when
    // a link points back to a folder above it, as one layout below does.
    for (auto const& entry : fs::recursive_directory_iterator(root)) {
        auto relative = fs::relative(entry.path(), root).string();
        // The link test has to come first: is_directory() follows links, so a link to a folder
        // would otherwise be recorded as "folder" and its target would go uncompared.
        if (entry.is_symlink())
            tree[relative] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            tree[relative] = "folder";
        else
            tree[relative] = test::read_file(entry.path());
    }
    return tree;
}

// A file of `size` bytes that takes no disk room: only its recorded size counts.
void write_sized(fs::path const& path, std::uint64_t size)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A failed ASSERT leaves only this helper, not the test that called it, and it compiles here
    // only because the function returns void.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

// The calling plugin's own folder is deliberately not created here, so a test can check that a
// refused key, or deleting an unknown one, does not make it. Tests that need it earlier create it
// themselves.
class PluginStorage : public ::testing::Test {
protected:
    PluginStorage()
    {
        fs::create_directories(victim_folder());
        test::write_file(victim_folder() / "secret.json", R"({"gold":1})");
        test::write_file(m_root / "outside.json", "the user's own file");
    }

    fs::path data() const { return m_root / "data"; }
    fs::path folder() const { return data() / "plugin-data" / "attacker"; }
    fs::path victim_folder() const { return data() / "plugin-data" / "victim"; }

    Result<void> set(std::string_view key, std::string_view value) const { return storage_set(data(), "attacker", key, value); }
    // None stands for a missing key and for a failed read alike; only the log tells the two apart.
    std::optional<std::string> get(std::string_view key) const { return storage_get(data(), "attacker", key); }
    // Counts direct children of every kind, leftovers included. The iterator throws if the folder
    // does not exist, so call this only once something has created it.
    std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder()), fs::directory_iterator())); }

    // Constructed before the constructor's body runs, which is what lets that body write beneath
    // it.
    test::TempDir m_root;
};

TEST(StorageKeys, keys_are_ascii_letters_digits_dash_and_underscore_named_in_lower_case)
{
    // Length runs from 1 to 64: 64 times 'Z' becomes 64 times 'z' plus ".json", while 65 letters
    // are refused. "%2e%2e" fails on the percent sign itself, with no decoding needed. The key
    // with a zero byte is built with an explicit length of 3; without it the string would end at
    // the zero and be the valid key "a".
    struct Case {
        std::string key;
        std::optional<std::string> file; // none: refused with the key rule
    } const cases[] = {
        { "a", "a.json" },
        { "A_b-9", "a_b-9.json" },
        { "State", "state.json" },
        { std::string(64, 'Z'), std::string(64, 'z') + ".json" },
        { "", std::nullopt },
        { std::string(65, 'a'), std::nullopt },
        { "a.b", std::nullopt },
        { "a b", std::nullopt },
        { "caf\xC3\xA9", std::nullopt },
        { "../x", std::nullopt },
        { "%2e%2e", std::nullopt },
        { "a/b", std::nullopt },
        { "..", std::nullopt },
        { std::string("a\0b", 3), std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.key);
        auto file = storage_file_name(c.key);
        if (c.file)
            EXPECT_EQ(file.value(), *c.file);
        else
            EXPECT_EQ(file.error().message(), KEY_RULE);
    }
}

// Keys that try to leave the plugin's own folder are refused before anything
// is touched; a key that names another plugin is only a key of the caller's.
TEST_F(PluginStorage, no_key_reaches_another_plugins_storage_or_the_users_files)
{
    // Taken from the root rather than the plugin's folder, so it also covers the other plugin's
    // file and the one outside the data folder. It would even show an empty folder made by a
    // refused key.
    auto before = tree_of(m_root.path());
    // With ".json" appended, "../victim/secret" would lead from the plugin's folder to exactly the
    // file the fixture planted.
    for (std::string_view key : { "../x", "..", "%2e%2e", "a/b", "../victim/secret", "/etc/passwd" }) {
        SCOPED_TRACE(key);
        EXPECT_EQ(set(key, R"("taken")").error().message(), KEY_RULE);
        // The value null takes the deleting path, which has to check the key just as writing does,
        // or it could remove a file elsewhere.
        EXPECT_EQ(set(key, "null").error().message(), KEY_RULE);
        EXPECT_EQ(get(key), std::nullopt);
    }
    EXPECT_EQ(tree_of(m_root.path()), before);

    ASSERT_TRUE(set("victim", R"("mine")"));
    ASSERT_TRUE(set("secret", R"("mine too")"));
    EXPECT_EQ(get("secret"), R"("mine too")");
    auto after = tree_of(m_root.path());
    // The expected tree is the old snapshot plus three entries. Equality therefore also shows that
    // the other plugin's secret.json kept its bytes and that no temporary file was left behind.
    before["data/plugin-data/attacker"] = "folder";
    before["data/plugin-data/attacker/victim.json"] = R"("mine")";
    before["data/plugin-data/attacker/secret.json"] = R"("mine too")";
    EXPECT_EQ(after, before);
}

TEST_F(PluginStorage, keys_differing_only_in_case_share_one_file)
{
    ASSERT_TRUE(set("State", R"({"a":1})"));
    EXPECT_EQ(get("state"), R"({"a":1})");
    ASSERT_TRUE(set("STATE", R"({"a":2})"));
    EXPECT_EQ(get("State"), R"({"a":2})");
    // Comparing the whole folder proves that the second spelling replaced the first one's file
    // instead of adding another.
    EXPECT_EQ(tree_of(folder()), (std::map<std::string, std::string> { { "state.json", R"({"a":2})" } }));
    ASSERT_TRUE(set("sTaTe", "null"));
    EXPECT_EQ(get("state"), std::nullopt);
    // The count also shows that the folder itself outlives its last key, since listing a removed
    // folder would throw.
    EXPECT_EQ(entries(), 0U);
}

TEST_F(PluginStorage, the_value_text_is_kept_exactly_and_null_deletes)
{
    EXPECT_TRUE(set("never", "null")) << "deleting a key never written is no error";
    EXPECT_FALSE(fs::exists(folder())) << "and makes no folder";

    // The escaped newline, the multi-byte character and the trailing line break would each reveal
    // a value that was parsed and written out again rather than stored as given.
    std::string const kept = "{\"line\":\"a\\nb\",\"name\":\"\xED\x95\x9C\"}\n";
    ASSERT_TRUE(set("k", kept));
    EXPECT_EQ(get("k"), kept);
    // Reads the file directly, because get() alone would also pass if set() changed the text and
    // get() changed it back.
    EXPECT_EQ(test::read_file(folder() / "k.json"), kept);

    // Only the four bare characters null delete. With its quotes the text is six characters long
    // and is stored like any other value.
    ASSERT_TRUE(set("quoted", R"("null")")) << "the JSON text of the string null is a value";
    EXPECT_EQ(get("quoted"), R"("null")");
    ASSERT_TRUE(set("k", "null"));
    EXPECT_EQ(get("k"), std::nullopt);
    EXPECT_FALSE(fs::exists(folder() / "k.json"));
    EXPECT_EQ(get("quoted"), R"("null")");
}

// The missing state is reported last: each call has one fault more than a plain valid one, and the
// value's size or the key's form wins over it. Reading without state gives none rather than an
// error.
TEST(PluginStorageWithoutState, no_app_state_is_named_after_the_value_and_the_key)
{
    EXPECT_EQ(storage_set(std::nullopt, "attacker", "k", "1").error().message(), "no app state");
    EXPECT_EQ(storage_set(std::nullopt, "attacker", "a.b", "1").error().message(), KEY_RULE);
    EXPECT_EQ(storage_set(std::nullopt, "attacker", "k", std::string(STORAGE_VALUE_CAP + 1, 'x')).error().message(), "value larger than 1 MB");
    EXPECT_EQ(storage_get(std::nullopt, "attacker", "k"), std::nullopt);
}

TEST_F(PluginStorage, a_value_is_at_most_one_mebibyte_tested_before_the_key)
{
    // A run of one letter is not JSON, yet it is accepted: storage limits the size of the text and
    // does not check its syntax.
    std::string const largest(STORAGE_VALUE_CAP, 'v');
    ASSERT_TRUE(set("big", largest));
    EXPECT_EQ(get("big")->size(), STORAGE_VALUE_CAP);

    std::string const larger(STORAGE_VALUE_CAP + 1, 'w');
    // The second key is invalid too, so getting the size message for it shows that the size is
    // tested first.
    for (std::string_view key : { "big", "a.b" }) {
        SCOPED_TRACE(key);
        EXPECT_EQ(set(key, larger).error().message(), "value larger than 1 MB");
    }
    EXPECT_EQ(get("big")->size(), STORAGE_VALUE_CAP) << "a refused value leaves the old one";
}

// The folder's entries of any kind count: 256 of them refuse a new key, while
// every existing key can still be rewritten.
TEST_F(PluginStorage, a_folder_of_256_entries_takes_no_new_key)
{
    struct Case {
        char const* name;
        std::size_t key_files;
        char const* other_entry; // a leftover beside the key files, if any
        bool new_key_taken;
    } const cases[] = {
        { "255 keys", 255, nullptr, true },
        { "256 keys", 256, nullptr, false },
        { "255 keys and a leftover temporary file", 255, "k0.json.99.0.tmp", false },
        { "255 keys and a sub-folder", 255, "sub", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row uses the same folder. Without emptying it, fresh.json from the first row would
        // turn the later additions into rewrites, which are allowed at any count.
        fs::remove_all(folder());
        fs::create_directories(folder());
        for (std::size_t index = 0; index < c.key_files; ++index)
            test::write_file(folder() / ("k" + std::to_string(index) + ".json"), "1");
        // Wrapped in a string_view because == on two char pointers would compare addresses, not
        // text.
        if (c.other_entry && std::string_view(c.other_entry) == "sub")
            fs::create_directory(folder() / c.other_entry);
        else if (c.other_entry)
            test::write_file(folder() / c.other_entry, "");

        auto added = set("fresh", "2");
        if (c.new_key_taken) {
            EXPECT_TRUE(added);
        } else {
            EXPECT_EQ(added.error().message(), "at most 256 storage keys");
            EXPECT_FALSE(fs::exists(folder() / "fresh.json"));
        }
        // K7 is stored as k7.json, which every row has created. In the first row the folder has
        // reached 256 entries by now too, because "fresh" was added, so each row rewrites at the
        // limit.
        ASSERT_TRUE(set("K7", "3")) << "an existing key is rewritten whatever the count";
        EXPECT_EQ(get("k7"), "3");
    }
}

TEST_F(PluginStorage, the_folder_holds_at_most_32_mebibytes_without_counting_the_keys_old_file)
{
    // Leaves room for exactly 1000 bytes. The amount is spread over 31 files of the largest value
    // size and rest.json with the remaining 1,047,576 bytes, so no single file breaks the value
    // limit and 32 files stay far below the entry limit.
    std::uint64_t const others = STORAGE_TOTAL_CAP - 1000;
    fs::create_directories(folder());
    for (int index = 0; index < 31; ++index)
        write_sized(folder() / ("chunk" + std::to_string(index) + ".json"), STORAGE_VALUE_CAP);
    write_sized(folder() / "rest.json", others - 31 * STORAGE_VALUE_CAP);

    std::string const full = "plugin storage full (32 MB at most)";
    EXPECT_EQ(set("new", std::string(1001, 'x')).error().message(), full);
    EXPECT_FALSE(fs::exists(folder() / "new.json"));
    ASSERT_TRUE(set("new", std::string(1000, 'x'))) << "exactly 32 MiB in all is taken";
    EXPECT_EQ(set("other", "1").error().message(), full);

    // Replacing a value by a smaller or equal one never trips the total.
    ASSERT_TRUE(set("new", std::string(999, 'y')));
    // One byte is free at this point. Counting the old 999 bytes along with the new 1000 would
    // exceed the total; leaving them out lands exactly on it.
    ASSERT_TRUE(set("new", std::string(1000, 'z')));
    ASSERT_TRUE(set("rest", std::string(10, 'r'))) << "the key's own old size is not counted";
    EXPECT_EQ(get("rest"), std::string(10, 'r'));
}

// A storage folder, or plugin-data itself, that is a link or a file is
// refused for reading, writing and deleting; nothing behind a link changes.
TEST_F(PluginStorage, a_storage_folder_that_is_a_link_or_a_file_is_refused_never_followed)
{
    struct Case {
        char const* name;
        std::function<void(fs::path const&)> arrange; // given the data folder
    } const cases[] = {
        { "own folder linked to another plugin's", [](fs::path const& data) { fs::create_directory_symlink(data / "plugin-data" / "victim", data / "plugin-data" / "attacker"); } },
        { "own folder linked outside", [](fs::path const& data) { fs::create_directory_symlink(data.parent_path(), data / "plugin-data" / "attacker"); } },
        { "own folder a file", [](fs::path const& data) { test::write_file(data / "plugin-data" / "attacker", "x"); } },
        { "plugin-data linked elsewhere",
            [](fs::path const& data) {
                // The real folder moves aside and gets a readable secret.json for the calling
                // plugin. Following the link would therefore return "kept" instead of none, and a
                // write would alter that file.
                fs::rename(data / "plugin-data", data.parent_path() / "moved");
                fs::create_directories(data.parent_path() / "moved" / "attacker");
                test::write_file(data.parent_path() / "moved" / "attacker" / "secret.json", "kept");
                fs::create_directory_symlink(data.parent_path() / "moved", data / "plugin-data");
            } },
        { "plugin-data a file",
            [](fs::path const& data) {
                fs::remove_all(data / "plugin-data");
                test::write_file(data / "plugin-data", "x");
            } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A root of its own for each row, since the layouts exclude one another. The fixture's
        // folder stays unused here.
        test::TempDir root;
        auto data = root / "data";
        fs::create_directories(data / "plugin-data" / "victim");
        test::write_file(data / "plugin-data" / "victim" / "secret.json", "kept");
        c.arrange(data);
        // Taken after the layout is arranged, so that the only differences it can show come from
        // the storage calls.
        auto before = tree_of(root.path());

        test::LogCapture log;
        // A value and then a deletion, as both must be refused before anything is touched.
        for (std::string_view value : { R"("taken")", "null" }) {
            auto written = storage_set(data, "attacker", "secret", value);
            ASSERT_FALSE(written);
            EXPECT_NE(written.error().message().find("is a link or a file, not a folder"), std::string::npos) << written.error().message();
        }
        EXPECT_EQ(storage_get(data, "attacker", "secret"), std::nullopt);
        EXPECT_TRUE(log.contains(logging::Level::Warn, "Plugins: could not read the storage of attacker")) << "a read that is refused is not a missing key";
        EXPECT_EQ(tree_of(root.path()), before);
    }
}

// Only a key that is not there reads as none quietly; every other failure of
// the read is a fault worth a line, and the reply is none all the same.
TEST_F(PluginStorage, a_value_that_cannot_be_read_is_none_and_only_a_fault_is_logged)
{
    fs::create_directories(folder());
    // The files are planted directly because set() would refuse or could not produce them. This
    // one ends in a lone 0xE9, which starts a UTF-8 sequence that never continues.
    test::write_file(folder() / "latin.json", "caf\xE9");
    fs::create_directory(folder() / "folder.json");
    // Opening a pipe for reading normally waits for a writer. None exists here, so a reader that
    // did not guard against this would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((folder() / "pipe.json").c_str(), 0600), 0);
    // The target is a valid, readable value, so none can only mean that the link was refused.
    fs::create_symlink(victim_folder() / "secret.json", folder() / "linked.json");
    write_sized(folder() / "huge.json", STORAGE_VALUE_CAP + 1);

    struct Case {
        char const* key;
        bool logged;
    } const cases[] = {
        { "missing", false },
        { "bad.key", false },
        { "latin", true },
        { "folder", true },
        { "pipe", true },
        { "linked", true },
        { "huge", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.key);
        // A new capture for each row, so that the count below belongs to this key alone.
        test::LogCapture log;
        EXPECT_EQ(get(c.key), std::nullopt);
        EXPECT_EQ(log.messages(logging::Level::Warn).size(), c.logged ? 1U : 0U);
    }
    test::LogCapture log;
    EXPECT_EQ(storage_get(data(), "nobody", "k"), std::nullopt) << "a plugin that never stored anything";
    // No record at any level, not just no warning: a folder that does not exist is ordinary,
    // unlike a link or a file in its place.
    EXPECT_TRUE(log.records().empty());
}

}
}
