#include "windows/damage_numbers_window.h"
#include "combat/store/damage_numbers/damage_numbers_write.h"

#include "config/settings_keys.h"
#include "damage_numbers/fit.h"
#include "damage_numbers/hits_payload.h"
#include "layout/overlay_window.h"
#include "layout/place_text.h"
#include "logging/log.h"
#include "windows/layout_edit_flag.h"
#include "windows/return_focus.h"
#include "windows/window_hand_overs.h"
#include "windows/window_ops.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

namespace ky::windows {

namespace {

constexpr char const* LABEL = DAMAGE_NUMBERS_LABEL;
constexpr int PREVIEW_MS = 10000;

// What the numbers keep for the whole program: whether the feed was started,
// and the place the last fit gave the window. One per shell, so one per
// program; registered at first use.
struct NumbersKept {
    std::atomic<bool> feed_started { false };
    std::mutex fit_mutex; // guards last_fit; held only to read or write it
    damage_numbers::LastFit last_fit; // guarded by fit_mutex
};

NumbersKept& numbers_kept(shell::Shell& shell)
{
    // A second registration keeps the first.
    (void)shell.state().manage(std::make_shared<NumbersKept>());
    return *shell.state().get<NumbersKept>();
}

shell::WindowSpec numbers_window_spec() { return layout::overlay_window_spec(LABEL, "damage-numbers.html", DAMAGE_NUMBERS_TITLE, DAMAGE_NUMBERS_OPEN_SIZE); }

std::optional<std::uint64_t> front_window_id(WatchEnv const& env)
{
    auto front = env.open_probe()->front();
    if (front.holder == front_window::Holder::Nobody)
        return std::nullopt;
    return front.window;
}

bool numbers_on(Context const& context)
{
    auto const settings = context.settings();
    return settings && settings->get(settings_keys::DAMAGE_NUMBERS) == "true";
}

class NumbersFeedBody final : public ThreadBody {
public:
    NumbersFeedBody(Context context, std::shared_ptr<combat::DataStorage> store, WatchEnv env)
        : m_feed(context, std::move(store))
        , m_env(std::move(env))
    {
    }

