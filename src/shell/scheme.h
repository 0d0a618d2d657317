#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ky::shell {

// One request to the `kyplugin` scheme: the address's path without query or
// fragment ("/" for an empty path), still percent-encoded.
struct SchemeRequest {
    std::string uri;
    std::string path;
};

struct SchemeResponse {
    int status { 200 };
    std::string content_type;
    // Sent in this order; Content-Type is set from content_type, not from here.
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

// Answers one scheme request exactly once, from any thread. Dropped unanswered,
// it answers 404 with an empty body. Move-only.
class SchemeResponder {
public:
    using Sink = std::function<void(SchemeResponse)>;

    explicit SchemeResponder(Sink sink);
    SchemeResponder(SchemeResponder&&) noexcept = default;
    SchemeResponder& operator=(SchemeResponder&&) noexcept = delete;
    SchemeResponder(const SchemeResponder&) = delete;
    SchemeResponder& operator=(const SchemeResponder&) = delete;
    ~SchemeResponder();

    void respond(SchemeResponse response);

private:
    Sink m_sink; // empty once answered
};

// The handler of the `kyplugin` scheme. Called on the UI thread; it should hand
// slow work elsewhere and answer later through the responder.
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

}
