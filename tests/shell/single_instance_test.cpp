/*
 * Checks the hand-over between two starts of a program: the message must survive encoding and
 * decoding, malformed text must give no start, and the first holder of a name must receive the
 * arguments of a later one. The last test plays both starts inside one process, then releases the
 * name for a third.
 */
#include "shell/single_instance.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <unistd.h>

namespace ky::shell {
namespace {

TEST(SingleInstance, hand_over_message_round_trips)
{
    SecondStart start { .args = { "/usr/bin/meter", "--after", "12", "ünïcode" }, .working_folder = "/home/user" };
    auto decoded = decode_second_start(encode_second_start(start));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->args, start.args);
    EXPECT_EQ(decoded->working_folder, start.working_folder);
}

TEST(SingleInstance, malformed_hand_overs_are_refused)
{
    // In order: empty text, no JSON, no object, a missing folder, missing arguments, arguments
    // that are no array, an argument that is no string, and a folder that is no string.
    const char* cases[] = {
        "",
        "not json",
        "[]",
        R"({"args": ["a"]})",
        R"({"cwd": "/"})",
        R"({"args": "a", "cwd": "/"})",
        R"({"args": [1], "cwd": "/"})",
        R"({"args": [], "cwd": 5})",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(decode_second_start(text));
    }
}

TEST(SingleInstance, a_second_start_hands_its_arguments_to_the_first)
{
    // The process id keeps test processes running at the same time from taking each other's name.
    std::string name = "ky-single-instance-test-" + std::to_string(::getpid());
    // The callback refers to these locals, so they stand before `first` and outlive it.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<SecondStart> received;

    auto first = SingleInstance::acquire(name, SecondStart { .args = { "first" }, .working_folder = "/" }, [&](SecondStart start) {
        std::lock_guard lock(mutex);
        received.push_back(std::move(start));
        arrived.notify_all();
    });
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ((*first)->role(), SingleInstance::Role::Primary);

    auto second = SingleInstance::acquire(name, SecondStart { .args = { "meter", "--after", "7" }, .working_folder = "/tmp" }, nullptr);
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ((*second)->role(), SingleInstance::Role::HandedOver);

    // The hand-over is acknowledged only after the callback got the start.
    std::unique_lock lock(mutex);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].args, (std::vector<std::string> { "meter", "--after", "7" }));
    EXPECT_EQ(received[0].working_folder, "/tmp");
    lock.unlock();

    // Once the first is gone, the name is free again.
    first->reset();
    auto third = SingleInstance::acquire(name, SecondStart {}, nullptr);
    ASSERT_TRUE(third);
    EXPECT_EQ((*third)->role(), SingleInstance::Role::Primary);
}

}
}
