/*
 * Turns a command's JSON arguments into typed values, and its outcome into a reply. find_argument
 * yields a pointer or null, convert reads the value, and the two argument templates differ in how
 * they treat absence and null. Failures travel as Result values until answer rejects the call with
 * their text.
 */
#include "app/commands/arguments.h"

#include "json/json.h"

#include <fmt/format.h>

namespace ky::app::commands {

namespace detail {

// The pointer leads into call.args, so it holds only while the call lives and its arguments stay
// unchanged.
nlohmann::json const* find_argument(Call const& call, std::string_view key)
{
    if (!call.args.is_object())
        return nullptr;
    auto found = call.args.find(key);
    if (found == call.args.end())
        return nullptr;
    return &*found;
}

Error missing_argument(Call const& call, std::string_view key)
{
    return Error(fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key, call.name, call.name, key));
}

Error invalid_argument(Call const& call, std::string_view key, std::string_view reason)
{
    return Error(fmt::format("invalid args `{}` for command `{}`: {}", key, call.name, reason));
}

}

namespace {

template<typename T>
Result<T> convert(Call const& call, std::string_view key, nlohmann::json const& value)
{
    // Raw JSON bypasses the reader and is copied as it stands, so a required JSON argument accepts
    // null.
    if constexpr (std::is_same_v<T, nlohmann::json>) {
        return value;
    } else {
        auto read = json::read_value<T>(value);
        if (!read)
            return detail::invalid_argument(call, key, read.error().message());
        return std::move(*read);
    }
}

}

template<typename T>
Result<T> argument(Call const& call, std::string_view key)
{
    auto const* value = detail::find_argument(call, key);
    if (value == nullptr)
        return detail::missing_argument(call, key);
    return convert<T>(call, key, *value);
}

template<typename T>
Result<std::optional<T>> optional_argument(Call const& call, std::string_view key)
{
    auto const* value = detail::find_argument(call, key);
    if (value == nullptr || value->is_null())
        return std::optional<T>();
    auto converted = convert<T>(call, key, *value);
    // A present value that can't be read is an error, not absence: for std::uint16_t, {} and
    // {"port": null} give an empty optional, while {"port": "x"} is refused.
    if (!converted)
        return converted.error();
    return std::optional<T>(std::move(*converted));
}

// The templates' bodies are visible in this source file alone, so other files link only against
// the types instantiated below; a new argument type needs its own line here.
#define KY_ARGUMENT_TYPE(T)                                                 \
    template Result<T> argument<T>(Call const& call, std::string_view key); \
    template Result<std::optional<T>> optional_argument<T>(Call const& call, std::string_view key);

KY_ARGUMENT_TYPE(std::string)
KY_ARGUMENT_TYPE(bool)
KY_ARGUMENT_TYPE(double)
KY_ARGUMENT_TYPE(std::int32_t)
KY_ARGUMENT_TYPE(std::uint32_t)
KY_ARGUMENT_TYPE(std::int64_t)
KY_ARGUMENT_TYPE(std::uint64_t)
KY_ARGUMENT_TYPE(std::uint16_t)
KY_ARGUMENT_TYPE(nlohmann::json)

#undef KY_ARGUMENT_TYPE

Error state_not_managed(Call const& call, std::string_view param)
{
    return Error(fmt::format("state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command", param, call.name));
}

Result<std::shared_ptr<AppState>> app_state(Call const& call, std::string_view param)
{
    auto state = call.app.state();
    if (!state)
        return state_not_managed(call, param);
    return state;
}

void answer(Call& call, Result<nlohmann::json> result)
{
    if (result)
        call.reply.resolve(*result);
    else
        call.reply.reject(result.error().message());
}

Error job_state_missing() { return Error("job failed: the application state is not registered yet"); }

}
