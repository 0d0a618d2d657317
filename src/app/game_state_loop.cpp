/*
 * Runs the periodic pass that sends live readings and then settles which overlay windows hide,
 * return or stay on top. A Ticker carries the loop between the runtime and the pool. Within a pass
 * the order matters: the game-window rules set a flag, the flag and the out-of-combat time make
 * one hide decision, and that decision is written to the desk. The auto-hide steps after it read
 * the desk, so they leave a meter alone that the rules hid. The steps that look at the front
 * window share one Facts object, made new for each pass.
 */
#include "app/game_state_loop.h"

#include "app/app_state.h"
#include "app/quit.h"
#include "app/update_rate.h"
#include "base/clock.h"
#include "blocking/tick_schedule.h"
#include "combat/store/character/character_read.h"
#include "combat/store/identity/identity_read.h"
#include "combat/store/party/party_read.h"
#include "combat/store/progress/progress_read.h"
#include "combat/store/servers/servers_read.h"
#include "config/settings_keys.h"
#include "logging/log.h"
#include "platform/window_stack.h"
#include "windows/hidden_with_meter.h"
#include "windows/meter_visibility.h"
#include "windows/plugin_seam.h"
#include "windows/plugin_windows_hotkey.h"
#include "windows/widget_locks.h"
#include "windows/window_labels.h"
#include "windows/window_ops.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include <unistd.h>

