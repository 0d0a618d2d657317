#include "platform/unique_fd.h"

#include <unistd.h>

namespace ky::platform {

void UniqueFd::reset(int fd)
{
    int old = std::exchange(m_fd, fd);
    // Linux frees the descriptor even when close reports an error, so it is never retried.
    if (old >= 0 && old != fd)
        (void)::close(old);
}

}
