/*
 * Holds a reply to exactly one answer to its sink, whether it is resolved, rejected, dropped,
 * moved, assigned over or raced by threads. The tests pass a sink that records or counts answers,
 * drive the reply, then check what arrived. The recorder is declared before the reply, so it still
 * exists when the reply's destructor answers.
 */
#include "shell/reply.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace ky::shell {
namespace {

struct Answers {
    std::vector<std::pair<bool, std::string>> list;
    Reply::Sink sink()
    {
        // The lambda keeps the address of this object, so an Answers must stay in place and
        // outlive the replies that use its sink.
        return [this](bool ok, std::string text) { list.emplace_back(ok, std::move(text)); };
    }
};

TEST(Reply, answers_exactly_once)
{
    Answers answers;
    {
        Reply reply("get_ping", answers.sink());
        reply.resolve(nlohmann::json { { "ms", 42 } });
        reply.reject("too late");
        reply.resolve_text("1");
        EXPECT_FALSE(reply.pending());
    }
    // Checked after the inner scope, so an extra answer from the destructor would raise the size
    // to 2.
    ASSERT_EQ(answers.list.size(), 1u);
    EXPECT_TRUE(answers.list[0].first);
    EXPECT_EQ(answers.list[0].second, R"({"ms":42})");
}

TEST(Reply, dropped_unanswered_rejects_so_the_page_never_waits_forever)
{
    Answers answers;
    {
        Reply reply("get_ping", answers.sink());
    }
    ASSERT_EQ(answers.list.size(), 1u);
    EXPECT_FALSE(answers.list[0].first);
    EXPECT_EQ(answers.list[0].second, "Command get_ping gave no reply");
}

TEST(Reply, a_moved_reply_answers_once_through_its_new_owner)
{
    Answers answers;
    Reply first("a", answers.sink());
    Reply second(std::move(first));
    EXPECT_FALSE(first.pending());
    second.reject("failed");
    ASSERT_EQ(answers.list.size(), 1u);
    EXPECT_EQ(answers.list[0], std::make_pair(false, std::string("failed")));
}

TEST(Reply, assigning_over_a_pending_reply_answers_the_old_one)
{
    Answers old_answers;
    Answers new_answers;
    Reply target("old", old_answers.sink());
    target = Reply("new", new_answers.sink());
    ASSERT_EQ(old_answers.list.size(), 1u);
    EXPECT_EQ(old_answers.list[0].second, "Command old gave no reply");
    target.resolve(true);
    // If the moved-from temporary had answered when destroyed, its rejection would sit at index 0
    // instead.
    EXPECT_EQ(new_answers.list.at(0).second, "true");
}

TEST(Reply, racing_threads_give_one_answer)
{
    std::atomic<int> count { 0 };
    Reply reply("race", [&](bool, std::string) { ++count; });
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&reply, i] { reply.resolve(i); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(count.load(), 1);
}

TEST(Reply, invalid_utf8_in_a_reply_is_replaced_not_thrown)
{
    Answers answers;
    Reply reply("text", answers.sink());
    // 0xFF cannot occur in UTF-8; the EF BF BD expected below is U+FFFD, the replacement
    // character.
    reply.resolve(std::string("a\xff"));
    ASSERT_EQ(answers.list.size(), 1u);
    EXPECT_TRUE(answers.list[0].first);
    EXPECT_EQ(answers.list[0].second, "\"a\xEF\xBF\xBD\"");
}

}
}
