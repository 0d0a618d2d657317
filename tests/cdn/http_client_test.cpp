/*
 * Drives the real HttpClient against a loopback HTTPS server that the whole suite shares. Each
 * test sets a route that makes the server answer, stall or drop the connection, sends a request
 * and blocks on a promise that on_end fulfils. What the handlers gathered is then compared with
 * the server's own request log. The tests cover plain answers, refused certificates and addresses,
 * time-outs, stopping, streaming and the client's lifetime, and the last one runs get_bytes on top
 * of the client.
 */
#include "cdn/http_client.h"

#include "blocking/io_runtime.h"
#include "cdn/get_bytes.h"
#include "support/fake_runtime.h"
#include "support/update_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ky::cdn {
namespace {

using namespace std::chrono_literals;

// Everything one request handed back, gathered on the thread "http".
struct Exchange {
    // Stays empty when the request failed before any head arrived, as with a certificate that was
    // refused.
    std::optional<HttpHead> head;
    std::string body;
    // The optional tells whether on_end ran at all, and the result inside it whether the request
    // succeeded.
    std::optional<Result<void>> end;
    // Counts the calls of on_head, since head alone would hide a second one that overwrote the
    // first.
    int heads { 0 };
};

// Gathers one request into an Exchange. The handlers capture this, so the recorder must stay alive
// until on_end has run. It serves a single request and a single wait(), because a promise can be
// fulfilled only once and gives out its future only once.
class Recorder {
public:
    ResponseHandlers handlers()
    {
        ResponseHandlers out;
        out.on_head = [this](HttpHead const& head) -> Result<void> {
            std::lock_guard lock(m_mutex);
            m_exchange.head = head;
            ++m_exchange.heads;
            return {};
        };
        out.on_body = [this](std::span<std::uint8_t const> chunk) -> Result<void> {
            std::lock_guard lock(m_mutex);
            m_exchange.body.append(reinterpret_cast<char const*>(chunk.data()), chunk.size());
            return {};
        };
        out.on_end = [this](Result<void> outcome) {
            std::lock_guard lock(m_mutex);
            m_exchange.end = std::move(outcome);
            // Fulfilled while the lock is still held. wait() needs the same lock before it can
            // return, so the recorder cannot be destroyed while this handler is still inside the
            // locked part.
            m_ended.set_value();
        };
        return out;
    }

    // The whole exchange once it ended; fails the test after 30 s.
    Exchange wait()
    {
        EXPECT_EQ(m_ended.get_future().wait_for(30s), std::future_status::ready);
        // The handlers write from the client's thread while this runs on the test's. The exchange
        // is copied out under the lock, so the caller can read it without one.
        std::lock_guard lock(m_mutex);
        return m_exchange;
    }

private:
    std::mutex m_mutex;
    Exchange m_exchange; // guarded by m_mutex
    std::promise<void> m_ended;
};

class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Held as a raw pointer because the suite's static set-up and tear-down own it between
        // them. It stays null if the start failed, and SetUp() then fails each test before its
        // body runs.
        s_server = test::UpdateServer::start().release();
        ASSERT_NE(s_server, nullptr) << "the loopback HTTPS server did not start";
        s_server->put_file("hello.bin", "hello world");
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(s_server, nullptr);
        // The server outlives each test, so a route left by one would change the answers in the
        // next. The file hello.bin is put there once for the suite and has to survive this call.
        s_server->clear_routes();
    }

    // Starts a fresh client for the shared server. Without the test authority the config loses its
    // extra CA file, so the server's certificate can no longer be verified. The two divisors go to
    // Delay, the first for pauses and the second for time-outs.
    std::shared_ptr<HttpClient> client(unsigned divisor = 1, bool trust_test_authority = true, unsigned timeout_divisor = 1)
    {
        auto config = s_server->client_config();
        if (!trust_test_authority)
            config.extra_ca_file.reset();
        return HttpClient::start(std::move(config), Delay(m_runtime, divisor, timeout_divisor));
    }

    // Sends one request and blocks until it ended, which keeps the recorder on this stack alive
    // for as long as the handlers use it.
    static Exchange fetch(HttpClient& http, HttpRequest request)
    {
        Recorder recorder;
        http.send(std::move(request), recorder.handlers());
        return recorder.wait();
    }

    static test::UpdateServer* s_server;
    // No test here advances this clock. The test that needs pauses to pass by themselves brings
    // its own IoRuntime.
    test::FakeRuntime m_runtime;
};

