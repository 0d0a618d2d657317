#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// The two hand-over slots between a command that opens a window and the page
// that loads in it later: the settings section to show, and the details
// requests waiting for their window. Each slot lives for the whole process,
// starts empty and has its own mutex, held only for one store or take. Any
// thread.
namespace ky::app::commands {

// Replaces the pending settings section.
void store_settings_section(std::string section);
// Takes the pending section out, leaving the slot empty.
std::optional<std::string> take_stored_settings_section();

// Stores `request` for the window `label`, replacing an earlier one.
void store_details_request(std::string const& label, nlohmann::json request);
// Takes out the request stored for exactly this label, if any; each stored
// request is therefore delivered once.
std::optional<nlohmann::json> take_stored_details_request(std::string const& label);

}
