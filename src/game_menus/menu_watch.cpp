/*
 * Decides, pass by pass, whether a game menu is open, from the front window, the cursor and Alt.
 * pass() notes when the game came to the front, then decide_shown() turns the raw cursor into the
 * one that counts, keeping it shown through a drag. From that come the menus-open flag, which
 * changes within the pass, and the published state, which must first hold for a while. Times and
 * last values live in the members, so one MenuWatch must see all passes, with times that don't go
 * back.
 */
#include "game_menus/menu_watch.h"

#include <fmt/format.h>

#include <cstdlib>

namespace ky::game_menus {

namespace {

constexpr std::string_view ALT_UNREADABLE_LINE = "Game menus: Alt can't be read while the game is in front (it runs as administrator,"
                                                 "                          the meter doesn't), so holding Alt hides overlays like a menu; "
                                                 "Run as administrator fixes it";

// The game parks the hidden cursor at the centre of its window; a hidden
// cursor anywhere else is being dragged in a menu.
bool parked(ScreenPoint cursor, ScreenPoint centre)
{
    // Widened to 64 bits because the difference of two 32-bit coordinates can overflow. One pixel
    // off still counts as parked: 959 against 960 does, 958 doesn't.
    auto near = [](std::int32_t a, std::int32_t b) { return std::llabs(static_cast<long long>(a) - b) <= 1; };
    return near(cursor.x, centre.x) && near(cursor.y, centre.y);
}

}

std::optional<bool> menu_open(MenuState state)
{
    switch (state) {
    case MenuState::Open:
        return true;
    case MenuState::Closed:
        return false;
    case MenuState::Unknown:
        break;
    }
    return std::nullopt;
}

AltReadability readability_of(window_detector::GameElevation elevation)
{
    switch (elevation) {
    case window_detector::GameElevation::GameAboveMeter:
        return AltReadability::Unreadable;
    case window_detector::GameElevation::Fine:
        return AltReadability::Readable;
    case window_detector::GameElevation::NoGame:
        break;
    }
    return AltReadability::Unknown;
}

bool MenuWatch::decide_shown(TimePoint now, bool front, bool showing, MenuSamples& samples, PassOutcome& outcome)
{
    auto drag_over = [&] {
        if (m_drag_since)
            outcome.lines.emplace_back("Game cursor: the drag is over");
        m_drag_since.reset();
    };
    // Leaving the game ends a drag without a log line, and the raw cursor counts as it is.
    if (!front) {
        m_drag_since.reset();
        return showing;
    }
    if (showing) {
        drag_over();
        return true;
    }
    // A drag can only begin from a cursor that counted as shown in the pass before. This also
    // keeps a drag given up at LONGEST_DRAG from starting again in the next pass.
    if (!m_shown_before && !m_drag_since)
        return false;
    auto const since = m_drag_since.value_or(now);
    auto const centre = samples.front_window_centre();
    auto const cursor = centre ? samples.pointer() : std::nullopt;
    if (!centre || !cursor || parked(*cursor, *centre) || now - since >= LONGEST_DRAG) {
        drag_over();
        return false;
    }
    if (!m_drag_since)
        outcome.lines.emplace_back("Game cursor: hidden by a drag in a menu, which stays open");
    m_drag_since = since;
    return true;
}

bool MenuWatch::needs_next_pass(TimePoint now) const
{
    bool const front = m_front_since.has_value();
    bool const settling = front && now - *m_front_since < SETTLE;
    bool const publishing = m_candidate != m_published;
    return settling || publishing || m_drag_since.has_value() || (front && m_shown_before);
}

PassOutcome MenuWatch::pass(TimePoint now, MenuSamples& samples)
{
    PassOutcome outcome;
    bool const front = samples.game_in_front();
    if (front && !m_front_since) {
        auto const readability = readability_of(samples.game_elevation());
        // Logged only on a change to unreadable, so switching back and forth between windows
        // doesn't repeat the line.
        if (readability == AltReadability::Unreadable && m_alt_readability != AltReadability::Unreadable)
            outcome.lines.emplace_back(ALT_UNREADABLE_LINE);
        m_alt_readability = readability;
        outcome.alt_readability = readability;
        m_front_since = now;
    }
    if (!front)
        m_front_since.reset();

    bool const showing = samples.cursor_shown();
    bool const shown = decide_shown(now, front, showing, samples, outcome);
    bool const alt = shown && samples.alt_held();
    m_shown_before = shown;

    Logged const logged { front, shown, alt };
    if (m_last_logged != logged) {
        outcome.lines.push_back(fmt::format("Game cursor: {}{} ({})", shown ? "shown" : "hidden", alt ? ", Alt held" : "",
            front ? "the game in front" : "another window in front"));
        m_last_logged = logged;
    }

    // The block above has set m_front_since whenever front is true, so the dereference holds. In
    // front since 0 ms, a pass at 200 ms isn't settled and one at 300 ms is.
    bool const settled = front && now - *m_front_since >= SETTLE;
    bool const open = settled && shown && !alt;
    if (open != m_menus_open) {
        m_menus_open = open;
        outcome.lines.push_back(fmt::format("Game menus: {}", open ? "open, overlays hide" : "closed"));
        outcome.menus_open = open;
    }

    // Alt makes the state Unknown here, while the menus-open flag above simply turns false.
    MenuState const candidate = alt || !settled ? MenuState::Unknown : shown ? MenuState::Open
                                                                             : MenuState::Closed;
    // A new candidate restarts the clock. With passes at 0, 100, 200 and 300 ms, one first seen at
    // 0 is published at 300, the first pass past 250; if it reverts before that, nothing is told.
    if (candidate != m_candidate || !m_candidate_since) {
        m_candidate = candidate;
        m_candidate_since = now;
    }
    if (now - *m_candidate_since >= PUBLISH_AFTER && m_candidate != m_published) {
        m_published = m_candidate;
        outcome.published = m_published;
    }
    return outcome;
}

}
