#pragma once

#include "combat/entity_id.h"

#include <string>
#include <string_view>

namespace ky::combat {

struct StorageState;

// True when the UTF-8 text holds a CJK letter: U+4E00-U+9FFF, U+AC00-U+D7AF,
// U+3400-U+4DBF, U+20000-U+2A6DF or U+1100-U+11FF. Bytes that do not form
// UTF-8 count as no letter.
bool contains_cjk(std::string_view text);

// Gives the entity a nickname unless it has one, and moves the names counter.
// Under DataStorage's write lock.
void set_nickname(StorageState& state, EntityId entity, std::string name);

// Names the one unnamed party member of each class from the roster. Under
// DataStorage's write lock.
void infer_roster_names(StorageState& state);

}
