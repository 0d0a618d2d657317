#pragma once

#include "base/result.h"

#include <string>
#include <utility>
#include <variant>

namespace ky::test {

// What a decoder gave: the record, or the stable name of why not. Tables of
// decoder cases compare this one value.
template<typename T>
using Outcome = std::variant<T, std::string>;

template<typename T>
Outcome<T> outcome_of(Result<T> result)
{
    if (!result)
        return result.error().message();
    return *std::move(result);
}

}
