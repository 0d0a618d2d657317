#include "app/window_place_recording.h"

#include "app/app_state.h"
#include "app/window_placement.h"
#include "blocking/tick_schedule.h"
#include "config/settings.h"

#include <chrono>
#include <memory>
#include <string>

namespace ky::app {

namespace {

constexpr std::chrono::seconds RECORDING_PERIOD { 5 };
// A minimised window reports a place far off every screen.
constexpr int LOWEST_PLACE = -9999;

constexpr char const* METER = "main";

// The timer of the recordings: skips ticks it missed, like every periodic
// timer of the program.
struct Recording : std::enable_shared_from_this<Recording> {
    explicit Recording(AppHandle handle)
        : app(handle)
        , start(handle.runtime.now() + RECORDING_PERIOD)
    {
    }

    void wait(blocking::AsyncRuntime::TimePoint when)
    {
        app.runtime.post_at(when, [self = shared_from_this()] { self->tick(); });
    }

    void tick() noexcept
    {
        record_window_places(app, recorded);
        wait(blocking::next_tick_after(start, RECORDING_PERIOD, app.runtime.now()));
    }

    AppHandle app;
    blocking::AsyncRuntime::TimePoint start;
    RecordedMeterPlace recorded;
};

}

void record_window_places(AppHandle app, RecordedMeterPlace& recorded)
{
    auto state = app.state();
    if (!state || !state->settings)
        return;
    // A meter that is gone, or whose place cannot be read, keeps its last place.
    if (auto place = app.shell.outer_position(METER); place && place->x >= LOWEST_PLACE && place->y >= LOWEST_PLACE) {
        auto& settings = *state->settings;
        settings.set("window.x", std::to_string(place->x));
        settings.set("window.y", std::to_string(place->y));
        bool moved = recorded.place != *place;
        recorded.place = *place;
        if (std::int32_t height = state->main_window_height.load(); moved && height > 0)
            settings.set("window.h", std::to_string(height));
    }
    for (char const* label : { "details", "settings", "history" })
        store_window_place(app, label, label);
}

void start_window_place_recording(AppHandle app)
{
    auto recording = std::make_shared<Recording>(app);
    recording->wait(recording->start);
}

}
