/*
 * Pins how commands read their arguments and state and how they answer, down to the error texts a
 * page can see. A table row holds a payload, a reader bound to a type and a key, and the expected
 * text; the loop makes a call from the payload, applies the reader and compares. Since values,
 * absent optionals and errors are all turned into text, readers of different types fit into one
 * table. The last two tests cover the managed state and the helper that answers a call.
 */
#include "app/commands/arguments.h"

#include "support/command_harness.h"

#include <gtest/gtest.h>

#include <functional>

namespace ky::app::commands {
namespace {

using nlohmann::json;

// A read as text: "ok <value as JSON>" or "error <text>"; an absent optional is "ok none".
template<typename T>
std::string shown(Result<T> const& read)
{
    if (!read)
        return "error " + read.error().message();
    // Decided at compile time: a type with has_value() is taken as an optional and needs a second
    // dereference. With a plain if, that branch would not compile for bool or double.
    if constexpr (requires { read->has_value(); }) {
        if (!read->has_value())
            return "ok none";
        return "ok " + json(**read).dump();
    } else {
        return "ok " + json(*read).dump();
    }
}

// Binds a type and a key into a function that needs only the call, so that readers of every type
// share one signature. The key is captured by value, because the reader runs after this function
// has returned.
template<typename T>
std::function<std::string(Call const&)> required(std::string key)
{
    return [key](Call const& call) { return shown(argument<T>(call, key)); };
}

// Unlike a required read, a missing key or a null is no error here; a value of the wrong type
// still is.
template<typename T>
std::function<std::string(Call const&)> optional(std::string key)
{
    return [key](Call const& call) { return shown(optional_argument<T>(call, key)); };
}

// The first word is the one shown puts before a message; the rest is the text the reader itself
// gives.
std::string invalid(std::string key, std::string reason) { return "error invalid args `" + key + "` for command `demo_command`: " + reason; }
// An absent key is reported as an invalid argument with a reason of its own, so this builds on the
// helper above.
std::string missing(std::string key) { return invalid(key, "command demo_command missing required key " + key); }

// A null has three meanings: a wrong type for a required text, a value for json, and absent for an
// optional. A payload that is not an object has no keys, so a required read calls the key missing
// and an optional one finds none; the error does not mention the payload's kind. Keys must match
// as written, so actor_id does not stand for actorId.
TEST(CommandArguments, read_each_type_with_the_readers_texts)
{
    struct Case {
        char const* name;
        json args;
        // Takes the whole call and not just the payload, because the error texts name the command.
        std::function<std::string(Call const&)> read;
        std::string expected;
    };
    // A value of another JSON kind is an invalid type; an integer outside the range is an invalid
    // value, such as 65536 for u16, which ends at 65535. A double accepts the integer 8, but an
    // i32 refuses 8.0 although it is whole. The i64 case is -(2^53 + 1), which a double cannot
    // hold, so it would come back changed if integers were read through floating point.
    Case const cases[] = {
        { "text", { { "device", "eth0" } }, required<std::string>("device"), "ok \"eth0\"" },
        { "absent text", json::object(), required<std::string>("device"), missing("device") },
        { "text as a number", { { "device", 5 } }, required<std::string>("device"), invalid("device", "invalid type: integer `5`, expected a string") },
        { "null for a required text", { { "device", nullptr } }, required<std::string>("device"), invalid("device", "invalid type: null, expected a string") },
        { "flag", { { "on", true } }, required<bool>("on"), "ok true" },
        { "flag as a string", { { "on", "x" } }, required<bool>("on"), invalid("on", "invalid type: string \"x\", expected a boolean") },
        { "number from an integer", { { "width", 8 } }, required<double>("width"), "ok 8.0" },
        { "number from a fraction", { { "width", 8.5 } }, required<double>("width"), "ok 8.5" },
        { "negative number", { { "width", -3 } }, required<double>("width"), "ok -3.0" },
        { "number as a flag", { { "width", false } }, required<double>("width"), invalid("width", "invalid type: boolean `false`, expected f64") },
        { "i32", { { "server", -7 } }, required<std::int32_t>("server"), "ok -7" },
        { "i32 refuses 8.0", { { "server", 8.0 } }, required<std::int32_t>("server"), invalid("server", "invalid type: floating point `8.0`, expected i32") },
        { "i32 refuses 2^31", { { "server", 2147483648LL } }, required<std::int32_t>("server"), invalid("server", "invalid value: integer `2147483648`, expected i32") },
        { "i32 takes its minimum", { { "server", -2147483648LL } }, required<std::int32_t>("server"), "ok -2147483648" },
        { "u32 refuses -1", { { "index", -1 } }, required<std::uint32_t>("index"), invalid("index", "invalid value: integer `-1`, expected u32") },
        { "u32 takes its maximum", { { "index", 4294967295LL } }, required<std::uint32_t>("index"), "ok 4294967295" },
        { "i64", { { "actorId", -9007199254740993LL } }, required<std::int64_t>("actorId"), "ok -9007199254740993" },
        { "u64 takes its maximum", { { "id", 18446744073709551615ULL } }, required<std::uint64_t>("id"), "ok 18446744073709551615" },
        { "u16 refuses 65536", { { "port", 65536 } }, required<std::uint16_t>("port"), invalid("port", "invalid value: integer `65536`, expected u16") },
        { "u16 refuses text", { { "port", "80" } }, required<std::uint16_t>("port"), invalid("port", "invalid type: string \"80\", expected u16") },
        { "JSON value kept as sent", { { "data", { { "b", 1 }, { "a", { 2, 3 } } } } }, required<json>("data"), "ok {\"a\":[2,3],\"b\":1}" },
        { "JSON value may be null", { { "data", nullptr } }, required<json>("data"), "ok null" },
        { "JSON value is required", json::object(), required<json>("data"), missing("data") },
        { "optional absent", json::object(), optional<double>("scale"), "ok none" },
        { "optional null is absent", { { "scale", nullptr } }, optional<double>("scale"), "ok none" },
        { "optional given", { { "scale", 1.25 } }, optional<double>("scale"), "ok 1.25" },
        { "optional of the wrong type", { { "scale", "big" } }, optional<double>("scale"), invalid("scale", "invalid type: string \"big\", expected f64") },
        { "optional flag as a number", { { "fresh", 1 } }, optional<bool>("fresh"), invalid("fresh", "invalid type: integer `1`, expected a boolean") },
        { "key in another form is absent", { { "actor_id", 5 } }, required<std::int64_t>("actorId"), missing("actorId") },
        { "extra keys are ignored", { { "device", "eth0" }, { "other", 1 } }, required<std::string>("device"), "ok \"eth0\"" },
        { "array payload has no keys", json::array({ "eth0" }), required<std::string>("device"), missing("device") },
        { "null payload has no keys", nullptr, required<std::string>("device"), missing("device") },
        { "string payload has no keys", "device", optional<std::string>("device"), "ok none" },
        { "JSON value in a non-object payload is absent", 5, required<json>("data"), missing("data") },
    };
    // One harness is enough for all rows, as each gets a call and an outcome of its own.
    test::CommandHarness harness;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = harness.call("demo_command", c.args, outcome);
        EXPECT_EQ(c.read(call), c.expected);
        call.reply.resolve(nullptr); // the readers never answer; the reply does not go unanswered
    }
}

TEST(CommandArguments, state_is_refused_until_it_is_managed)
{
    test::CommandHarness harness;
    auto outcome = std::make_shared<test::CommandOutcome>();
    auto call = harness.call("get_ping", json::object(), outcome);
    auto before = app_state(call);
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error().message(), "state not managed for field `state` on command `get_ping`. You must call `.manage()` before using this command");

    auto state = harness.manage_state();
    // The same call is asked again: the state is looked up at each read, not fixed when the call
    // was made.
    auto after = app_state(call);
    ASSERT_TRUE(after);
    // Compares addresses: the command gets the managed object itself, not a copy.
    EXPECT_EQ(after->get(), state.get());
    call.reply.resolve(nullptr);
}

TEST(CommandArguments, answer_resolves_a_value_or_rejects_the_error_text)
{
    test::CommandHarness harness;
    auto resolved = std::make_shared<test::CommandOutcome>();
    auto call = harness.call("demo_command", json::object(), resolved);
    answer(call, json { { "b", 1 }, { "a", nullptr } });
    // The null member survives as a key of its own; the order in which the keys were written does
    // not matter.
    EXPECT_EQ(resolved->value(), (json { { "a", nullptr }, { "b", 1 } }));

    // A second call with its own outcome, since the first one has been answered.
    auto rejected = std::make_shared<test::CommandOutcome>();
    auto failing = harness.call("demo_command", json::object(), rejected);
    // The message is passed on as it stands, without the prefix the argument readers put before
    // theirs.
    answer(failing, Error("not a section"));
    EXPECT_EQ(rejected->error(), "not a section");
}

}
}
