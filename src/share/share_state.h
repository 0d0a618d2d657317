#pragma once

// The slices folder beside the history: for each saved fight its compressed
// evidence slice (<id>.kyes.gz) and its share record (<id>.json). The record is
// read leniently (anything unreadable is the default record) and replaced
// atomically, so a reader never sees half a file. Every fight id is checked
// with the history's id rule before it becomes a file name: an id that fails
// names no file here.

#include "json/json.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ky::share {

inline constexpr std::string_view SLICES_FOLDER = "slices";
inline constexpr std::string_view SLICE_SUFFIX = ".kyes.gz";
inline constexpr std::string_view STATE_SUFFIX = ".json";

// What the program knows about sharing one fight. Only the uploader is set by
// this build; the other fields are carried through unchanged.
struct ShareState {
    std::optional<std::int32_t> uploader_actor_id;
    std::optional<std::string> url;
    std::optional<std::string> visibility;
    std::uint32_t auto_attempts { 0 };
    std::int64_t retry_at_ms { 0 };
    bool gave_up { false };
    std::optional<std::string> refused;
    bool claim_swept { false };
    bool awaits_wipe { false };

    bool operator==(ShareState const&) const = default;
};

// One fight's answer to the pages: whether its slice is on disk, and the link
// of an upload.
struct ShareStatus {
    bool has_slice { false };
    std::optional<std::string> url;

    bool operator==(ShareStatus const&) const = default;
};

// <data>/slices/<id>.kyes.gz and <data>/slices/<id>.json; nothing for an id the
// history would refuse.
std::optional<std::filesystem::path> slice_path(std::filesystem::path const& app_data_dir, std::string_view fight_id);
std::optional<std::filesystem::path> state_path(std::filesystem::path const& app_data_dir, std::string_view fight_id);

// The record in a state file's text: the default record when the text is not
// one valid record (a key twice, a wrong type, a number out of range, null,
// trailing text). Pure; any thread.
ShareState parse_state(std::string_view text);
// The compact text written to a state file.
std::string state_text(ShareState const& state);

// The fight's record; the default one when the file is missing, unreadable or
// invalid. Takes no lock: writes replace the file whole. Any thread.
ShareState read_state(std::filesystem::path const& app_data_dir, std::string_view fight_id);
// Replaces the fight's state file; a failure is logged by the atomic write and
// dropped here. Any thread.
void write_state(std::filesystem::path const& app_data_dir, std::string_view fight_id, ShareState const& state);
// Reads, changes and writes the fight's record under a lock of that file, so
// two updates of one fight never interleave; updates of different fights run
// in parallel. Any thread; blocks for disk I/O.
void update_state(std::filesystem::path const& app_data_dir, std::string_view fight_id, std::function<void(ShareState&)> const& change);

// Removes the fight's slice, then its state file; every failure (a missing
// file included) is ignored. The caller deletes the fight's history file first.
void delete_fight_files(std::filesystem::path const& app_data_dir, std::string_view fight_id);
// Removes the slice and state files (plain files only) whose history file is
// known to be gone: only when asking for <data>/history/<id>.json answers "no
// such file", never on another error. Logs nothing.
void prune_orphan_slices(std::filesystem::path const& app_data_dir);
// Fight id → status for every slice or state file of the slices folder; empty
// when the folder cannot be listed.
std::map<std::string, ShareStatus> collect_status(std::filesystem::path const& app_data_dir);

}

namespace ky::json {

template<>
struct RecordInfo<share::ShareState> {
    using S = share::ShareState;
    static constexpr std::string_view name = "ShareState";
    static constexpr std::tuple fields {
        field<&S::uploader_actor_id>("uploaderActorId", Missing::Default),
        field<&S::url>("url", Missing::Default),
        field<&S::visibility>("visibility", Missing::Default),
        field<&S::auto_attempts>("autoAttempts", Missing::Default),
        field<&S::retry_at_ms>("retryAtMs", Missing::Default),
        field<&S::gave_up>("gaveUp", Missing::Default),
        field<&S::refused>("refused", Missing::Default, Skip::WhenAbsent),
        field<&S::claim_swept>("claimSwept", Missing::Default, Skip::WhenFalse),
        field<&S::awaits_wipe>("awaitsWipe", Missing::Default, Skip::WhenFalse),
    };
};

template<>
struct RecordInfo<share::ShareStatus> {
    using S = share::ShareStatus;
    static constexpr std::string_view name = "ShareStatus";
    static constexpr std::tuple fields {
        field<&S::has_slice>("hasSlice", Missing::Required),
        field<&S::url>("url", Missing::Default),
    };
};

}
