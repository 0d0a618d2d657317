#pragma once

#include "json/json.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace ky::test {

// Either the value read, written again, or the reader's full error text.
template<typename T>
std::string read_outcome(std::string_view text)
{
    auto result = ky::json::read_text<T>(text);
    if (!result)
        return "error: " + result.error().message();
    return "ok: " + ky::json::to_text(*result);
}

struct ReadCase {
    char const* name;
    std::string_view text;
    std::string expected;
};

// A table of texts and what reading each as a T gives.
template<typename T>
void check_reads(std::initializer_list<ReadCase> cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_outcome<T>(c.text), c.expected);
    }
}

}
