#pragma once

#include "base/error.h"

#include <tl/expected.hpp>

namespace ky {

// The one error-returning type of the code base. Kept as a thin alias class so
// that a later move to std::expected touches only this file.
template<typename T>
class [[nodiscard]] Result : public tl::expected<T, Error> {
public:
    using tl::expected<T, Error>::expected;

    Result(Error error)
        : tl::expected<T, Error>(tl::unexpect, std::move(error))
    {
    }
};

template<>
class [[nodiscard]] Result<void> : public tl::expected<void, Error> {
public:
    using tl::expected<void, Error>::expected;

    Result(Error error)
        : tl::expected<void, Error>(tl::unexpect, std::move(error))
    {
    }
};

}

// Propagates the error of a Result, else yields its value (GCC/Clang statement expression).
#define KY_TRY(expression)                                         \
    ({                                                             \
        auto _ky_try_result = (expression);                        \
        if (!_ky_try_result.has_value())                           \
            return ::ky::Error(std::move(_ky_try_result.error())); \
        std::move(*_ky_try_result);                                \
    })

#define KY_TRY_VOID(expression)                                    \
    do {                                                           \
        auto _ky_try_result = (expression);                        \
        if (!_ky_try_result.has_value())                           \
            return ::ky::Error(std::move(_ky_try_result.error())); \
    } while (0)
