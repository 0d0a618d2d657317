#pragma once

#include "base/result.h"
#include "cdn/delay.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ky::cdn {

// One GET. Only https addresses are fetched; a redirect is never followed (its
// 3xx status reaches the caller like any other status).
struct HttpRequest {
    std::string url;
    // The whole request, from connecting until the last byte of the body;
    // replaces the client's own request time-out. Nominal: the client's Delay
    // scales it.
    std::optional<std::chrono::milliseconds> timeout;
    // Sends "Range: bytes={range_start}-" when set.
    std::optional<std::uint64_t> range_start;
};

// The head of the final response (an interim 1xx is never handed on).
struct HttpHead {
    int status { 0 };
    // The declared body length; absent when the server declared none.
    std::optional<std::uint64_t> content_length;
    // The Content-Range header's value as sent, trimmed; parse it with
    // parse_content_range (cdn/response_headers.h).
    std::optional<std::string> content_range;
};

// What a request hands back, in this order: `on_head` at most once, after the
// whole head and before any byte of the body; `on_body` for each chunk of the
// body as it arrives (chunks of at most some tens of KiB, never kept by the
// client); `on_end` exactly once, with success when the body ended as declared,
// else the error: the transport's message, "the HTTP client has stopped", or
// the error that `on_head` or `on_body` returned, which also ends the request
// at once. All three run on the client's thread "http", one at a time: keep
// them short (a write to a local file is fine, a dialog is not) and hand
// results on as values. (A request sent to a stopped client ends at once, on
// the sender's thread.)
struct ResponseHandlers {
    std::function<Result<void>(HttpHead const&)> on_head;
    std::function<Result<void>(std::span<std::uint8_t const>)> on_body;
    std::function<void(Result<void>)> on_end;
};

// What the fetches and the download send their requests through: the real
// client, or a fake in tests. Any thread.
class Transport {
public:
    virtual ~Transport() = default;
    // Starts the request; never blocks. `handlers.on_end` is called exactly
    // once, also when the request cannot start (a malformed or non-https
    // address fails there with its message).
    virtual void send(HttpRequest request, ResponseHandlers handlers) = 0;
    // The clock that this transport's time-outs follow and that callers wait on
    // between their attempts.
    virtual Delay const& delay() const = 0;
};

struct HttpConfig {
    std::string user_agent;
    std::chrono::milliseconds connect_timeout { std::chrono::seconds(10) };
    std::chrono::milliseconds request_timeout { std::chrono::seconds(30) };
    // A certificate authority trusted beside the system's; only test builds set
    // it (a loopback server's own authority).
    std::optional<std::filesystem::path> extra_ca_file;
};

// The program's HTTP client on libcurl: one thread named "http" drives every
// transfer through curl's multi interface. TLS peers are always verified (the
// system's authorities, plus the extra one of a test build), only https is
// spoken, redirects are not followed. Any thread may send; the handlers run on
// "http".
class HttpClient final : public Transport {
public:
    // Starts the thread. When it cannot start, the client still exists and
    // fails every request with the reason.
    static std::shared_ptr<HttpClient> start(HttpConfig config, Delay delay);

    ~HttpClient() override;
    HttpClient(HttpClient const&) = delete;
    HttpClient& operator=(HttpClient const&) = delete;

    void send(HttpRequest request, ResponseHandlers handlers) override;
    Delay const& delay() const override;

    // Ends every transfer in flight (each gets "the HTTP client has stopped"),
    // refuses later requests the same way, and joins the thread (from a
    // handler: lets it end once the handler returns). Idempotent.
    void stop();

    struct Impl;

private:
    explicit HttpClient(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> m_impl;
};

// The settings of the client the program holds: user agent
// "Solvey-DPS/{version}", connect time-out 10 s, whole-request time-out 30 s.
HttpConfig program_http_config(std::string_view version);

}
