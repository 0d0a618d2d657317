#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace ky::json {

// The compact text of a JSON value built in memory: objects in their key order
// (byte order), texts and numbers as Writer writes them, so a float keeps its
// shortest form and a whole one its ".0" (5000.0). Pure; any thread.
std::string tree_text(nlohmann::json const& tree);

}
