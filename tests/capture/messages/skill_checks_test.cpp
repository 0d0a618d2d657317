#include "capture/messages/skill_checks.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace ky::capture {
namespace {

TEST(SkillChecks, resource_skills_are_the_listed_codes_only)
{
    struct Case {
        char const* name;
        std::uint32_t code;
        bool resource;
    };
    // Codes 1,024 apart share their low ten bits, so the unlisted ones beside
    // a listed code pass the quick filter and are turned away by the search.
    Case const cases[] = {
        { "first listed", 5'002, true },
        { "listed, restores SP", 9'780, true },
        { "listed NPC code", 1'010'010, true },
        { "listed class skill", 16'990'002, true },
        { "last listed", 19'770'002, true },
        { "zero", 0, false },
        { "one past the first", 5'003, false },
        { "low bits of the first", 5'002 + 1'024, false },
        { "low bits of the last", 19'770'002 + 1'024, false },
        { "class skill not listed", 11'010'046, false },
        { "largest code", UINT32_MAX, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_resource_skill(c.code), c.resource);
    }
}

}
}
