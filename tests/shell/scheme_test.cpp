/*
 * Checks that a responder passes its first response to the callback and discards later ones, that
 * destroying it unanswered yields a 404 with an empty body, and that it can be moved to a worker
 * thread and answered there.
 */
#include "shell/scheme.h"

#include <gtest/gtest.h>

#include <thread>

namespace ky::shell {
namespace {

TEST(SchemeResponder, answers_once_and_a_dropped_responder_answers_404)
{
    std::vector<SchemeResponse> answers;
    {
        SchemeResponder responder([&](SchemeResponse response) { answers.push_back(std::move(response)); });
        responder.respond(SchemeResponse { .status = 200, .content_type = "text/html", .headers = {}, .body = { 'o', 'k' } });
        responder.respond(SchemeResponse { .status = 500, .content_type = "text/plain", .headers = {}, .body = {} });
    }
    {
        SchemeResponder dropped([&](SchemeResponse response) { answers.push_back(std::move(response)); });
    }
    // Two entries, one per responder: the 500 was discarded, and destroying the answered responder
    // added no 404.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].status, 200);
    EXPECT_EQ(answers[0].body, (std::vector<std::uint8_t> { 'o', 'k' }));
    EXPECT_EQ(answers[1].status, 404);
    EXPECT_TRUE(answers[1].body.empty());
}

TEST(SchemeResponder, may_answer_from_another_thread)
{
    int status = 0;
    SchemeResponder responder([&](SchemeResponse response) { status = response.status; });
    std::thread worker([responder = std::move(responder)]() mutable { responder.respond(SchemeResponse { .status = 200, .content_type = "text/plain", .headers = {}, .body = {} }); });
    // The join orders the worker's write to the plain int before the read below.
    worker.join();
    EXPECT_EQ(status, 200);
}

}
}
