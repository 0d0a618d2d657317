#include "store_builders.h"

#include "logging/logger.h"

#include <algorithm>
#include <mutex>

namespace ky::test {

combat::DamageEvent damage_event(Hit const& hit)
{
    auto event = combat::DamageEvent::make_new();
    event.attacker_id = hit.attacker;
    event.target_id = hit.target;
    event.skill_code = hit.skill;
    event.amount = hit.amount;
    event.time_ms = hit.at;
    event.multi_hits = hit.parts;
    event.multi_hit_damage = hit.part_damage;
    event.is_dot = hit.dot;
    event.flags = hit.flags;
    return event;
}

struct LogCapture::State {
    std::mutex mutex;
    std::vector<std::string> lines; // guarded by mutex
    std::unique_ptr<logger::ScopedSink> sink;
};

LogCapture::LogCapture()
    : m_state(std::make_unique<State>())
{
    State* state = m_state.get();
    m_state->sink = std::make_unique<logger::ScopedSink>([state](logger::Level level, std::string_view target, std::string_view message) {
        std::lock_guard lock(state->mutex);
        state->lines.push_back(std::string(logger::level_name(level)) + " " + std::string(target) + " - " + std::string(message));
    });
}

LogCapture::~LogCapture() { m_state->sink.reset(); }

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->lines;
}

std::size_t LogCapture::count_containing(std::string_view text) const
{
    auto all = lines();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](std::string const& line) { return line.find(text) != std::string::npos; }));
}

}
