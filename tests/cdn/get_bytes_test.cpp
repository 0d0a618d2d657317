/*
 * Runs get_bytes against a fake transport and a fake clock, so attempts that span seconds finish
 * at once and their times compare exactly. The transport plays scripted answers through the
 * response handlers and logs each request, and get_bytes takes its pauses from the transport's
 * delay(). A test starts the call, advances the clock past the last possible attempt, then reads
 * both the result and the log. The cases cover the retry schedule, the size cap with and without a
 * declared length, and the 404 that counts as an answer and not as a failure.
 */
#include "cdn/get_bytes.h"

#include "support/fake_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ky::cdn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The cap is inclusive: 65536 bytes are taken and 65537 refused. The expected error texts spell
// the number out, so they have to change with it.
constexpr std::uint64_t CAP = 65536;

// What the fake server does with one request.
struct Answer {
    int status { 200 };
    std::string body;
    // Has no effect when declared is set, because send() looks at declared first.
    bool declares_length { true };
    std::optional<std::uint64_t> declared; // a length to declare instead of the true one
    std::optional<std::string> transport_error; // the request fails before any head
};

// A transport that answers from a list (the last answer repeats), hands the body
// over in chunks of 4 KiB and notes when each request was sent and how much of
// each body the handlers took.
class FakeTransport final : public Transport {
public:
    FakeTransport(test::FakeRuntime& runtime, std::vector<Answer> answers)
        : m_runtime(runtime)
        , m_delay(runtime)
        , m_answers(std::move(answers))
    {
    }

    // Answers before it returns, on the caller's stack. Every path calls on_end exactly once and
    // as its last handler call, whether the request failed, a handler refused or the body ran out.
    void send(HttpRequest request, ResponseHandlers handlers) override
    {
        // Logged before the answer is chosen, so failed attempts count too and the size of
        // requests is the number of the current attempt.
        sent_at.push_back(m_runtime.now());
        requests.push_back(request);
        // With one answer in the list, the third request gives min(3, 1) - 1 = 0 and so repeats
        // it. The list must hold at least one answer, or the index would wrap around.
        auto const& answer = m_answers[std::min(requests.size(), m_answers.size()) - 1];
        if (answer.transport_error) {
            handlers.on_end(Error(*answer.transport_error));
            return;
        }
        HttpHead head;
        head.status = answer.status;
        if (answer.declared)
            head.content_length = answer.declared;
        else if (answer.declares_length)
            head.content_length = answer.body.size();
        // A refused head ends the request with the handler's own error and leaves no entry in
        // body_taken. The test of a declared length past the cap relies on that.
        if (auto accepted = handlers.on_head(head); !accepted) {
            handlers.on_end(std::move(accepted.error()));
            return;
        }
        std::uint64_t taken = 0;
        for (std::size_t at = 0; at < answer.body.size(); at += 4096) {
            auto const length = std::min<std::size_t>(4096, answer.body.size() - at);
            auto const* bytes = reinterpret_cast<std::uint8_t const*>(answer.body.data() + at);
            auto accepted = handlers.on_body(std::span<std::uint8_t const>(bytes, length));
            if (!accepted) {
                // The refused chunk is not counted. A body of 65537 bytes goes over as 16 chunks
                // of 4096 and one of a single byte; when that last one is refused, taken stands at
                // 65536.
                body_taken.push_back(taken);
                handlers.on_end(std::move(accepted.error()));
                return;
            }
            taken += length;
        }
        body_taken.push_back(taken);
        handlers.on_end({});
    }

    Delay const& delay() const override { return m_delay; }

    std::vector<Clock::time_point> sent_at;
    std::vector<HttpRequest> requests;
    std::vector<std::uint64_t> body_taken; // body bytes the handlers accepted, per request that got a body

private:
    test::FakeRuntime& m_runtime;
    Delay m_delay;
    std::vector<Answer> m_answers;
};

struct Absent { };

struct Case {
    char const* name;
    std::vector<Answer> answers;
    // The Error alternative is compared by its message only.
    std::variant<std::string, Absent, Error> expected; // bytes, 404, or the error text
    std::vector<std::chrono::seconds> sent_at; // after the call, one per request
};

std::string bytes_of(std::size_t count) { return std::string(count, 'x'); }

std::vector<Case> cases()
{
    // Each failed attempt is followed by another until three were made. The pauses are 1 s and
    // then 3 s, so the requests go out at 0, 1 and 4 s. A case with a single failing answer meets
    // it three times.
    return {
        { "a 404 is absent after one request and no wait", { { .status = 404 } }, Absent {}, { 0s } },
        { "500 twice then 200 gives the bytes after waits of 1 and 3 s",
            { { .status = 500 }, { .status = 500 }, { .status = 200, .body = "{\"version\":\"1.2.3\"}" } }, std::string("{\"version\":\"1.2.3\"}"),
            { 0s, 1s, 4s } },
        { "cap + 1 bytes without a length fail three times", { { .body = bytes_of(CAP + 1), .declares_length = false } },
            Error("larger than 65536 bytes"), { 0s, 1s, 4s } },
        { "exactly the cap without a length is taken", { { .body = bytes_of(CAP), .declares_length = false } }, bytes_of(CAP), { 0s } },
        { "a declared length past the cap fails", { { .body = "", .declared = CAP + 1 } }, Error("larger than 65536 bytes"), { 0s, 1s, 4s } },
        { "a redirect fails with its status and phrase", { { .status = 301 } }, Error("HTTP 301 Moved Permanently"), { 0s, 1s, 4s } },
        { "a status without a phrase", { { .status = 599 } }, Error("HTTP 599 <unknown status code>"), { 0s, 1s, 4s } },
        { "the last transport error is the result",
            { { .transport_error = "timed out 1" }, { .transport_error = "timed out 2" }, { .transport_error = "timed out 3" } }, Error("timed out 3"),
            { 0s, 1s, 4s } },
        { "a 404 after a failure ends the attempts", { { .status = 503 }, { .status = 404 } }, Absent {}, { 0s, 1s } },
        { "an empty body is bytes", { { .body = "" } }, std::string(), { 0s } },
    };
}