namespace ky::app {

namespace {

constexpr char const* METER = "main";
constexpr char const* DOCK = "plugins-dock";
// After this many ticks in a row with neither the game nor the program in
// front, the meter goes (1.5 s).
constexpr std::uint64_t AUTO_HIDE_TICKS = 3;
// Compared with m_unfocused, not with m_hide_delay. The two counts are separate because this one
// also runs while the meter is minimized, missing or hidden by the rules, when check_focus counts
// nothing.
constexpr std::uint32_t UNFOCUSED_HIDE_ALL_TICKS = 3;

// now - since, as an unsigned span: 0 when `since` lies ahead, the top of the
// range when the difference does not fit.
std::uint64_t span_ms(std::int64_t now, std::int64_t since)
{
    if (now <= since)
        return 0;
    // Both values are cast before the subtraction, since a signed difference could overflow.
    // Unsigned wrap-around still gives the true distance: from -5 to 10 it is 15.
    return static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(since);
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b)
{
    // The limit is tested by division before multiplying, because the product itself would already
    // have wrapped. The test for zero keeps the division valid.
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

// A window of plugins (their own windows, the dock, widgets) that all hide
// while another program is in front.
windows::UnfocusedRule unfocused_rule()
{
    return [](std::string const& label) { return windows::plugin_seam().hide_when_unfocused(label); };
}

// The timer of the passes: on the runtime, each pass on the pool.
struct Ticker : std::enable_shared_from_this<Ticker> {
    Ticker(AppHandle handle, std::shared_ptr<GameStateLoop> game_state)
        : app(handle)
        , loop(std::move(game_state))
        , start(handle.runtime.now())
    {
    }

    void wait(blocking::AsyncRuntime::TimePoint when)
    {
        // The callback owns the ticker through shared_from_this(), and after start() returns
        // nothing else keeps it alive. A Ticker must therefore be held by a shared_ptr before
        // wait() is called.
        app.runtime.post_at(when, [self = shared_from_this()] { self->tick(); });
    }

    void tick() noexcept
    {
        // Taken before the pass is handed to the pool, so the next tick is reckoned from when this
        // one fired and not from when the pass finished.
        auto fired = app.runtime.now();
        app.pool.spawn([self = shared_from_this(), fired] {
            bool go_on = self->loop->pass(static_cast<std::int64_t>(unix_time_ms()));
            // No further wait is posted on this path, so the loop stops here and the ticker goes
            // with its last reference.
            if (!go_on) {
                flush_before_exit(self->app);
                return;
            }
            self->app.runtime.post([self, fired] { self->wait(blocking::next_tick_after(self->start, GameStateLoop::PERIOD, fired)); });
        });
    }

    AppHandle app;
    std::shared_ptr<GameStateLoop> loop;
    blocking::AsyncRuntime::TimePoint start;
};

}

// Scales, rounds and scales back: 2.26 becomes 22.6, then 23, then 2.3.
double jitter_to_send(double jitter) { return std::round(jitter * 10.0) / 10.0; }

nlohmann::ordered_json flight_power_payload(combat::FlightPowerView const& reading, std::optional<std::string> const& name)
{
    nlohmann::ordered_json payload;
    payload["current"] = reading.current;
    payload["max"] = reading.max ? nlohmann::ordered_json(*reading.max) : nlohmann::ordered_json(nullptr);
    payload["ratePerS"] = reading.rate_per_s;
    payload["flying"] = reading.flying;
    payload["drainPerS"] = reading.drain_per_s;
    payload["atMs"] = reading.at_ms;
    payload["name"] = name ? nlohmann::ordered_json(*name) : nlohmann::ordered_json(nullptr);
    return payload;
}

void GameStateLoop::start(AppHandle app, GameStateWorld world)
{
    // The gaps are filled before `world` is moved into the loop. A process id of 0 counts as not
    // given. The stack may stay null, since keep_on_top() then opens its own.
    if (!world.desktop)
        world.desktop = &window_detector::system_desktop();
    if (!world.pointer)
        world.pointer = &platform::system_pointer();
    if (world.own_pid == 0)
        world.own_pid = static_cast<std::uint32_t>(::getpid());
    auto loop = std::make_shared<GameStateLoop>(app, std::move(world), static_cast<std::int64_t>(unix_time_ms()));
    auto ticker = std::make_shared<Ticker>(app, std::move(loop));
    ticker->wait(ticker->start);
}

GameStateLoop::GameStateLoop(AppHandle app, GameStateWorld world, std::int64_t start_ms)
    : m_app(app)
    , m_world(std::move(world))
    , m_last_activity(start_ms)
{
}

bool GameStateLoop::pass(std::int64_t now)
{
    // Counted before any early return, so the first pass is tick 1 and passes without state or
    // settings use up settling time too.
    ++m_tick;
    auto state = m_app.state();
    // Missing state is no reason to stop: true keeps the timer going, and a later pass tries
    // again.
    if (!state || !state->settings)
        return true;

    send_ping(*state);
    send_odyle(*state);
    send_flight_power(*state);
    // Must run before the hide decision below, which reads the m_hide_by_rules it sets. On the
    // three passes between, the last answer stands.
    if (every(4) && !apply_game_window_rules(*state, now))
        return false;

    auto& settings = *state->settings;
    std::uint64_t secs = hide_out_of_combat_secs(settings);
    // A changed limit starts the idle time afresh. Otherwise, after 40 s of idleness, a change
    // from 60 s to 30 s would hide the meter at once.
    if (secs != m_out_of_combat_secs) {
        m_out_of_combat_secs = secs;
        m_last_activity = now;
    }
    bool const shown = windows::meter_wanted(settings);
    // Switching the meter on counts as activity, so idle time gathered while it was off cannot
    // hide it straight away.
    if (shown && !m_meter_shown)
        m_last_activity = now;
    m_meter_shown = shown;

    bool const main_exists = m_app.shell.window_exists(METER);
    if (secs != 0 && main_exists) {
        // The pointer over a meter that these rules hid is no use of it.
        std::optional<shell::Point> cursor;
        if (!rules_hid_meter(*state) && m_world.pointer) {
            if (auto pointer = m_world.pointer->read())
                cursor = shell::Point { pointer->x, pointer->y };
        }
        if (windows::meter_in_use(m_app, cursor))
            m_last_activity = now;
    }

    Facts facts;
    // With the meter switched off this is false, so the rules let go of their reason on the desk,
    // but apply_rule_hiding() does not show the window.
    bool const hide = shown && (m_hide_by_rules || out_of_combat(*state, now));
    // The desk is the only memory of what the rules did. Acting just on a difference keeps the
    // loop from minimizing or showing the meter anew twice a second.
    if (hide != rules_hid_meter(*state))
        apply_rule_hiding(*state, hide, shown, main_exists, facts);

    bool const auto_hide = m_tick > SETTLE_TICKS && flag(*state, settings_keys::AUTO_HIDE_METER);
    bool const unfocused_listed = !windows::plugin_seam().hide_unfocused_plugins().empty();
    // Three cases: auto-hide handles the meter and its companion windows; without it only the
    // listed plugins' windows follow the front window; with neither in force, windows still held
    // from earlier are brought back, for example after the setting was switched off.
    if (auto_hide) {
        if (!rules_hid_meter(*state) && shown && main_exists)
            check_focus(facts);
        apply_foreground_rule(true, facts);
    } else if (m_tick > SETTLE_TICKS && unfocused_listed) {
        apply_foreground_rule(false, facts);
    } else if (!state->desk.held_for(windows::HideReason::WithMeter).empty()) {
        // In the first 10 s the windows of listed plugins stay hidden while another program is in front.
        bool const keep_hidden = m_tick <= SETTLE_TICKS && unfocused_listed && front_is_another_program(facts) && !game_in_front(facts);
        if (!keep_hidden)
            show_hidden();
    }

    if (m_tick > SETTLE_TICKS)
        keep_on_top(facts);
    return true;
}

void GameStateLoop::send_ping(AppState& state)
{
    if (!state.ping)
        return;
    auto ping = state.ping->latest();
    // A new value goes out at once, an unchanged one only on ticks 4, 8, 12 and so on. Jitter
    // travels along with the ping, so a change in jitter alone waits for the next ping that is
    // sent.
    if (!ping || (m_ping_sent == ping && !every(4)))
        return;
    m_ping_sent = ping;
    m_app.shell.emit("ping-update", *ping);
    if (auto jitter = state.ping->jitter())
        m_app.shell.emit("ping-jitter", jitter_to_send(*jitter));
}

void GameStateLoop::send_odyle(AppState& state)
{
    if (!state.storage)
        return;
    auto reading = std::as_const(*state.storage).progress().odyle_energy();
    if (!reading)
        return;
    OdyleSent now_held { reading->first, std::move(reading->second) };
    // The server id is not part of the comparison: if it alone changes, the pages learn of it with
    // the next repeat, up to four ticks later.
    if (m_odyle_sent == now_held && !every(4))
        return;
    m_app.shell.emit("odyle-energy",
        nlohmann::json {
            { "basic", now_held.energy.basic },
            { "charged", now_held.energy.charged },
            { "name", now_held.name ? nlohmann::json(*now_held.name) : nlohmann::json(nullptr) },
            { "server", std::as_const(*state.storage).servers().own_server_id() },
        });
    m_odyle_sent = std::move(now_held);
}

void GameStateLoop::send_flight_power(AppState& state)
{
    if (!state.storage)
        return;
    auto reading = std::as_const(*state.storage).character().flight_power();
    // Only the reading is compared. The player's name is looked up when sending, so a new name
    // alone also waits for the repeat.
    if (!reading || (m_flight_sent == reading && !every(4)))
        return;
    m_app.shell.emit_ordered("flight-power", flight_power_payload(*reading, std::as_const(*state.storage).identity().local_name()));
    m_flight_sent = reading;
}

// Keeps two results between calls: how long the game window has been gone, and whether the
// game-closed or solo rule wants the meter hidden. It runs on every fourth tick, so the absence is
// measured in steps of about 2 s.
bool GameStateLoop::apply_game_window_rules(AppState& state, std::int64_t now)
{
    auto const title = m_world.desktop ? window_detector::find_game_window_title(*m_world.desktop) : std::nullopt;
    bool const found = title.has_value();
    if (found) {
        if (!m_game_seen)
            KY_DEBUG("Game window found: {}", *title);
        m_game_seen = true;
        // Any sighting clears the clock, so absences do not add up: 6 s gone, seen once, then 6 s
        // gone again does not close the program.
        m_game_gone_since.reset();
    } else if (flag(state, settings_keys::CLOSE_WITH_GAME) && m_game_seen) {
        if (!m_game_gone_since)
            m_game_gone_since = now;
        // The clock starts at the first check that misses the window. Missed first at 100,000 ms,
        // the program closes at the first check from 110,000 ms on. m_game_seen must be set, so a
        // meter started before the game waits for it.
        if (span_ms(now, *m_game_gone_since) >= static_cast<std::uint64_t>(GAME_GONE_MS)) {
            KY_INFO("AION2 closed: closing the meter with it (Settings)");
            return false;
        }
    } else {
        // Reached when closing with the game is off or the game was never seen. Clearing the time
        // means that switching the setting on later starts a full wait.
        m_game_gone_since.reset();
    }

    // The closed-game rule is tested first, and the solo rule decides in every other case, even
    // without a game window if the first setting is off. Without storage the roster is unknown and
    // the solo rule hides nothing.
    if (!found && flag(state, settings_keys::HIDE_WHEN_GAME_CLOSED))
        m_hide_by_rules = true;
    else
        m_hide_by_rules = flag(state, settings_keys::HIDE_WHEN_SOLO) && state.storage && std::as_const(*state.storage).party().roster_size() < 2;
    return true;
}

bool GameStateLoop::out_of_combat(AppState& state, std::int64_t now) const
{
    // A limit of 0 means the rule is off. Without this test any span would reach a limit of 0 and
    // the meter would hide at once.
    if (m_tick <= SETTLE_TICKS || m_out_of_combat_secs == 0)
        return false;
    // Idle time runs from the later of the last use and the last hit. With a limit of 30 s, use at
    // 10,000 ms and a hit at 50,000 ms, the meter hides from 80,000 ms on.
    std::int64_t since = m_last_activity;
    if (state.storage)
        since = std::max(since, state.storage->last_hit_ms());
    // The saturating product keeps a huge setting huge; a wrapped one could turn into a short
    // limit.
    return span_ms(now, since) >= saturating_mul(m_out_of_combat_secs, 1000);
}

// The reason on the desk is changed even when the window is missing or its return is held back, so
// the desk tells what the rules decided, not what the window shows. A meter held back here for
// auto-hide is shown later by check_focus(), once the game or the program is in front.
void GameStateLoop::apply_rule_hiding(AppState& state, bool hide, bool meter_shown, bool main_exists, Facts& facts)
{
    if (main_exists && hide) {
        windows::minimize_no_activate(m_app.shell, METER);
    } else if (main_exists && meter_shown && !menu_hides_meter()) {
        bool const wait_for_front = flag(state, settings_keys::AUTO_HIDE_METER) && !game_in_front(facts);
        // While auto-hide keeps the meter away from other programs, it comes back only to the program itself.
        if (!wait_for_front || self_in_front())
            windows::show_meter_window(m_app);
    }
    // The loop adds and drops only its own reason; the meter's other reasons stay.
    if (hide)
        state.desk.add_reason(METER, windows::HideReason::MeterRules);
    else
        state.desk.drop_reason(METER, windows::HideReason::MeterRules);
}

void GameStateLoop::check_focus(Facts& facts)
{
    bool const game_front = game_in_front(facts);
    bool const self_front = self_in_front();
    bool const visible = m_app.shell.is_visible(METER).value_or(true);
    bool const minimized = m_app.shell.is_minimized(METER).value_or(false);
    if (every(4))
        KY_TRACE("auto-hide: aion_fg={} self_fg={} visible={} minimized={} hide_delay={}", game_front, self_front, visible, minimized, m_hide_delay);
    if (game_front || self_front) {
        // A full count also asks for the meter to be shown, even if the window queries report it
        // as visible, because this method had minimized it.
        if ((minimized || !visible || m_hide_delay >= AUTO_HIDE_TICKS) && !menu_hides_meter())
            windows::show_meter_window(m_app);
        // Cleared even while the menu rule keeps the meter hidden, so the next time away again
        // gets its full three passes.
        m_hide_delay = 0;
        return;
    }
    if (minimized || !visible)
        return;
    if (m_hide_delay < std::numeric_limits<std::uint64_t>::max())
        ++m_hide_delay;
    // Tests for equality so that the request is made once per time away. Passes count 1, 2, 3 and
    // the third minimizes; if the user then brings the meter back over another program, the count
    // goes to 4 and the meter is left alone.
    if (m_hide_delay == AUTO_HIDE_TICKS)
        windows::minimize_no_activate(m_app.shell, METER);
}

void GameStateLoop::apply_foreground_rule(bool auto_hide, Facts& facts)
{
    if (front_is_another_program(facts) && !game_in_front(facts)) {
        // Stops at the top of the range: a wrap to 0 would take the count below the threshold
        // again.
        if (m_unfocused < std::numeric_limits<std::uint32_t>::max())
            ++m_unfocused;
        // The first two passes in a row hide only what the plugins' rules ask for; from the third
        // on, the tool windows go too, provided auto-hide is on.
        bool const hide_all = auto_hide && m_unfocused >= UNFOCUSED_HIDE_ALL_TICKS;
        if (auto state = m_app.state()) {
            windows::hide_companion_windows(m_app, hide_all ? windows::CompanionScope::WithToolWindows : windows::CompanionScope::PluginRulesOnly,
                state->desk, unfocused_rule());
        }
        return;
    }
    m_unfocused = 0;
    if (auto state = m_app.state(); state && !state->desk.held_for(windows::HideReason::WithMeter).empty())
        show_hidden();
}

void GameStateLoop::keep_on_top(Facts& facts)
{
    auto const& front_window = front(facts);
    // No front window at all counts as ours, so the dock is not lowered just because the desktop
    // named none.
    bool const front_ours = !front_window || front_window->pid == m_world.own_pid || game_in_front(facts);
    OnTop const wanted = front_ours ? OnTop::Yes : OnTop::No;
    // The dock is changed only when the answer differs from the last one applied. It starts as
    // Unknown and is recorded only while the dock exists, so a dock that first appears later still
    // gets its setting.
    if (wanted != m_dock_on_top && m_app.shell.window_exists(DOCK)) {
        windows::set_topmost(m_app.shell, DOCK, front_ours);
        m_dock_on_top = wanted;
    }
    if (!game_in_front(facts))
        return;
    // One connection to the desktop serves every window of the pass.
    std::unique_ptr<window_stack::Desktop> own_stack;
    if (!m_world.stack)
        own_stack = window_stack::open_desktop();
    window_stack::Desktop& stack = m_world.stack ? *m_world.stack : *own_stack;
    for (auto const& label : m_app.shell.window_labels()) {
        bool const raised = windows::covered_by_other_topmost(m_app.shell, label, stack);
        // Covered windows are looked for on every pass, but the line is logged only on every
        // twentieth tick, so two programs competing for the top do not fill the log.
        if (raised && every(20))
            KY_DEBUG("{} raised over another program's on-top window", label);
    }
}

// A widget its plugin closed meanwhile stays hidden, one the plugin-windows
// hotkey holds hidden is hidden again; the others take their plugin's lock
// again as they come back.
void GameStateLoop::show_hidden()
{
    windows::WidgetReturnRules const widgets {
        .hide_while_game_closed = {},
        .kept_hidden_by_hotkey = [this](std::string const& label) { return windows::is_widget_label(label) && windows::hide_if_hotkey_hidden(m_app, label); },
        .apply_lock = [this](std::string const& label) { windows::apply_lock(m_app, label); },
    };
    if (auto state = m_app.state())
        windows::show_hidden_windows(m_app, state->desk, widgets);
}

bool GameStateLoop::game_in_front(Facts& facts)
{
    // Read from the pass's one look at the front window: a second look would ask
    // the X server the same questions again twice a second.
    auto const& front_window = front(facts);
    return front_window && window_detector::counts_as_game_in_front(*front_window);
}

std::optional<window_detector::WindowFacts> const& GameStateLoop::front(Facts& facts)
{
    // Two levels of optional: an empty outer one means not asked yet, an empty inner one means
    // asked and no front window found. Without the difference, a pass with no front window would
    // ask again on each call.
    if (!facts.front)
        facts.front = m_world.desktop ? m_world.desktop->foreground_window() : std::nullopt;
    return *facts.front;
}

// A front window that names no process counts as another program's.
bool GameStateLoop::front_is_another_program(Facts& facts)
{
    auto const& front_window = front(facts);
    // With no front window this is false, so the foreground rule takes the branch that brings
    // windows back.
    return front_window && front_window->pid != m_world.own_pid;
}

// Goes by keyboard focus, not by process id as front_is_another_program() does, and is asked anew
// on each call because Facts does not hold it.
bool GameStateLoop::self_in_front() { return m_app.shell.is_focused(METER).value_or(false) || windows::plugin_seam().own_window_focused(); }

bool GameStateLoop::rules_hid_meter(AppState const& state) const { return state.desk.holds(METER, windows::HideReason::MeterRules); }

bool GameStateLoop::flag(AppState const& state, char const* key) const { return state.settings && state.settings->get(key) == "true"; }

// An empty function means there is no menu rule; calling it untested would throw.
bool GameStateLoop::menu_hides_meter() const { return m_world.menu_hides_meter && m_world.menu_hides_meter(); }

}
