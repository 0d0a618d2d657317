#pragma once

#include "base/result.h"
#include "update_check/update_site.h"
#include "json/record.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The update check: fetch the signed manifest, verify it, read it, compare the
// versions, judge the package and, when the user agrees, hand the package to the
// install task. It writes nothing; its only lasting effect is the install task.
namespace ky::app {

// The version this program reports as running (get_app_version's answer).
inline constexpr std::string_view RUNNING_VERSION = "1.0.0";

// True when `text` may be offered and installed as a version: 1 to 20 bytes of
// ASCII digits and ".", with at least one ".". Pure.
bool is_version_text(std::string_view text);

// The check's answer to the page: `state` is "current", "update", "offer" or
// "installing"; `latest` the manifest's version less its leading "v"/"V".
struct UpdateCheckReply {
    std::string state;
    std::string latest;
};

// What the fetched files say, before anything is asked of the user.
struct UpdateVerdict {
    enum class Kind : std::uint8_t {
        Current, // not newer (or a version that does not read)
        Update, // newer, but this build does not install it (the refusal is logged)
        Installable, // newer, on the site, with a version text: may be offered
    };
    Kind kind { Kind::Current };
    std::string latest;
    std::string package_url; // Installable only
    std::string digest; // Installable only; may be empty (the install refuses it)
};

// Whether this meter can install a package: only the packaged one (the program
// the .deb installs, beside its update helper) can; any other updates the way it
// was installed, so its manifest's package address counts as absent.
enum class PackageInstall : std::uint8_t {
    Here,
    Elsewhere,
};

// Where the package installs the meter: the one program that installs updates.
inline constexpr std::string_view PACKAGED_PROGRAM = "/usr/bin/solvey-dps";

// Here for the packaged program with its update helper in place, Elsewhere for
// any other path or without the helper. Pure.
PackageInstall package_install_of(std::filesystem::path const& executable, bool helper_present);

// Verifies `signature_file` over `manifest` with the site's key, then reads the
// manifest and judges it against `running`. The errors are the signature's texts
// and "update manifest: {}"; the manifest is read only after its signature holds.
// Logs the WARN and INFO lines of the refusals. Pure but for those lines; any thread.
Result<UpdateVerdict> judge_update(update_check::UpdateSite const& site, std::span<const std::uint8_t> manifest,
    std::span<const std::uint8_t> signature_file, std::string_view running, PackageInstall install);

// The seams of one check, so that tests give their own transport and user.
struct UpdateCheckSteps {
    using Fetched = Result<std::optional<std::vector<std::uint8_t>>>;
    // Fetches `address` with at most `cap` bytes: the bytes, none for a 404, or
    // the fetch's error text. Calls `done` once, on any thread.
    std::function<void(std::string address, std::size_t cap, std::function<void(Fetched)> done)> fetch;
    // Runs a job that may block (the question box) on a worker thread.
    std::function<void(std::function<void()>)> run_blocking;
    // Shows the yes/no question; true for Yes. May block.
    std::function<bool(std::string_view caption, std::string_view text)> ask_yes_no;
    // Starts the detached install task with the package address and digest text.
    std::function<void(std::string package_url, std::string digest)> start_install;
    // Whole seconds since 1970 (0 when the clock reads earlier).
    std::function<std::uint64_t()> unix_seconds;
    PackageInstall install { PackageInstall::Elsewhere };
};

using UpdateCheckDone = std::function<void(Result<UpdateCheckReply>)>;

// Runs one check and calls `done` once with the reply or the error text.
// `ask` false never shows the question (an installable update answers "offer").
// A site without a key fails with "this build has no update key" before any
// fetch. Any thread; `done` runs on whichever thread finished the last step.
void check_for_update(UpdateCheckSteps steps, update_check::UpdateSite site, std::string running, bool ask, UpdateCheckDone done);

// The question box's caption and its seven lines.
inline constexpr std::string_view UPDATE_QUESTION_CAPTION = "Solvey - Güncelleme / Update";
std::string update_question_text(std::string_view running, std::string_view latest);

}

namespace ky::json {

template<>
struct RecordInfo<app::UpdateCheckReply> {
    using R = app::UpdateCheckReply;
    static constexpr std::string_view name = "UpdateCheckReply";
    static constexpr std::tuple fields {
        field<&R::state>("state", Missing::Required),
        field<&R::latest>("latest", Missing::Required),
    };
};

}
