#!/usr/bin/env python3
"""The layer check on small planted trees.

Usage: check_layers_test.py ROOT   (the clone: scripts/check-layers.sh and docs/architecture.md)

Each case plants a synthetic src/ beside a copy of the clone's own docs/architecture.md, so the
cases also show that the page's tables read as the layers and steps the code is held to.
"""

import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2])
SCRIPT = ROOT / "scripts" / "check-layers.sh"

# A tree that keeps every rule, with an include of each allowed kind: down a layer, across a
# layer without a cycle, down a step, inside one part, and the system headers where they belong.
CLEAN = {
    "src/base/result.h": '#include "base/error.h"\n#include <tl/expected.hpp>\n',
    "src/base/error.h": "#include <string>\n",
    "src/logging/log.h": '#include "base/result.h"\n#include <fmt/format.h>\n',
    "src/config/settings.cpp": '#include "atomic_file/atomic_file.h"\n',
    "src/atomic_file/atomic_file.h": '#include "logging/log.h"\n',
    "src/platform/linux/window_detector.cpp": "#include <xcb/xcb.h>\n#include <X11/Xlib.h>\n",
    "src/shell/gtk/gtk_shell.cpp": "#include <gtk/gtk.h>\n#include <webkit2/webkit2.h>\n#include <cairo.h>\n",
    "src/i18n/lower_case.cpp": '#include "data_files/data_files.h"\n#include <glib.h>\n',
    "src/data_files/data_files.h": '#include "json/value.h"\n',
    "src/json/value.h": '#include "base/result.h"\n',
    "src/ranks/rank_figures.h": '#include "json/record.h"\n',
    "src/json/record.h": "",
    "src/combat/entity_id.h": "#include <cstdint>\n",
    "src/combat/store/data_storage.h": '#include "combat/entity_id.h"\n#include "combat/store/store_core.h"\n',
    "src/combat/store/store_core.h": '#include "combat/store/storage_state.h"\n',
    "src/combat/store/storage_state.h": '#include "ranks/rank_figures.h"\n',
    "src/combat/records/ping_death_stats.h": '#include "json/record.h"\n',
    "src/combat/ping_tracker.h": '#include "combat/records/ping_death_stats.h"\n',
    "src/combat/views/dps_calculator.h": '#include "combat/store/data_storage.h"\n#include "combat/ping_tracker.h"\n',
    "src/capture/pcap/pcap_library.h": "#include <pcap/pcap.h>\n",
    "src/capture/stream/stream_processor.h": '#include "combat/entity_id.h"\n#include "capture/stream/tcp_order.h"\n',
    "src/capture/stream/tcp_order.h": "",
    "src/capture/messages/kind_table.h": '#include "capture/stream/stream_processor.h"\n#include "combat/store/data_storage.h"\n',
    "src/capture/capture_dispatcher.h": '#include "capture/pcap/pcap_library.h"\n#include "capture/messages/kind_table.h"\n',
    "src/npcap_setup/npcap_setup.cpp": '#include "capture/pcap/pcap_library.h"\n#include "platform/elevation.h"\n',
    "src/app/run.cpp": '#include "capture/capture_dispatcher.h"\n// #include "nowhere/commented_out.h"\n',
    "src/config/settings_keys.h": 'inline constexpr char const SHOW_METER[] = "dpsMeter.showMeter";\n',
    "src/app/tray.cpp": '#include "config/settings_keys.h"\n// Follows `dpsMeter.showMeter`.\nauto key = settings_keys::SHOW_METER;\n',
}

