/*
 * Checks that a character's name and server give a stable reference or none, and that the queue of
 * recent fights' references stays bounded and free of repeated ids.
 */
#include "supporters/account_ref.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace ky::share {
namespace {

// References computed apart from this code: the first 16 bytes of SHA-256 over
// the reference tag, the trimmed lower-cased name, "|" and the server.
TEST(AccountRef, names_of_characters_get_a_stable_reference_and_placeholders_none)
{
    struct Case {
        char const* name;
        std::uint16_t server;
        std::optional<std::string> reference;
    };
    // The first two rows share a reference because blanks and case do not count. Digits alone give
    // none, while "12a" does. Server 0, a star anywhere and a leading # or $ also give none.
    Case const cases[] = {
        { "  Ab\t", 1001, "c69c602639b4724d0e8b61640b3eb9e3" },
        { "aB", 1001, "c69c602639b4724d0e8b61640b3eb9e3" },
        { "12a", 1, "f44db02efc83982f6a416b83517cd7fb" },
        { "\u00C9lan", 7, "571f1b3f146d6181ed2489139436a8d1" },
        { "Ab", 0, std::nullopt },
        { "1234", 1001, std::nullopt },
        { "Ab*", 1001, std::nullopt },
        { "A*b", 1001, std::nullopt },
        { "#Ab", 1001, std::nullopt },
        { "$Ab", 1001, std::nullopt },
        { " \u3000 ", 1001, std::nullopt },
        { "", 1001, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(account_ref(c.name, c.server), c.reference);
    }
}

TEST(RecentReferences, keep_the_last_sixty_four_fights_with_a_newer_entry_replacing_its_id)
{
    RecentReferences queue;
    for (int i = 0; i < 70; ++i)
        queue.remember({ "f" + std::to_string(i), { { i, "r" } } });
    // After f0 to f69 the queue holds f6 to f69. The new f10 takes the old one's room and goes to
    // the end, so f6 stays in front; a plain append would have pushed it out.
    queue.remember({ "f10", { { 1, "newer" } } });
    auto const recent = queue.recent();
    ASSERT_EQ(recent.size(), RecentReferences::CAPACITY);
    EXPECT_EQ(recent.front().fight_id, "f6");
    EXPECT_EQ(recent.back(), (FightReferences { "f10", { { 1, "newer" } } }));
    EXPECT_EQ(std::count_if(recent.begin(), recent.end(), [](auto const& fight) { return fight.fight_id == "f10"; }), 1);
}

}
}