test::UpdateServer* HttpClientTest::s_server = nullptr;

TEST_F(HttpClientTest, hands_back_each_answer_as_the_server_sent_it)
{
    struct Case {
        char const* name;
        nlohmann::json route;
        std::optional<std::uint64_t> range_start;
        int status;
        std::string body;
        std::optional<std::uint64_t> content_length;
        std::optional<std::string> content_range;
    };
    // Both "hello world" and a status body such as "status 404\n" are 11 bytes long, hence the
    // repeated 11. From byte 6 of 11 the server sends 5 bytes, with 10 as the last index. The
    // client hands on an ignored or misplaced range as it came, so checking it is up to the
    // caller.
    Case const cases[] = {
        { "a whole file", {}, std::nullopt, 200, "hello world", 11, std::nullopt },
        { "a missing file", { { "status", 404 } }, std::nullopt, 404, "status 404\n", 11, std::nullopt },
        { "a server error", { { "status", 500 } }, std::nullopt, 500, "status 500\n", 11, std::nullopt },
        { "a redirect, not followed", { { "status", 301 }, { "location", s_server->url("/hello.bin") } }, std::nullopt, 301, "status 301\n", 11,
            std::nullopt },
        { "a range from byte 6", {}, 6, 206, "world", 5, "bytes 6-10/11" },
        { "a range the server ignores", { { "range", "ignore" } }, 6, 200, "hello world", 11, std::nullopt },
        { "a range answered from the wrong place", { { "range", "wrong" } }, 6, 206, "hello world", 11, "bytes 0-10/11" },
        { "no declared length", { { "length", "none" } }, std::nullopt, 200, "hello world", std::nullopt, std::nullopt },
    };
    auto http = client();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        s_server->set_route("/hello.bin", c.route);
        // The log keeps growing from case to case, so the test counts from here.
        auto const before = s_server->requests().size();
        auto exchange = fetch(*http, { .url = s_server->url("/hello.bin?t=42"), .timeout = std::nullopt, .range_start = c.range_start });

        ASSERT_TRUE(exchange.end.has_value());
        // A 404 or a 500 still ends without an error: the end tells whether the exchange
        // completed, and the status is in the head.
        EXPECT_TRUE(exchange.end->has_value()) << exchange.end->error().message();
        ASSERT_TRUE(exchange.head.has_value());
        EXPECT_EQ(exchange.heads, 1);
        EXPECT_EQ(exchange.head->status, c.status);
        EXPECT_EQ(exchange.head->content_length, c.content_length);
        EXPECT_EQ(exchange.head->content_range, c.content_range);
        EXPECT_EQ(exchange.body, c.body);

        auto const requests = s_server->requests();
        ASSERT_EQ(requests.size(), before + 1) << "one request, no redirect followed";
        // The address was sent with ?t=42, and the log keeps path and query apart.
        EXPECT_EQ(requests.back().path, "/hello.bin");
        EXPECT_EQ(requests.back().query, "t=42");
        EXPECT_EQ(requests.back().user_agent, "Solvey-DPS/9.8.7");
        if (c.range_start)
            EXPECT_EQ(requests.back().range, "bytes=" + std::to_string(*c.range_start) + "-");
        else
            EXPECT_FALSE(requests.back().range.has_value());
    }
}

