#pragma once

#include "app/commands/command.h"
#include "base/result.h"
#include "capture/combat_port_detector.h"
#include "combat/store/core/data_storage.h"
#include "npcap_setup/npcap_setup.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The pages' view of packet capture and their switches on it: the status the
// settings page polls, the user's pause switch, forgetting the locked combat
// port, the hand-chosen device and the devices to choose from, the game
// window's title, and the replay entry that only development builds serve.
// Each reads its arguments from the call and answers its reply exactly once.
namespace ky::app::commands {

// `get_capture_status`: the object of capture_status.
void get_capture_status(Call& call);
// `is_capture_suspended`: whether the user has paused capture.
void is_capture_suspended(Call& call);
// `suspend_capture` {suspended}: sets the pause switch; logged on every call.
void suspend_capture(Call& call);
// `reset_auto_detection`: the detector learns the combat port afresh and the
// ping tracker forgets its samples; capture keeps running.
void reset_auto_detection(Call& call);
// `set_manual_device` {device}: a blank text returns to the automatic choice.
void set_manual_device(Call& call);
// `get_aion2_window_title`: the game window's title, or null.
void get_aion2_window_title(Call& call);
// `get_available_devices`: the capture devices' labels; [] on any failure.
void get_available_devices(Call& call);
// `replay_file` {filePath}: always refused with "replay is for development builds".
void replay_file(Call& call);

// The capture status: the detector's locked port and device, then the store's
// local entity, local name and own server, each read under its own short lock,
// so the members may come from slightly different moments. With `missing`
// (capture could not start) it also carries pcapError, the probe's text, and
// pcapMissing, the lack's name, so the pages can say capture is off and why.
// Any thread.
nlohmann::json capture_status(
    capture::CombatPortDetector const& detector, combat::DataStorage const& store, std::optional<npcap_setup::Missing> const& missing = std::nullopt);

// Lists the devices: the labels in the library's order, or the error text.
using DeviceListing = std::function<Result<std::vector<std::string>>()>;

// Runs `listing` as one job on the pool, without a gate, and answers the call
// with its labels. A failed listing, a job that throws and a job the pool drops
// unrun all answer the empty list: the page then keeps the menu it has.
void answer_device_list(Call& call, DeviceListing listing);

}
