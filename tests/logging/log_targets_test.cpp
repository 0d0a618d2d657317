/*
 * Guards the table that maps source files to the module names they log under. It checks the lookup
 * on sample paths, then compares the table with the real source tree in both directions, and last
 * sends a real store message through console filters. The tree check reads the sources at run
 * time, so it needs them present under KY_SOURCE_DIR.
 */
#include "logging/log_format.h"
#include "logging/log_targets.h"

#include "combat/store/core/data_storage.h"
#include "combat/store/entities/entities_write.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace ky::logging {
namespace {

TEST(LogTargets, a_source_path_gives_its_module_name)
{
    // A row matches on the folders and stem below src/, whatever comes before and whichever
    // extension follows. Without a match the target falls back to the file's stem, so the same
    // path under tools/ gives "recording" rather than "data_storage".
    struct Case {
        char const* name;
        std::string_view path;
        std::string_view target;
    } const cases[] = {
        { "store topic file logs as the store", "/home/dev/meter/src/combat/store/recording/recording.cpp", "data_storage" },
        { "store header", "/home/dev/meter/src/combat/store/core/data_storage.h", "data_storage" },
        { "view file logs as the calculator", "/home/dev/meter/src/combat/views/meter_rows.cpp", "dps_calculator" },
        { "decoder file logs as the stream processor", "/home/dev/meter/src/capture/messages/dot_decoder.cpp", "stream_processor" },
        { "second pass", "/home/dev/meter/src/capture/stream/second_pass.cpp", "stream_processor" },
        { "file named as its module", "/home/dev/meter/src/config/settings.cpp", "settings" },
        { "relative path with build prefix", "../../src/combat/store/entities/summons.cpp", "data_storage" },
        { "relative path from the tree", "src/app/run.cpp", "app" },
        { "worker pool", "src/blocking/gated_pool.cpp", "blocking" },
        { "a test file keeps its stem", "/home/dev/meter/tests/combat/store/recording_test.cpp", "recording_test" },
        { "same folder and stem outside src", "/home/dev/meter/tools/combat/store/recording/recording.cpp", "recording" },
        { "a longer stem is another file", "/home/dev/meter/src/combat/store/recording/recording_extra.cpp", "recording_extra" },
        { "a file without a row keeps its stem", "/home/dev/meter/src/base/text.cpp", "text" },
        { "bare file name", "logger_test.cpp", "logger_test" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(target_of_source(c.path), c.target);
    }
    // The macros resolve the same table while compiling.
    static_assert(module_name("/x/src/combat/store/core/storage_state.cpp") == "data_storage");
}

// Whether a line of code calls one of the macros that log under the file's target.
bool calls_file_target_macro(std::string_view line)
{
    static constexpr std::string_view NAMES[] = { "KY_TRACE", "KY_DEBUG", "KY_INFO", "KY_WARN", "KY_ERROR", "KY_LOG" };
    // The cast matters because std::isalnum is undefined for negative char values, which non-ASCII
    // bytes can be.
    auto is_name_character = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (auto name : NAMES) {
        // A rejected hit does not end the search, since a real call may follow later on the same
        // line.
        for (auto at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
            // Here the name is only the tail of a longer identifier, as in MY_KY_INFO(.
            if (at > 0 && is_name_character(line[at - 1]))
                continue;
            auto rest = line.substr(at + name.size());
            // When nothing but spaces is left, find_first_not_of returns npos; the min turns that
            // into the remaining size, as removing more than the view holds is undefined.
            // Requiring "(" next also rejects longer names such as KY_INFO_X(.
            rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
            if (rest.starts_with('('))
                return true;
        }
    }
    return false;
}

// The program's sources under src/, as paths relative to src/ without extension,
// mapped to whether the file logs through the file-target macros.
std::map<std::string, bool> sources_and_whether_they_log()
{
    std::filesystem::path const root = std::filesystem::path(KY_SOURCE_DIR) / "src";
    std::map<std::string, bool> sources;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(root)) {
        auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
            continue;
        auto relative = entry.path().lexically_relative(root);
        // Dropping the extension makes a .cpp and its .h share one entry, and generic_string gives
        // forward slashes on every platform, matching the way rows are written.
        auto key = (relative.parent_path() / relative.stem()).generic_string();
        if (key == "logging/log")
            continue; // defines the macros
        std::ifstream file(entry.path());
        bool logs = false;
        for (std::string line; std::getline(file, line);) {
            // Indentation is trimmed first so that the prefix tests below also catch indented
            // comments and definitions, which name the macros without logging.
            auto text = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
            if (text.starts_with("//") || text.starts_with("#define"))
                continue;
            logs = logs || calls_file_target_macro(text);
        }
        // The first visit creates the entry as false. The or keeps an earlier true, so the result
        // does not depend on whether the header or the source is visited first. Files that do not
        // log get an entry too, which the row check needs.
        sources[key] = sources[key] || logs;
    }
    return sources;
}

TEST(LogTargets, every_file_that_logs_has_a_row_and_every_row_a_file)
{
    auto sources = sources_and_whether_they_log();
    // Without this floor, a wrong root holding few or no sources could leave the loop below with
    // nothing to check.
    ASSERT_GT(sources.size(), 100u) << "the source tree was not found under " << KY_SOURCE_DIR;
    std::size_t logging_files = 0;
    for (auto const& [source, logs] : sources) {
        if (!logs)
            continue;
        ++logging_files;
        // The .cpp ending is used even when only a header logs, because the lookup ignores the
        // extension.
        EXPECT_NE(find_log_target("src/" + source + ".cpp"), nullptr)
            << "src/" << source << " logs: give it a row in LOG_TARGETS (src/logging/log_targets.h) naming its module";
    }
    // Guards the scanner itself: if it stopped recognising calls, no file would be checked above
    // and the test would pass for nothing.
    EXPECT_GE(logging_files, 20u);
    std::set<std::string_view> rows;
    // The other direction: a row needs an existing file, though not one that logs. insert reports
    // false in second when the same source was already seen.
    for (auto const& row : LOG_TARGETS) {
        SCOPED_TRACE(row.source);
        EXPECT_TRUE(sources.contains(std::string(row.source))) << "no source file src/" << row.source << ".cpp or .h: drop or rename the row";
        EXPECT_TRUE(rows.insert(row.source).second) << "a second row for the same file";
        EXPECT_FALSE(row.module.empty());
    }
}

TEST(LogTargets, a_module_filter_reaches_a_line_of_the_stores_topic_files)
{
    // The capture has to exist before the store logs, or the record would be missed.
    test::LogCapture log;
    combat::DataStorage store;
    store.entities().link_summon(400, 500); // logs "Summon linked" from combat/store/entities/summons.cpp
    auto records = log.records();
    // This must end the test on failure, as records[0] is read from here on.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].target, "data_storage");
    EXPECT_EQ(records[0].message, "Summon linked: 500 owned by 400");

    // The captured line is at debug level, so a limit of debug or trace shows it and info hides
    // it. In "warn,summons=debug" the directive names the file's stem, which is not the target;
    // the default of warn then applies and hides the line.
    struct Case {
        char const* name;
        char const* filter;
        bool shown;
    } const cases[] = {
        { "the store's module at debug", "data_storage=debug", true },
        { "the store's module among others", "warn,data_storage=debug,settings=info", true },
        { "the store's module at trace", "data_storage=trace", true },
        { "the store's module at info", "data_storage=info", false },
        { "the file's stem is no module", "warn,summons=debug", false },
        { "everything at debug", "debug", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto filter = Filter::parse(c.filter);
        ASSERT_TRUE(filter);
        EXPECT_EQ(filter->allows(records[0].level, records[0].target), c.shown);
    }
}

}
}