TEST(GetBytes, answers_each_server_behaviour_after_its_attempts)
{
    for (auto const& c : cases()) {
        SCOPED_TRACE(c.name);
        test::FakeRuntime runtime;
        auto transport = std::make_shared<FakeTransport>(runtime, c.answers);
        auto const start = runtime.now();
        // Three layers to tell apart: the outer optional is empty until the callback ran, the
        // result inside it holds an error when the attempts failed, and the innermost optional is
        // empty for a 404.
        std::optional<FetchResult> result;
        get_bytes(transport, "https://updates.example/latest.json?t=1", CAP, [&](FetchResult r) { result = std::move(r); });
        // The last attempt is due at 4 s, so a stray fourth one within the minute would show up in
        // sent_at.
        runtime.advance_to(start + 60s);

        ASSERT_TRUE(result.has_value());
        std::vector<std::chrono::seconds> sent;
        for (auto when : transport->sent_at)
            sent.push_back(std::chrono::duration_cast<std::chrono::seconds>(when - start));
        EXPECT_EQ(sent, c.sent_at);
        if (auto const* bytes = std::get_if<std::string>(&c.expected)) {
            ASSERT_TRUE(result->has_value()) << result->error().message();
            ASSERT_TRUE((*result)->has_value());
            EXPECT_EQ(std::string((*result)->value().begin(), (*result)->value().end()), *bytes);
        } else if (std::holds_alternative<Absent>(c.expected)) {
            ASSERT_TRUE(result->has_value()) << result->error().message();
            EXPECT_FALSE((*result)->has_value());
        } else {
            ASSERT_FALSE(result->has_value());
            EXPECT_EQ(result->error().message(), std::get<Error>(c.expected).message());
        }
        for (auto const& request : transport->requests) {
            EXPECT_EQ(request.url, "https://updates.example/latest.json?t=1");
            EXPECT_EQ(request.timeout, std::chrono::milliseconds(15s));
            EXPECT_FALSE(request.range_start.has_value());
        }
        // No attempt ever holds more than the cap.
        for (auto taken : transport->body_taken)
            EXPECT_LE(taken, CAP);
    }
}

TEST(GetBytes, reads_no_body_byte_when_the_declared_length_is_past_the_cap)
{
    test::FakeRuntime runtime;
    // The length is declared by default, so the head announces 65546 bytes and get_bytes can
    // refuse before the first chunk.
    auto transport = std::make_shared<FakeTransport>(runtime, std::vector<Answer> { { .body = bytes_of(CAP + 10) } });
    std::optional<FetchResult> result;
    get_bytes(transport, "https://updates.example/latest.json", CAP, [&](FetchResult r) { result = std::move(r); });
    runtime.advance_to(runtime.now() + 60s);

    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error().message(), "larger than 65536 bytes");
    EXPECT_EQ(transport->requests.size(), 3u);
    // The head refused every attempt, so no body reached the handlers.
    EXPECT_TRUE(transport->body_taken.empty());
}

TEST(GetBytes, waits_follow_the_transports_clock_divisor)
{
    // A test build divides every wait; the pauses shrink with it.
    test::FakeRuntime runtime;
    // Lends its own divided Delay to get_bytes and passes the requests on to a FakeTransport,
    // whose undivided Delay is then not consulted. This shows that the pauses come from the
    // transport that get_bytes was given.
    struct Divided final : Transport {
        explicit Divided(test::FakeRuntime& runtime)
            : inner(runtime, { { .status = 500 }, { .status = 500 }, { .status = 200, .body = "ok" } })
            , divided(runtime, 100)
        {
        }
        void send(HttpRequest request, ResponseHandlers handlers) override { inner.send(std::move(request), std::move(handlers)); }
        Delay const& delay() const override { return divided; }
        FakeTransport inner;
        Delay divided;
    };
    auto transport = std::make_shared<Divided>(runtime);
    auto const start = runtime.now();
    std::optional<FetchResult> result;
    get_bytes(transport, "https://updates.example/latest.json", CAP, [&](FetchResult r) { result = std::move(r); });
    runtime.advance_to(start + 1s);

    ASSERT_TRUE(result.has_value() && result->has_value());
    ASSERT_EQ(transport->inner.sent_at.size(), 3u);
    EXPECT_EQ(transport->inner.sent_at[1] - start, std::chrono::milliseconds(10));
    // Counted from the start: 1 s / 100 = 10 ms for the first pause, plus 3 s / 100 = 30 ms for
    // the second.
    EXPECT_EQ(transport->inner.sent_at[2] - start, std::chrono::milliseconds(40));
}

}
}
