#pragma once

#include "app/app_state.h"
#include "app/commands/command.h"
#include "base/result.h"
#include "json/json.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Reading a command's parameters from the page's argument object, with the
// texts pages see:
//   absent key      "invalid args `{key}` for command `{name}`: command {name} missing required key {key}"
//   wrong type      "invalid args `{key}` for command `{name}`: {reason}"
//   state missing   "state not managed for field `{param}` on command `{name}`. You must call `.manage()` before using this command"
// An optional argument sent as null is absent. A JSON value argument is required
// but may be null. An integer argument refuses fractions (8.0 included) and
// values outside its type. Keys no parameter names are ignored. Any thread.
namespace ky::app::commands {

// T is one of: std::string, bool, double (any JSON number), std::int32_t,
// std::uint32_t, std::int64_t, std::uint64_t, std::uint16_t, nlohmann::json.
template<typename T>
Result<T> argument(Call const& call, std::string_view key);

template<typename T>
Result<std::optional<T>> optional_argument(Call const& call, std::string_view key);

// The injected AppState; `param` is the parameter's name in the refusal text.
Result<std::shared_ptr<AppState>> app_state(Call const& call, std::string_view param = "state");

// The refusal of a command whose injected state is not registered yet.
Error state_not_managed(Call const& call, std::string_view param);

// The refusal of a job that finds the application state not registered.
Error job_state_missing();

// Another injected state the shell's registry holds (HotkeyState, …).
template<typename T>
Result<std::shared_ptr<T>> managed_state(Call const& call, std::string_view param)
{
    if (auto state = call.app.shell.state().get<T>())
        return state;
    return state_not_managed(call, param);
}

// Answers the call with the value, or rejects it with the error's text.
void answer(Call& call, Result<nlohmann::json> result);

namespace detail {

// The value under `key`, or null when it is absent or the payload is no object.
nlohmann::json const* find_argument(Call const& call, std::string_view key);
Error missing_argument(Call const& call, std::string_view key);
Error invalid_argument(Call const& call, std::string_view key, std::string_view reason);

}

// A typed record or list (rectangles, a fight record) read by the JSON reader,
// with the same texts as argument().
template<typename T>
Result<T> record_argument(Call const& call, std::string_view key)
{
    auto const* value = detail::find_argument(call, key);
    if (value == nullptr)
        return detail::missing_argument(call, key);
    auto read = json::read_value<T>(*value);
    if (!read)
        return detail::invalid_argument(call, key, read.error().message());
    return std::move(*read);
}

}
