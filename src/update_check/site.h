#pragma once

#include <string_view>

// Where update packages may come from. Pure; any thread.
namespace ky::update_check {

// True when `address` lies on the update site `site_base` (its https origin and a
// single "/"): it is longer than the base and starts with it byte for byte, and the
// rest holds no ".." and only ASCII letters, digits and "/", ".", "_", "-", "+".
// A query, a fragment, a percent escape or a user name is therefore never on the
// site. An empty base has no site: nothing lies on it.
bool is_on_site(std::string_view address, std::string_view site_base);

}