    // Ends once the program has stopped letting its threads reach the shell.
    void run() noexcept override
    {
        for (;;) {
            m_env.clock->sleep_for(FEED_PERIOD);
            auto next = DamageNumbersFeed::Next::Soon;
            if (!m_env.gate->run([&] { next = m_feed.pass(); }))
                return;
            if (next == DamageNumbersFeed::Next::Later)
                m_env.clock->sleep_for(FEED_IDLE_WAIT);
        }
    }

private:
    DamageNumbersFeed m_feed;
    WatchEnv m_env;
};

}

void apply_damage_numbers_setting(Context context, std::shared_ptr<combat::DataStorage> store)
{
    auto const settings = context.settings();
    bool const on = numbers_on(context);
    if (settings && store)
        store->damage_numbers().set_damage_numbers_on(on);
    if (on) {
        if (context.shell.window_exists(LABEL)) {
            apply_damage_numbers_click_through(context);
            return;
        }
        context.runtime.post([context, store] { open_damage_numbers_task(context, store); });
        return;
    }
    // Switching off emptied the queue too.
    if (context.shell.window_exists(LABEL))
        (void)context.shell.destroy(LABEL); // a window that will not close stays; the feed drops what it would get
}

void open_damage_numbers_task(Context context, std::shared_ptr<combat::DataStorage> store)
{
    // Switched off again before this task ran: no window against the setting.
    if (numbers_on(context) && !context.shell.window_exists(LABEL)) {
        if (auto opened = open_damage_numbers_window(context); !opened)
            KY_WARN("Floating Numbers: could not open its window: {}", opened.error().message());
    }
    start_damage_numbers_feed(context, std::move(store));
}

Result<void> open_damage_numbers_window(Context context)
{
    auto const& env = watch_env(context);
    auto const previous = front_window_id(env);
    // Read before the build: the window manager's first placement of the new
    // window is a move too, and every move is kept over the kept place.
    std::optional<shell::Point> place;
    if (auto settings = context.settings())
        place = layout::parse_place(settings->get(settings_keys::DAMAGE_NUMBERS_PLACE).value_or(""));
    auto spec = numbers_window_spec();
    // Mapped at the place already (exact at scale 1), so it does not jump there.
    spec.position = place;
    KY_TRY_VOID(context.shell.create_window(std::move(spec)));
    // The window is still usable if it could take the focus; the game keeps it
    // anyway through the return-focus watch when one could start.
    (void)set_no_activate(context.shell, LABEL, previous, env);
    (void)context.shell.set_size(LABEL, DAMAGE_NUMBERS_OPEN_SIZE);
    if (place) {
        KY_DEBUG("Floating Numbers: placed at {},{}", place->x, place->y);
        (void)context.shell.set_physical_position(LABEL, *place);
    }
    apply_damage_numbers_click_through(context);
    return {};
}

DamageNumbersFeed::DamageNumbersFeed(Context context, std::shared_ptr<combat::DataStorage> store)
    : m_context(context)
    , m_store(std::move(store))
{
}

DamageNumbersFeed::Next DamageNumbersFeed::pass()
{
    if (!m_context.state() || !m_store)
        return Next::Soon;
    // One swap under the queue's mutex: the store never waits for an emit.
    auto hits = m_store->damage_numbers().take_damage_numbers();
    if (!m_context.shell.window_exists(LABEL))
        return Next::Later; // what came while it was closed is lost
    if (!hits.empty())
        m_context.shell.emit_to_ordered(LABEL, "damage-hits", damage_numbers::hits_payload(hits));
    return Next::Soon;
}

void start_damage_numbers_feed(Context context, std::shared_ptr<combat::DataStorage> store)
{
    if (numbers_kept(context.shell).feed_started.exchange(true))
        return;
    auto const& env = watch_env(context);
    if (start_watch_thread(env, "damage-numbers", LABEL, std::make_unique<NumbersFeedBody>(context, std::move(store), env)))
        KY_INFO("Floating Numbers: the feed started");
}

void fit_damage_numbers(Context context, std::string const& caller, double width, double height, double shift_x, double shift_y)
{
    if (caller != LABEL)
        return;
    (void)context.shell.set_size(LABEL, damage_numbers::fit_size(width, height));
    if (damage_numbers::shift_moves(shift_x, shift_y)) {
        auto const reported = context.shell.outer_position(LABEL);
        auto const scale = context.shell.scale_factor(LABEL);
        auto const now = context.runtime.now();
        std::optional<shell::Point> place;
        {
            auto& numbers = numbers_kept(context.shell);
            std::lock_guard lock(numbers.fit_mutex);
            place = damage_numbers::shifted_place(numbers.last_fit, now, reported ? std::optional(*reported) : std::nullopt,
                scale ? std::optional<double>(*scale) : std::nullopt, shift_x, shift_y);
            if (place)
                numbers.last_fit.remember(*place, now);
        }
        if (place) {
            KY_DEBUG("Floating Numbers: moved by {},{} to keep the numbers' start, to {},{}", shift_x, shift_y, place->x, place->y);
            if (auto settings = context.settings())
                settings->set(settings_keys::DAMAGE_NUMBERS_PLACE, layout::place_text(*place));
            (void)context.shell.set_physical_position(LABEL, *place);
        }
    }
    apply_damage_numbers_click_through(context);
}

void drag_damage_numbers(Context context, std::string const& caller)
{
    // Outside layout editing the numbers stay where the user put them.
    if (caller == LABEL && layout_edit_on(context))
        start_drag(context.shell, LABEL);
}

void store_damage_numbers_place(Context context, shell::Point place)
{
    auto settings = context.settings();
    if (!settings)
        return;
    KY_DEBUG("Floating Numbers: moved to {},{}", place.x, place.y);
    settings->set(settings_keys::DAMAGE_NUMBERS_PLACE, layout::place_text(place));
}

void preview_damage_numbers(Context context) { context.shell.emit("damage-numbers-preview", nlohmann::json { { "ms", PREVIEW_MS } }); }

void apply_damage_numbers_click_through(Context const& context)
{
    if (!context.shell.window_exists(LABEL))
        return;
    // The overlay lock plays no part: the numbers never take a click outside editing.
    std::optional<std::vector<shell::Rect>> areas = std::vector<shell::Rect> {};
    if (layout_edit_on(context))
        areas = std::nullopt;
    (void)context.shell.set_clickable_areas(LABEL, std::move(areas));
}

}
