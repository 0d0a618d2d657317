#pragma once

#include <utility>

namespace ky::platform {

// Owns one open file descriptor and closes it exactly once: when the owner is
// destroyed, reset or assigned another. Move-only; a moved-from owner holds none.
// Any thread, one owner at a time; close errors are not reported (a caller that
// must know whether the data reached the disk calls close itself after release()).
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    ~UniqueFd() { reset(); }

    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(other.release())
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(UniqueFd const&) = delete;
    UniqueFd& operator=(UniqueFd const&) = delete;

    // The descriptor, -1 when none is held; the owner keeps it.
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }

    // Gives the descriptor up without closing it; the owner then holds none.
    [[nodiscard]] int release() { return std::exchange(m_fd, -1); }

    // Closes the held descriptor, if any, and holds `fd` instead.
    void reset(int fd = -1);

private:
    int m_fd { -1 };
};

}
