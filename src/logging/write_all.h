#pragma once

#include <string_view>

namespace ky::logging {

// Writes every byte to `fd`, going on after short writes and interrupted calls.
// False on the first error; what was written before it stays. Any thread.
bool write_all(int fd, std::string_view bytes);

}
