#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ky::shell {

// What a message box asks, and so its icon and its buttons.
enum class MessageBoxKind : std::uint8_t {
    YesNo, // an information icon with Yes and No
    Error, // an error icon with OK
};

// How the user closed a message box. A YesNo box answers Yes or No (closing it
// with its close button or Escape is No); an Error box answers Ok however it closed.
enum class MessageAnswer : std::uint8_t {
    Yes,
    No,
    Ok,
};

struct MessageBoxSpec {
    // The label of the window the box belongs to: it stays in front of that window
    // and centred over it. None, or a window that is gone: the box belongs to the desktop.
    std::optional<std::string> owner;
    MessageBoxKind kind { MessageBoxKind::Error };
    std::string caption; // the box's title
    std::string text;

    bool operator==(const MessageBoxSpec&) const = default;
};

}
