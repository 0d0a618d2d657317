#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace ky::shell {

// The answer channel of one command call. It answers exactly once, from any
// thread: the first resolve() or reject() wins and later ones are ignored. A
// reply dropped unanswered rejects with "Command {} gave no reply", so a page's
// promise never hangs. Move-only; any thread.
class Reply {
public:
    // `sink` receives (true, JSON text) or (false, error text) once.
    using Sink = std::function<void(bool ok, std::string text)>;

    Reply(std::string command, Sink sink);
    Reply(Reply&&) noexcept;
    Reply& operator=(Reply&&) noexcept;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply();

    void resolve(const nlohmann::json& value);
    // `json_text` must be valid JSON; it goes to the page as it stands.
    void resolve_text(std::string json_text);
    void reject(std::string error_text);

    // False once answered (or moved from).
    bool pending() const;

private:
    struct State;
    void answer(bool ok, std::string text);

    std::unique_ptr<State> m_state;
};

}
