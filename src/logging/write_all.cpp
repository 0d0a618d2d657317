/*
 * Pushes a whole buffer through write(), trimming what each call accepted off the front; an empty
 * buffer succeeds without a call.
 */
#include "logging/write_all.h"

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace ky::logging {

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure too, since retrying without progress might never end.
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}