TEST_F(HttpClientTest, a_dropped_connection_ends_with_the_transports_error_after_the_bytes_it_sent)
{
    // The head still declares all 11 bytes, but the connection closes after 5, so "hello" reaches
    // on_body before the error reaches on_end.
    s_server->set_route("/hello.bin", { { "drop", 5 } });
    auto http = client();
    auto exchange = fetch(*http, { .url = s_server->url("/hello.bin"), .timeout = std::nullopt, .range_start = std::nullopt });

    ASSERT_TRUE(exchange.end.has_value());
    ASSERT_FALSE(exchange.end->has_value());
    EXPECT_FALSE(exchange.end->error().message().empty());
    ASSERT_TRUE(exchange.head.has_value());
    EXPECT_EQ(exchange.head->content_length, 11u);
    EXPECT_EQ(exchange.body, "hello");
}

TEST_F(HttpClientTest, a_handlers_error_ends_the_request_with_that_error)
{
    // A declared length is known before the body: a caller can refuse it there.
    s_server->set_route("/hello.bin", { { "length", 268435457 } });
    auto http = client();
    std::promise<Result<void>> ended;
    bool body_seen = false;
    ResponseHandlers handlers;
    handlers.on_head = [](HttpHead const& head) -> Result<void> {
        // An absent length compares as less than any number, so a response that declares none
        // would pass this check.
        if (head.content_length > 268435456u)
            return Error("the update package is larger than 268435456 bytes");
        return {};
    };
    handlers.on_body = [&](std::span<std::uint8_t const>) -> Result<void> {
        body_seen = true;
        return {};
    };
    handlers.on_end = [&](Result<void> outcome) { ended.set_value(std::move(outcome)); };
    http->send({ .url = s_server->url("/hello.bin"), .timeout = std::nullopt, .range_start = std::nullopt }, std::move(handlers));
    // Taking the future after the send is fine, because the promise keeps a result that is already
    // set. Waiting on it also makes body_seen readable here, since on_end runs after the last body
    // chunk.
    auto future = ended.get_future();
    ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
    auto outcome = future.get();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message(), "the update package is larger than 268435456 bytes");
    EXPECT_FALSE(body_seen);
}