# name, files planted over the clean tree, the lines expected (sorted by file and line).
CASES = [
    ("clean tree", {}, []),
    (
        "upward include between areas",
        {"src/logging/logger.cpp": '#include "logging/log.h"\n#include "app/run.h"\n'},
        ['src/logging/logger.cpp:2: #include "app/run.h" goes up a layer: logging (layer 1) includes app (layer 6)'],
    ),
    (
        "upward include written relative to the file",
        {"src/logging/logger.cpp": '#include "../app/run.h"\n'},
        ['src/logging/logger.cpp:1: #include "../app/run.h" goes up a layer: logging (layer 1) includes app (layer 6)'],
    ),
    (
        "a lower area reaching for the store",
        {"src/ranks/rank_pools.h": '#include "combat/entity_id.h"\n'},
        ['src/ranks/rank_pools.h:1: #include "combat/entity_id.h" goes up a layer: ranks (layer 2) includes combat (layer 3)'],
    ),
    (
        "base includes nothing of ours outside itself",
        {"src/base/clock.cpp": '#include "base/result.h"\n#include "logging/log.h"\n'},
        ['src/base/clock.cpp:2: #include "logging/log.h": base includes nothing of ours outside itself'],
    ),
    (
        "cycle between areas of one layer",
        {
            "src/platform/folders.cpp": '#include "window_diagnostics/window_diagnostics.h"\n',
            "src/window_diagnostics/window_diagnostics.cpp": '#include "base/result.h"\n#include "platform/folders.h"\n',
        },
        [
            'src/platform/folders.cpp:1: #include "window_diagnostics/window_diagnostics.h" closes a cycle between areas of layer 1: platform -> window_diagnostics -> platform',
            'src/window_diagnostics/window_diagnostics.cpp:2: #include "platform/folders.h" closes a cycle between areas of layer 1: window_diagnostics -> platform -> window_diagnostics',
        ],
    ),
    (
        "cycle through three areas",
        {"src/logging/logger.cpp": '#include "logging/log.h"\n#include "config/settings.h"\n'},
        [
            'src/atomic_file/atomic_file.h:1: #include "logging/log.h" closes a cycle between areas of layer 1: atomic_file -> logging -> config -> atomic_file',
            'src/config/settings.cpp:1: #include "atomic_file/atomic_file.h" closes a cycle between areas of layer 1: config -> atomic_file -> logging -> config',
            'src/logging/logger.cpp:2: #include "config/settings.h" closes a cycle between areas of layer 1: logging -> config -> atomic_file -> logging',
        ],
    ),
    (
        "upward include between steps of capture",
        {"src/capture/stream/stream_processor.h": '#include "capture/messages/kind_table.h"\n'},
        ['src/capture/stream/stream_processor.h:1: #include "capture/messages/kind_table.h" goes up a step: capture/stream (step 2) includes capture/messages (step 3)'],
    ),
    (
        "the capture threads reaching for the dispatcher",
        {"src/capture/pcap/pcap_capturer.cpp": '#include "capture/capture_dispatcher.h"\n'},
        ['src/capture/pcap/pcap_capturer.cpp:1: #include "capture/capture_dispatcher.h" goes up a step: capture/pcap (step 1) includes capture/capture_dispatcher (step 4)'],
    ),
    (
        "the store reaching for its views",
        {"src/combat/store/storage_state.h": '#include "combat/views/dps_calculator.h"\n'},
        ['src/combat/store/storage_state.h:1: #include "combat/views/dps_calculator.h" goes up a step: combat/store (step 2) includes combat/views (step 4)'],
    ),
    (
        "cycle between parts of one step",
        {"src/combat/records/ping_death_stats.h": '#include "combat/ping_tracker.h"\n'},
        [
            'src/combat/ping_tracker.h:1: #include "combat/records/ping_death_stats.h" closes a cycle between parts of step 3 of combat: combat/ping_tracker -> combat/records -> combat/ping_tracker',
            'src/combat/records/ping_death_stats.h:1: #include "combat/ping_tracker.h" closes a cycle between parts of step 3 of combat: combat/records -> combat/ping_tracker -> combat/records',
        ],
    ),
    (
        "GTK outside shell/gtk",
        {"src/shell/testing/test_control.cpp": '#include "shell/gtk/gtk_shell.h"\n#include <gtk/gtk.h>\n'},
        ["src/shell/testing/test_control.cpp:2: #include <gtk/gtk.h>: X11, GTK, GDK, GLib-object, WebKit, Cairo and tray headers belong in platform/linux/ and shell/gtk/ only"],
    ),
    (
        "X11, GDK and WebKit outside their folders",
        {
            "src/platform/window_detector.cpp": "#include <X11/Xlib.h>\n",
            "src/app/run.cpp": "#include <gdk/gdkx.h>\n",
            "src/combat/views/meter_replies.cpp": "#include <webkit2/webkit2.h>\n",
        },
        [
            "src/app/run.cpp:1: #include <gdk/gdkx.h>: X11, GTK, GDK, GLib-object, WebKit, Cairo and tray headers belong in platform/linux/ and shell/gtk/ only",
            "src/combat/views/meter_replies.cpp:1: #include <webkit2/webkit2.h>: X11, GTK, GDK, GLib-object, WebKit, Cairo and tray headers belong in platform/linux/ and shell/gtk/ only",
            "src/platform/window_detector.cpp:1: #include <X11/Xlib.h>: X11, GTK, GDK, GLib-object, WebKit, Cairo and tray headers belong in platform/linux/ and shell/gtk/ only",
        ],
    ),
    (
        "libpcap outside capture/pcap",
        {"src/capture/stream/tcp_order.h": "#include <pcap/pcap.h>\n", "src/npcap_setup/npcap_setup.h": "#include <pcap.h>\n"},
        [
            "src/capture/stream/tcp_order.h:1: #include <pcap/pcap.h>: libpcap headers belong in capture/pcap/ only",
            "src/npcap_setup/npcap_setup.h:1: #include <pcap.h>: libpcap headers belong in capture/pcap/ only",
        ],
    ),
    (
        "an area the layer table does not know",
        {"src/updates/index.cpp": '#include "base/result.h"\n', "src/app/run.cpp": '#include "updates/index.h"\n'},
        [
            'src/app/run.cpp:1: #include "updates/index.h": the area updates is on no layer of docs/architecture.md',
            "src/updates/index.cpp: the area updates is on no layer of docs/architecture.md",
        ],
    ),
    (
        "the capture threads reaching for the combat store",
        {"src/capture/pcap/device_capture.cpp": '#include "combat/entity_id.h"\n#include "combat/store/data_storage.h"\n'},
        [
            'src/capture/pcap/device_capture.cpp:1: #include "combat/entity_id.h": capture/pcap/ must not include combat/',
            'src/capture/pcap/device_capture.cpp:2: #include "combat/store/data_storage.h": capture/pcap/ must not include combat/',
        ],
    ),
    (
        "the stream reaching into the store",
        {"src/capture/stream/second_pass.cpp": '#include "capture/stream/stream_processor.h"\n#include "combat/store/names.h"\n'},
        ['src/capture/stream/second_pass.cpp:2: #include "combat/store/names.h": capture/stream/ must not include combat/store/'],
    ),
    (
        "a view reaching for a store writer",
        {
            "src/combat/views/meter_input.cpp": '#include "combat/store/hp_read.h"\n#include "combat/store/hp_write.h"\n',
            "src/combat/views/parts/rows.cpp": '#include "combat/store/party_write.h"\n',
            "src/combat/views/dps_calculator.cpp": '#include "combat/store/training_write.h"\n',
            "src/capture/messages/hp_update.cpp": '#include "combat/store/hp_write.h"\n',
            "src/combat/views/store_copy.cpp": '#include "combat/store/nested/hp_write.h"\n#include "combat/store/hp_writer.h"\n',
        },
        [
            'src/combat/views/dps_calculator.cpp:1: #include "combat/store/training_write.h": combat/views/ must not include combat/store/*_write.h',
            'src/combat/views/meter_input.cpp:2: #include "combat/store/hp_write.h": combat/views/ must not include combat/store/*_write.h',
            'src/combat/views/parts/rows.cpp:1: #include "combat/store/party_write.h": combat/views/ must not include combat/store/*_write.h',
        ],
    ),
    (
        "settings keys spelt out beside their header",
        {
            "src/app/setup.cpp": 'settings.get("dpsMeter.showMeter");\nsettings.get("window.x");\n',
            "src/plugins/places/widget_tables.cpp": 'fmt::format("dpsMeter.pluginWidget.{}.{}", plugin, name);\n',
            "src/windows/plugin_dock.cpp": 'get(std::string("dpsMeter.pluginWindow.") + id);\n// The key "dpsMeter.pluginWindows" lists them.\n',
            "src/config/settings.h": '#define KEY "dpsMeter.language"\n',
        },
        [
            'src/app/setup.cpp:1: the settings key "dpsMeter.showMeter" spelt out: name it in config/settings_keys.h',
            'src/config/settings.h:1: the settings key "dpsMeter.language" spelt out: name it in config/settings_keys.h',
            'src/plugins/places/widget_tables.cpp:1: the settings key "dpsMeter.pluginWidget.{}.{}" spelt out: name it in config/settings_keys.h',
            'src/windows/plugin_dock.cpp:1: the settings key "dpsMeter.pluginWindow." spelt out: name it in config/settings_keys.h',
            'src/windows/plugin_dock.cpp:2: the settings key "dpsMeter.pluginWindows" spelt out: name it in config/settings_keys.h',
        ],
    ),
    (
        "the store's core reached from outside the store",
        {
            "src/capture/messages/spawn_decoders.cpp": '#include "combat/store/data_storage.h"\n#include "combat/store/store_core.h"\n',
            "src/app/game_state_loop.cpp": '#include "../combat/store/store_core.h"\n',
            "src/combat/views/meter_input.cpp": '#include "combat/store/store_core.h"\n',
            "src/combat/store/hp_store.cpp": '#include "combat/store/store_core.h"\n',
        },
        [
            'src/app/game_state_loop.cpp:1: #include "../combat/store/store_core.h": anywhere but combat/store/ must not include combat/store/store_core.h',
            'src/capture/messages/spawn_decoders.cpp:2: #include "combat/store/store_core.h": anywhere but combat/store/ must not include combat/store/store_core.h',
            'src/combat/views/meter_input.cpp:1: #include "combat/store/store_core.h": anywhere but combat/store/ must not include combat/store/store_core.h',
        ],
    ),
    (
        "the plugin host reaching for the parts built on it",
        {
            "src/plugins/decoders/decoder_hook.cpp": '#include "plugins/decoders/event_queue.h"\n#include "plugins/host/plugin_host.h"\n',
            "src/plugins/host/plugin_host.cpp": '#include "plugins/decoders/decoder_hook.h"\n#include "plugins/places/dock_members.h"\n#include "plugins/delivery/plugin_feed.h"\n',
            "src/plugins/places/dock_members.cpp": '#include "plugins/host/plugin_host.h"\n#include "plugins/delivery/plugin_delivery.h"\n',
            "src/plugins/delivery/plugin_feed.cpp": '#include "plugins/host/plugin_host.h"\n#include "plugins/places/plugin_labels.h"\n',
            "src/plugins/plugin_misc.cpp": '#include "plugins/host/plugin_host.h"\n',
        },
        [
            'src/plugins/decoders/decoder_hook.cpp:2: #include "plugins/host/plugin_host.h" goes up a step: plugins/decoders (step 1) includes plugins/host (step 2)',
            'src/plugins/host/plugin_host.cpp:2: #include "plugins/places/dock_members.h" goes up a step: plugins/host (step 2) includes plugins/places (step 3)',
            'src/plugins/host/plugin_host.cpp:3: #include "plugins/delivery/plugin_feed.h" goes up a step: plugins/host (step 2) includes plugins/delivery (step 4)',
            'src/plugins/places/dock_members.cpp:2: #include "plugins/delivery/plugin_delivery.h" goes up a step: plugins/places (step 3) includes plugins/delivery (step 4)',
            "src/plugins/plugin_misc.cpp: in no step of plugins in docs/architecture.md",
        ],
    ),
    (
        "a file at the top of capture in no step",
        {"src/capture/port_guess.cpp": '#include "capture/pcap/pcap_library.h"\n'},
        ["src/capture/port_guess.cpp: in no step of capture in docs/architecture.md"],
    ),
]


