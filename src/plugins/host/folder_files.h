#pragma once

#include "base/result.h"
#include "platform/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace ky::plugins {

// Files served from a plugin folder are read whole, so a file larger than this
// answers "not found" rather than filling memory.
inline constexpr std::size_t SERVED_FILE_CAP = 32 * 1024 * 1024;

// manifest.json is refused unread above this size.
inline constexpr std::size_t MANIFEST_CAP = 1024 * 1024;

// One plugin folder held open as a descriptor; every file of the folder is
// reached from it. A plugin folder is hostile: each name is resolved and opened
// by the kernel in one step that stays beneath the folder (no "..", no absolute
// path, no symbolic link leading out, no /proc magic link), so a link swapped
// between a check and the open cannot lead elsewhere. Any thread; the object is
// immutable once opened.
class FolderFiles {
public:
    // Opens `folder` (a path that may itself pass through links: the folder is
    // whatever it names now). Fails with the system's text when it is not an
    // openable folder.
    static Result<FolderFiles> open(std::filesystem::path const& folder);

    // Reads the regular file at `relative` (forward slashes separate names)
    // whole. Fails, reading nothing, when the name leads outside the folder, is
    // not a regular file (a FIFO, a device, a folder) or is larger than `cap`
    // bytes ("larger than {cap} bytes", code EFBIG); a read error gives the
    // system's text. Never blocks on a FIFO or device.
    Result<std::vector<std::uint8_t>> read(std::string_view relative, std::size_t cap) const;

    // True when `relative` names a regular file beneath the folder; false when
    // it names something else or nothing reachable.
    bool is_regular_file(std::string_view relative) const;

    int descriptor() const { return m_fd.get(); }

private:
    explicit FolderFiles(platform::UniqueFd fd)
        : m_fd(std::move(fd))
    {
    }

    Result<platform::UniqueFd> open_beneath(std::string_view relative, int flags) const;

    platform::UniqueFd m_fd;
};

}
