#include "windows/window_place_recording.h"

#include "blocking/tick_schedule.h"
#include "config/settings.h"
#include "windows/window_labels.h"
#include "windows/window_placement.h"

#include <chrono>
#include <memory>
#include <string>

namespace ky::windows {

namespace {

constexpr std::chrono::seconds RECORDING_PERIOD { 5 };
// A minimised window reports a place far off every screen.
constexpr int LOWEST_PLACE = -9999;

// The timer of the recordings: skips ticks it missed, like every periodic
// timer of the program.
struct Recording : std::enable_shared_from_this<Recording> {
    explicit Recording(Context handle)
        : context(handle)
        , start(handle.runtime.now() + RECORDING_PERIOD)
    {
    }

    void wait(blocking::AsyncRuntime::TimePoint when)
    {
        context.runtime.post_at(when, [self = shared_from_this()] { self->tick(); });
    }

    void tick() noexcept
    {
        record_window_places(context, recorded);
        wait(blocking::next_tick_after(start, RECORDING_PERIOD, context.runtime.now()));
    }

    Context context;
    blocking::AsyncRuntime::TimePoint start;
    RecordedMeterPlace recorded;
};

}

void record_window_places(Context context, RecordedMeterPlace& recorded)
{
    auto state = context.state();
    if (!state || !state->settings)
        return;
    // A meter that is gone, or whose place cannot be read, keeps its last place.
    if (auto place = context.shell.outer_position(METER_LABEL); place && place->x >= LOWEST_PLACE && place->y >= LOWEST_PLACE) {
        auto& settings = *state->settings;
        settings.set("window.x", std::to_string(place->x));
        settings.set("window.y", std::to_string(place->y));
        bool moved = recorded.place != *place;
        recorded.place = *place;
        if (std::int32_t height = state->main_window_height.load(); moved && height > 0)
            settings.set("window.h", std::to_string(height));
    }
    for (char const* label : { "details", "settings", "history" })
        store_window_place(context, label, label);
}

void start_window_place_recording(Context context)
{
    auto recording = std::make_shared<Recording>(context);
    recording->wait(recording->start);
}

}