TEST_F(HttpClientTest, refuses_peers_it_cannot_verify_and_addresses_that_are_not_https)
{
    auto untrusted_server = test::UpdateServer::start(test::ServerCertificate::Untrusted);
    ASSERT_NE(untrusted_server, nullptr);
    untrusted_server->put_file("hello.bin", "hello world");
    struct Case {
        char const* name;
        std::string url;
        bool trust_test_authority;
        char const* error_holds;
    };
    // The two https cases fail for opposite reasons: in the first the server has the wrong
    // certificate, in the second the client lacks the authority. The other two are refused for
    // their scheme, so nothing has to listen at their addresses.
    Case const cases[] = {
        { "a certificate no authority signed", untrusted_server->url("/hello.bin"), true, "certificate" },
        { "the test authority not trusted", s_server->url("/hello.bin"), false, "certificate" },
        { "plain http", "http://127.0.0.1:1/hello.bin", true, "not an https address: http://127.0.0.1:1/hello.bin" },
        { "another scheme", "file:///etc/passwd", true, "not an https address" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto http = client(1, c.trust_test_authority);
        // Summed over both servers, because the cases aim at different ones. A failed TLS
        // handshake comes before any HTTP request, so neither log may grow.
        auto const served = s_server->requests().size() + untrusted_server->requests().size();
        auto exchange = fetch(*http, { .url = c.url, .timeout = std::nullopt, .range_start = std::nullopt });

        ASSERT_TRUE(exchange.end.has_value());
        ASSERT_FALSE(exchange.end->has_value());
        EXPECT_NE(exchange.end->error().message().find(c.error_holds), std::string::npos) << exchange.end->error().message();
        EXPECT_FALSE(exchange.head.has_value());
        EXPECT_TRUE(exchange.body.empty());
        EXPECT_EQ(s_server->requests().size() + untrusted_server->requests().size(), served) << "no request reached a server";
    }
}

TEST_F(HttpClientTest, a_request_that_outlasts_its_time_out_fails_and_stop_ends_what_is_in_flight)
{
    s_server->set_route("/stall", { { "stall", true } });
    // A time-out divisor of 10 turns the nominal 3 s into 300 ms.
    auto http = client(10, true, 10);
    auto timed_out = fetch(*http, { .url = s_server->url("/stall"), .timeout = 3s, .range_start = std::nullopt });
    ASSERT_TRUE(timed_out.end.has_value());
    ASSERT_FALSE(timed_out.end->has_value());
    EXPECT_NE(timed_out.end->error().message().find("timed out"), std::string::npos) << timed_out.end->error().message();

    Recorder in_flight;
    // Divided by 10 this time-out is still 60 s, longer than the 30 s that wait() allows, so only
    // stop() can end the request in time.
    http->send({ .url = s_server->url("/stall"), .timeout = 600s, .range_start = std::nullopt }, in_flight.handlers());
    // Two, because the request that timed out above went to the same path. Waiting for this one to
    // arrive makes sure that stop() finds it in flight and not still unsent.
    ASSERT_TRUE(s_server->wait_for_requests(2, 30000, "/stall"));
    http->stop();
    auto stopped = in_flight.wait();
    ASSERT_TRUE(stopped.end.has_value());
    ASSERT_FALSE(stopped.end->has_value());
    EXPECT_EQ(stopped.end->error().message(), "the HTTP client has stopped");

    // A send after stop() must still call on_end, or fetch() would wait in vain. It reports the
    // same error as a request that was cut off.
    auto later = fetch(*http, { .url = s_server->url("/hello.bin"), .timeout = std::nullopt, .range_start = std::nullopt });
    ASSERT_TRUE(later.end.has_value());
    ASSERT_FALSE(later.end->has_value());
    EXPECT_EQ(later.end->error().message(), "the HTTP client has stopped");
}

TEST_F(HttpClientTest, streams_a_large_body_in_small_chunks)
{
    // Filled with a running pattern: byte 1 is 131 >> 7 = 1 and byte 43 is 5633 >> 7 = 44, so the
    // values rise slightly faster than the index and wrap at 256. A body shifted by a few bytes
    // would not match.
    std::string file(4 << 20, '\0');
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<char>((i * 131) >> 7);
    s_server->put_file("large.bin", file);
    auto http = client();
    std::size_t largest = 0;
    std::size_t chunks = 0;
    std::string body;
    std::promise<Result<void>> ended;
    ResponseHandlers handlers;
    handlers.on_head = [](HttpHead const&) -> Result<void> { return {}; };
    handlers.on_body = [&](std::span<std::uint8_t const> chunk) -> Result<void> {
        largest = std::max(largest, chunk.size());
        ++chunks;
        body.append(reinterpret_cast<char const*>(chunk.data()), chunk.size());
        return {};
    };
    handlers.on_end = [&](Result<void> outcome) { ended.set_value(std::move(outcome)); };
    http->send({ .url = s_server->url("/large.bin"), .timeout = std::nullopt, .range_start = std::nullopt }, std::move(handlers));
    auto future = ended.get_future();
    ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(future.get().has_value());
    // Compared as a plain bool, since EXPECT_EQ would print both 4 MiB strings on a mismatch.
    EXPECT_TRUE(body == file);
    // The client keeps nothing of the body: each chunk is what one read brought.
    EXPECT_LE(largest, 64u * 1024u);
    // Follows from the limit above: 4 MiB in pieces of at most 64 KiB makes 64 chunks or more.
    EXPECT_GT(chunks, 16u);
}

TEST_F(HttpClientTest, a_stalled_transfer_holds_up_no_other)
{
    s_server->set_route("/stall", { { "stall", true } });
    auto http = client();
    Recorder stalled;
    http->send({ .url = s_server->url("/stall"), .timeout = 600s, .range_start = std::nullopt }, stalled.handlers());
    // The quick requests are sent only once the server has the stalled one, so they really run
    // beside it.
    ASSERT_TRUE(s_server->wait_for_requests(1, 30000, "/stall"));
    Recorder quick[4];
    for (auto& recorder : quick)
        http->send({ .url = s_server->url("/hello.bin"), .timeout = std::nullopt, .range_start = std::nullopt }, recorder.handlers());
    for (auto& recorder : quick) {
        auto exchange = recorder.wait();
        ASSERT_TRUE(exchange.end.has_value());
        EXPECT_TRUE(exchange.end->has_value());
        EXPECT_EQ(exchange.body, "hello world");
    }
    // The stalled request has 600 s to go, so stop() has to end it for the wait below to return in
    // time.
    http->stop();
    EXPECT_FALSE(stalled.wait().end->has_value());
}

TEST_F(HttpClientTest, the_last_holder_may_let_go_of_the_client_from_a_handler)
{
    auto http = client();
    std::promise<Result<void>> ended;
    ResponseHandlers handlers;
    // The handler holds the only other reference; the test lets go of its own first.
    handlers.on_end = [&ended, keep = http](Result<void> outcome) mutable {
        keep.reset();
        ended.set_value(std::move(outcome));
    };
    // A weak pointer sees whether the client is gone without keeping it alive. Both strong
    // references are dropped before the last check, so expired() also shows that the client does
    // not hold on to itself.
    std::weak_ptr<HttpClient> watch = http;
    http->send({ .url = s_server->url("/hello.bin"), .timeout = std::nullopt, .range_start = std::nullopt }, std::move(handlers));
    http.reset();
    auto future = ended.get_future();
    ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(future.get().has_value());
    EXPECT_TRUE(watch.expired());
}

TEST_F(HttpClientTest, get_bytes_over_the_real_client)
{
    // The pauses between attempts must pass in real time here, which the fixture's fake runtime
    // would not do without being advanced.
    auto runtime = blocking::IoRuntime::create();
    ASSERT_TRUE(runtime.has_value());
    s_server->put_file("big.bin", std::string(65537, 'x'));
    s_server->put_file("manifest.json", "{\"version\":\"1.2.3\"}");
    struct Case {
        char const* name;
        std::string path;
        nlohmann::json route;
        std::optional<std::string> bytes;
        std::optional<std::string> error;
        std::size_t requests;
    };
    // A case with neither bytes nor an error expects the absent result of a 404. The list of
    // statuses is served one per request. Redirects and oversized bodies count as failures and so
    // cost all three attempts.
    Case const cases[] = {
        { "a file", "/manifest.json", {}, "{\"version\":\"1.2.3\"}", std::nullopt, 1 },
        { "500, 500, 200", "/manifest.json", { { "status", { 500, 500, 200 } } }, "{\"version\":\"1.2.3\"}", std::nullopt, 3 },
        { "404", "/manifest.json", { { "status", 404 } }, std::nullopt, std::nullopt, 1 },
        { "a redirect", "/manifest.json", { { "status", 301 }, { "location", s_server->url("/manifest.json") } }, std::nullopt,
            "HTTP 301 Moved Permanently", 3 },
        { "cap + 1 bytes, declared", "/big.bin", {}, std::nullopt, "larger than 65536 bytes", 3 },
        { "cap + 1 bytes, not declared", "/big.bin", { { "length", "none" } }, std::nullopt, "larger than 65536 bytes", 3 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        s_server->set_route(c.path, c.route);
        auto const before = s_server->requests_to(c.path).size();
        // The divisor of 100 cuts the pauses of 1 s and 3 s to 10 ms and 30 ms.
        auto http = HttpClient::start(s_server->client_config(), Delay(**runtime, 100));
        std::promise<FetchResult> done;
        get_bytes(http, s_server->url(c.path), 65536, [&](FetchResult result) { done.set_value(std::move(result)); });
        auto future = done.get_future();
        ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
        auto result = future.get();
        if (c.error) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message(), *c.error);
        } else {
            ASSERT_TRUE(result.has_value()) << result.error().message();
            ASSERT_EQ(result->has_value(), c.bytes.has_value());
            if (c.bytes)
                EXPECT_EQ(std::string((*result)->begin(), (*result)->end()), *c.bytes);
        }
        EXPECT_EQ(s_server->requests_to(c.path).size() - before, c.requests);
        http->stop();
    }
    (*runtime)->stop();
    (*runtime)->join();
}

}
}
