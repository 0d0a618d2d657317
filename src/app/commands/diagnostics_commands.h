#pragma once

#include "app/commands/command.h"
#include "capture/combat_port_detector.h"
#include "capture/pcap/capture_drops.h"
#include "combat/ping_tracker.h"
#include "combat/store/core/data_storage.h"
#include "platform/window_detector.h"

#include <nlohmann/json.hpp>

// The language of the game texts, the tray and the plugins; the debug log and
// the raw packet log; the diagnostics every page logs when it loads. Each reads
// its arguments from the call and answers its reply exactly once.
namespace ky::app::commands {

// `set_language` {language}: reloads the game texts from the game data folder,
// keeps the language in the settings (without "setting-changed": the page wrote
// the key just before), rebuilds the tray menu and tells the plugins. Reply null.
void set_language(Call& call);
// `set_debug_logging` {enabled}: switches debug.log and keeps the choice in the
// settings; a log file that cannot be opened refuses with its error, the choice
// kept all the same. Turning it on snapshots the windows into the log.
void set_debug_logging(Call& call);
// `set_packet_logging` {enabled}: starts or stops the raw packet log in the
// application-data folder and keeps the choice in the settings
// (dpsMeter.saveRawPackets); a packet file that cannot be made refuses with its
// error, the choice kept all the same so that the next start tries again.
void set_packet_logging(Call& call);
// `debug_status`: the object of diagnostics, with the capture's drops under
// "captureDrops".
void debug_status(Call& call);

// What each capture device dropped: one object per device with its label and
// the library's and the packet channel's drops; empty without capture. Any thread.
nlohmann::json capture_drops_status(capture::CaptureDrops const* drops);

// The diagnostics object: the detector's locked port and device and the
// tracker's last ping, each under its own short lock; the store's damage
// generation without one; the game window's title and whether the meter may
// capture, asked of the desktop. A member the program has none of is null.
// Any thread.
nlohmann::json diagnostics(capture::CombatPortDetector const& detector, combat::PingTracker const& ping, combat::DataStorage const& store,
    window_detector::Desktop& desktop);

}
