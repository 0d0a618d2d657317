#pragma once

#include <optional>
#include <string>

namespace ky::shell {

// What a folder picker shows.
struct FolderPickerSpec {
    // The label of the window the picker belongs to: it is modal to that window
    // and stays in front of it. None, or a window that is gone: it belongs to the desktop.
    std::optional<std::string> owner;
    // The folder it opens in when that folder exists; otherwise the toolkit's own start.
    std::optional<std::string> start_folder;
    std::string title;

    bool operator==(const FolderPickerSpec&) const = default;
};

}
