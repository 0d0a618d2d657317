#pragma once

#include "app/app_handle.h"
#include "app/app_state.h"
#include "config/settings.h"
#include "support/command_harness.h"
#include "support/fake_pointer.h"
#include "support/manual_executor.h"
#include "support/recording_plugin_seam.h"
#include "support/temp_dir.h"
#include "support/watch_fakes.h"
#include "windows/layout_editing.h"
#include "windows/overlay_lock.h"

#include <memory>
#include <string>
#include <vector>

namespace ky::test {

// A program for layout editing over the recording shell: a registered state
// with settings and an overlay lock whose pointer can be read, a recording
// plugin seam, and window watchers whose threads run at once on the test's
// thread against a fake clock and desk. Editing starts off and the record of
// our own moves empty; editing left on is ended (keeping the places).
class LayoutWorld {
public:
    explicit LayoutWorld(PluginAnswers answers = {})
        : plugins(std::move(answers))
    {
        state->settings = config::Settings::load(folder.path(), saves, std::nullopt);
        state->overlay_lock = lock;
        pointer.move_to(5, 5);
    }
    ~LayoutWorld()
    {
        windows::finish_layout_editing(app(), true);
    }
    LayoutWorld(LayoutWorld const&) = delete;
    LayoutWorld& operator=(LayoutWorld const&) = delete;

    app::AppHandle app() { return { harness.shell, harness.runtime, harness.pool, &watchers }; }
    shell::FakeShell& shell() { return harness.shell; }

    // Opens a window at a place and size, physical pixels (the fake shell's
    // scale is 1).
    void open(std::string const& label, shell::Rect rect)
    {
        (void)harness.shell.create_window({ .label = label, .position = shell::Point { rect.x, rect.y }, .size = { rect.width, rect.height } });
    }
    shell::Point place(std::string const& label)
    {
        auto window = harness.shell.window(label);
        return window ? window->position : shell::Point { -1, -1 };
    }
    // A move as the user makes it, and the window event it raises.
    windows::WatchStart drag(std::string const& label, shell::Point to)
    {
        (void)harness.shell.set_physical_position(label, to);
        return windows::layout_window_moved(app(), label);
    }
    // The events sent to every window under this name, their payloads in order.
    std::vector<nlohmann::json> sent(std::string const& event)
    {
        std::vector<nlohmann::json> payloads;
        for (auto const& sent : harness.shell.events()) {
            if (sent.target.empty() && sent.event == event)
                payloads.push_back(sent.payload);
        }
        return payloads;
    }

    TempDir folder;
    ManualExecutor saves;
    CommandHarness harness;
    std::shared_ptr<app::AppState> state = harness.manage_state();
    WatchWorld watch;
    windows::WatchEnv watchers = watch.env();
    FakePointer pointer;
    int lock_watchers { 0 };
    std::shared_ptr<windows::OverlayLockState> lock = std::make_shared<windows::OverlayLockState>(pointer,
        windows::OverlayLockState::Watcher {
            .start = [this](std::function<void()>) -> Result<void> {
                ++lock_watchers;
                return {};
            },
            .pause = [] {},
        });
    ScopedPluginSeam plugins;
};

}
