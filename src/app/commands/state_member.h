#pragma once

#include "base/result.h"

#include <string_view>

#include <fmt/format.h>

namespace ky::app::commands {

// The member of the application state that a command needs. Setup builds every
// member before it registers the state, so only a partly built program lacks
// one; the call is then refused with "{command}: the application state has no
// {member}" instead of reaching through a null pointer. Any thread.
template<typename T>
Result<T*> state_member(std::string_view command, T* member, std::string_view name)
{
    if (member == nullptr)
        return Error(fmt::format("{}: the application state has no {}", command, name));
    return member;
}

}
