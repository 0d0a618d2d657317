/*
 * Checks is_on_site, which decides whether a package address lies below the update site's base
 * address. A table covers accepted paths and refused look-alikes, and a second test covers a build
 * that has no site.
 */
#include "update_check/site.h"

#include <gtest/gtest.h>

#include <string>

namespace ky::update_check {
namespace {

TEST(Site, a_package_lies_on_the_site_only_below_its_base_with_plain_characters)
{
    // The closing slash matters: without it, the ".evil" host and the ":8443" port would both
    // begin with the base.
    std::string const base = "https://updates.example.org/";
    struct Case {
        std::string address;
        bool on_site;
    } const cases[] = {
        { base + "releases/v1.2_3+x/kyrdane-dps-meter.deb", true },
        { base + "a", true },
        { base, false },
        { "https://updates.example.org", false },
        { base + "a/../b", false },
        { base + "..", false },
        { base + "pkg.deb?x=1", false },
        { base + "pkg.deb#x", false },
        { base + "pkg%2edeb", false },
        { base + "user@host/pkg.deb", false },
        { base + "a b.deb", false },
        { base + "a\\b.deb", false },
        { base + "pkg.deb\n", false },
        { base + "p\xc3\xa4.deb", false },
        { "https://UPDATES.example.org/pkg.deb", false },
        { "http://updates.example.org/pkg.deb", false },
        { "https://updates.example.org.evil/pkg.deb", false },
        { "https://updates.example.org:8443/pkg.deb", false },
        { "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(is_on_site(c.address, base), c.on_site);
    }
}

// Every text starts with an empty one, so a bare prefix comparison would accept both addresses
// here.
TEST(Site, a_build_without_a_site_has_nothing_on_it)
{
    EXPECT_FALSE(is_on_site("pkg.deb", ""));
    EXPECT_FALSE(is_on_site("https://updates.example.org/pkg.deb", ""));
}

}
}
