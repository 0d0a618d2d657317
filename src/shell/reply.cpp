/*
 * Funnels each way of answering a command through answer(), which flips an atomic flag in the
 * heap-held State and calls the sink at most once. The destructor and move assignment reject a
 * still pending reply first, so its caller hears something before the State is freed.
 */
#include "shell/reply.h"

#include <atomic>

#include <fmt/format.h>

namespace ky::shell {

// Kept on the heap because an atomic cannot be moved; moving a Reply passes on the pointer and
// leaves the source null, hence not pending.
struct Reply::State {
    std::string command;
    Sink sink;
    std::atomic<bool> answered { false };
};

Reply::Reply(std::string command, Sink sink)
    : m_state(std::make_unique<State>())
{
    m_state->command = std::move(command);
    m_state->sink = std::move(sink);
}

Reply::Reply(Reply&&) noexcept = default;

Reply& Reply::operator=(Reply&& other) noexcept
{
    if (this != &other) {
        if (pending())
            answer(false, fmt::format("Command {} gave no reply", m_state->command));
        m_state = std::move(other.m_state);
    }
    return *this;
}

Reply::~Reply()
{
    if (pending())
        answer(false, fmt::format("Command {} gave no reply", m_state->command));
}

void Reply::resolve(const nlohmann::json& value)
{
    // Invalid UTF-8 in a string is replaced rather than thrown about.
    answer(true, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Reply::resolve_text(std::string json_text) { answer(true, std::move(json_text)); }

void Reply::reject(std::string error_text) { answer(false, std::move(error_text)); }

bool Reply::pending() const { return m_state && !m_state->answered.load(std::memory_order_acquire); }

void Reply::answer(bool ok, std::string text)
{
    // The exchange lets one of several racing callers through: the first reads false, later ones
    // read true and return.
    if (!m_state || m_state->answered.exchange(true, std::memory_order_acq_rel))
        return;
    if (m_state->sink)
        m_state->sink(ok, std::move(text));
}

}
