/*
 * Runs one small GET as a series of attempts and reports a single result. get_bytes builds a
 * shared Fetch and starts it; the head and body handlers collect into a fresh Attempt, and on_end
 * passes that to end_attempt, which finishes or books the next attempt on the transport's Delay.
 * Nothing else owns the Fetch for long: the on_end handler or the waiting callback keeps it alive.
 */
#include "cdn/get_bytes.h"

#include "cdn/response_headers.h"

#include <array>
#include <fmt/format.h>
#include <utility>

namespace ky::cdn {

namespace {

// The pause before attempts 2 and 3.
constexpr std::array<std::chrono::milliseconds, FETCH_ATTEMPTS - 1> WAITS_BEFORE_RETRY {
    std::chrono::seconds(1),
    std::chrono::seconds(3),
};

// What one attempt has seen so far; shared by its handlers on the transport's thread.
struct Attempt {
    std::vector<std::uint8_t> body;
    // Tells an answer with an empty body from a transfer that ended without a head.
    bool headed { false };
    bool not_found { false };
};

class Fetch : public std::enable_shared_from_this<Fetch> {
public:
    Fetch(std::shared_ptr<Transport> transport, std::string url, std::uint64_t cap, std::function<void(FetchResult)> done)
        : m_transport(std::move(transport))
        , m_url(std::move(url))
        , m_cap(cap)
        , m_done(std::move(done))
    {
    }

    void start_attempt()
    {
        ++m_attempt;
        auto attempt = std::make_shared<Attempt>();
        ResponseHandlers handlers;
        // The head and body handlers hold a bare `this`; the shared pointer in on_end keeps the
        // Fetch alive while they can run.
        handlers.on_head = [this, attempt](HttpHead const& head) -> Result<void> {
            attempt->headed = true;
            if (head.status == 404) {
                attempt->not_found = true;
                return Error("not found");
            }
            if (head.status < 200 || head.status > 299)
                return Error(status_error_text(head.status));
            if (head.content_length && *head.content_length > m_cap)
                return too_large();
            return {};
        };
        handlers.on_body = [this, attempt](std::span<std::uint8_t const> chunk) -> Result<void> {
            // The body never outgrows the cap, so the subtraction cannot wrap: with a cap of 100
            // and 90 bytes held, a chunk of 11 is refused.
            if (chunk.size() > m_cap - attempt->body.size())
                return too_large();
            attempt->body.insert(attempt->body.end(), chunk.begin(), chunk.end());
            return {};
        };
        handlers.on_end = [self = shared_from_this(), attempt](Result<void> outcome) {
            self->end_attempt(*attempt, std::move(outcome));
        };
        HttpRequest request { .url = m_url, .timeout = FETCH_ATTEMPT_TIMEOUT, .range_start = std::nullopt };
        m_transport->send(std::move(request), std::move(handlers));
    }

private:
    Error too_large() const { return Error(fmt::format("larger than {} bytes", m_cap)); }

    void end_attempt(Attempt& attempt, Result<void> outcome)
    {
        // Checked first, because on_head ended the transfer with an error that must count as an
        // absent file, not as a failure to retry.
        if (attempt.not_found) {
            finish(std::optional<std::vector<std::uint8_t>> {});
            return;
        }
        if (outcome && attempt.headed) {
            finish(std::optional { std::move(attempt.body) });
            return;
        }
        Error error = outcome ? Error("the server sent no answer") : std::move(outcome.error());
        if (m_attempt >= FETCH_ATTEMPTS) {
            finish(std::move(error));
            return;
        }
        // Partial bodies of failed attempts are dropped with the attempt.
        attempt.body = {};
        // m_attempt is 1 or 2 here, so the index is 0 (1 s) or 1 (3 s).
        m_transport->delay().after(WAITS_BEFORE_RETRY[static_cast<std::size_t>(m_attempt - 1)], [self = shared_from_this()] { self->start_attempt(); });
    }

    void finish(FetchResult result)
    {
        // Moved out and cleared before the call, so that `done` runs at most once.
        auto done = std::move(m_done);
        m_done = nullptr;
        if (done)
            done(std::move(result));
    }

    std::shared_ptr<Transport> m_transport;
    std::string m_url;
    std::uint64_t m_cap;
    std::function<void(FetchResult)> m_done;
    int m_attempt { 0 };
};

}

void get_bytes(std::shared_ptr<Transport> transport, std::string url, std::uint64_t cap, std::function<void(FetchResult)> done)
{
    auto fetch = std::make_shared<Fetch>(std::move(transport), std::move(url), cap, std::move(done));
    fetch->start_attempt();
}

}
