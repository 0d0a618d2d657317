#pragma once

namespace ky::combat {

// The local character's stats and genus for the character sheets. A side store of DataStorage, behind
// its own mutex, kept in place with its lock.
// TODO: the records, once their messages are decoded.
struct CharacterData { };

}