def plant(folder, files):
    (folder / "docs").mkdir()
    shutil.copy(ROOT / "docs" / "architecture.md", folder / "docs" / "architecture.md")
    for path, text in files.items():
        file = folder / path
        file.parent.mkdir(parents=True, exist_ok=True)
        file.write_text(text)


def run_check(folder):
    return subprocess.run(["bash", str(SCRIPT), str(folder)], capture_output=True, text=True)


class LayerCheck(unittest.TestCase):
    def test_cases(self):
        for name, planted, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as temporary:
                folder = Path(temporary)
                plant(folder, {**CLEAN, **planted})
                result = run_check(folder)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr.splitlines(), expected)
                self.assertEqual(result.returncode, 1 if expected else 0)

    def test_a_row_over_a_folder_still_to_come(self):
        # The clean tree has no windows/ and passes; once the folder exists its row holds,
        # whatever layer the folder is given.
        with tempfile.TemporaryDirectory() as temporary:
            folder = Path(temporary)
            plant(folder, {**CLEAN, "src/windows/meter_window.cpp": '#include "base/result.h"\n#include "../app/run.h"\n'})
            result = run_check(folder)
            self.assertIn(
                'src/windows/meter_window.cpp:2: #include "../app/run.h": windows/ must not include app/', result.stderr.splitlines()
            )
            self.assertEqual(result.returncode, 1)

    def test_page_without_layer_table(self):
        with tempfile.TemporaryDirectory() as temporary:
            folder = Path(temporary)
            plant(folder, CLEAN)
            (folder / "docs" / "architecture.md").write_text("# Architecture\n\nNo tables here.\n")
            result = run_check(folder)
            self.assertEqual(result.stderr, "check-layers: docs/architecture.md: no table with the columns 'layer | areas'\n")
            self.assertEqual(result.returncode, 2)


if __name__ == "__main__":
    unittest.main()
