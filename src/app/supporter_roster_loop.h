#pragma once

#include "app/app_handle.h"
#include "blocking/async_runtime.h"
#include "supporters/supporter_roster.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

namespace ky::app {

// The local roster that marks supporters in place of the published one, in the
// application-data folder.
inline constexpr std::string_view SUPPORTER_OVERRIDE_FILE = "patrons-local.bin";

// The roster in <app_data_dir>/patrons-local.bin, or none. A file that cannot be
// read (a missing one is the usual case) gives none without a word; one that is
// no roster logs WARN "{path} is not a supporter roster — rebuild it with
// `kyt-roster names.txt -o {path}`"; a good one logs INFO "Supporter roster
// OVERRIDE in use: {distinct hashes} entries from {path} — delete the file to go
// back to the published roster". Only as many bytes as the largest roster holds
// are read; the rest of a longer file is ignored, as the format says. Blocks on
// the disk; any thread.
std::optional<supporters::SupporterRoster> load_supporter_override(std::filesystem::path const& app_data_dir);

// Keeps the combat store's supporter roster in step with the override file.
// Each pass loads the file: a roster found is stored (again, with its INFO
// line, every pass); when the file is gone or turns bad after a roster was
// stored, INFO "Supporter roster override removed" is logged once and the empty
// roster stored. Before setup has registered the application state a pass does
// nothing.
//
// Threads: the timer runs on the async runtime and each pass on the worker pool
// (a roster may be 40 MB to read and sort); the next pass is set only after the
// last one came back, so passes never overlap and the flag needs no lock.
class SupporterRosterLoop {
public:
    static constexpr std::chrono::seconds PERIOD { 15 };

    // Starts the loop on `app.runtime`, its first pass due at once; it runs for
    // the life of the program. Any thread.
    static void start(AppHandle app);

    explicit SupporterRosterLoop(AppHandle app);

    // One pass at `now`; answers when the next one is due. Not on the UI thread.
    blocking::AsyncRuntime::TimePoint pass(blocking::AsyncRuntime::TimePoint now);

    bool override_active() const { return m_override_active; }

private:
    AppHandle m_app;
    bool m_override_active { false };
};

}
