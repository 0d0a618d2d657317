/*
 * Checks that the plugin file server shares its pool with other work and answers a request once,
 * even when its job is lost. Requests enter through serve; at most two are jobs on the pool, and
 * the others wait in the server until a finished read posts the next. Answers collects the
 * responses by request number, while the executor in each test decides whether a job runs later or
 * is dropped at once.
 */
#include "plugins/host/plugin_file_server.h"

#include "support/manual_executor.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ky::plugins {
namespace {

// Drops every task unrun, as a pool does once it has closed.
class DroppingExecutor final : public Executor {
public:
    // The task comes in by value, so it is destroyed with all it captured as the call ends, and
    // nothing runs later to answer for it.
    void post(std::function<void()>) override { }
};

struct Answers {
    std::vector<std::optional<shell::SchemeResponse>> responses;

    // Captures the index rather than a reference to the slot, since a later resize may move the
    // slots. It also captures this, so the object must stay in place until the last responder is
    // gone.
    shell::SchemeResponder responder(std::size_t index)
    {
        if (responses.size() <= index)
            responses.resize(index + 1);
        return shell::SchemeResponder([this, index](shell::SchemeResponse response) {
            EXPECT_FALSE(responses[index]) << "request " << index << " answered twice";
            responses[index] = std::move(response);
        });
    }

    std::size_t answered() const
    {
        std::size_t count = 0;
        for (auto const& response : responses)
            count += response ? 1 : 0;
        return count;
    }
};

TEST(PluginFileServer, lets_two_reads_onto_the_pool_and_other_jobs_pass_the_rest)
{
    constexpr std::size_t REQUESTS = 3000;
    test::ManualExecutor pool;
    std::size_t lookups = 0;
    auto server = PluginFileServer::create(pool, [&](std::string_view) -> std::optional<std::filesystem::path> {
        ++lookups;
        return std::nullopt;
    });
    Answers answers;
    // Even numbers ask for a plugin's page and need a lookup; odd ones ask for the SDK script,
    // which needs none. That makes 1500 lookups for 3000 requests.
    for (std::size_t index = 0; index < REQUESTS; ++index)
        server->serve({ .uri = "", .path = index % 2 ? "/_sdk/ky.js" : "/clock/index.html" }, answers.responder(index));
    EXPECT_EQ(pool.pending(), 2u);
    EXPECT_EQ(server->waiting(), REQUESTS - 2);

    bool other_ran = false;
    pool.post([&] { other_ran = true; });
    ASSERT_TRUE(pool.run_one());
    ASSERT_TRUE(pool.run_one());
    EXPECT_EQ(answers.answered(), 2u);
    // The queue was read, read, other; after two runs it is other, read, read.
    EXPECT_EQ(pool.pending(), 3u) << "each finished read posts the next behind the other job";
    ASSERT_TRUE(pool.run_one());
    EXPECT_TRUE(other_ran);
    EXPECT_EQ(answers.answered(), 2u);

    pool.run_all();
    EXPECT_EQ(answers.answered(), REQUESTS);
    EXPECT_EQ(server->waiting(), 0u);
    EXPECT_EQ(lookups, REQUESTS / 2);
    EXPECT_EQ(answers.responses[0]->status, 404);
    EXPECT_EQ(answers.responses[1]->status, 200);
    EXPECT_LE(pool.posted(), REQUESTS + 1) << "no request is posted twice";
}

TEST(PluginFileServer, a_request_whose_job_is_dropped_gets_the_hosts_404_with_its_policy)
{
    DroppingExecutor pool;
    auto server = PluginFileServer::create(pool, {});
    Answers answers;
    server->serve({ .uri = "", .path = "/clock/index.html" }, answers.responder(0));
    // The 404 must be here as soon as serve returns, because this pool runs nothing afterwards.
    ASSERT_TRUE(answers.responses[0]);
    EXPECT_EQ(answers.responses[0]->status, 404);
    EXPECT_EQ(answers.responses[0]->content_type, "text/plain");
    ASSERT_EQ(answers.responses[0]->headers.size(), 2u);
    EXPECT_NE(answers.responses[0]->headers[0].second.find("kyplugin://localhost/clock/"), std::string::npos);
}

TEST(PluginFileServer, queued_requests_are_answered_when_the_server_goes_away)
{
    test::ManualExecutor pool;
    Answers answers;
    {
        auto server = PluginFileServer::create(pool, {});
        // Two of the five are posted and three wait, and both kinds must end in an answer.
        for (std::size_t index = 0; index < 5; ++index)
            server->serve({ .uri = "", .path = "/clock/app.js" }, answers.responder(index));
    }
    // The two posted jobs keep the server alive; dropping them ends it.
    EXPECT_EQ(answers.answered(), 0u);
    pool.run_all();
    EXPECT_EQ(answers.answered(), 5u);
    for (auto const& response : answers.responses)
        EXPECT_EQ(response->status, 404);
}

}
}
