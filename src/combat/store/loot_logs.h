#pragma once

namespace ky::combat {

// The event logs of loot, loot rolls and black-market offers. A side store of DataStorage, behind its
// own mutex, kept in place with its lock.
// TODO: the records, once their messages are decoded.
struct LootLog { };
struct LootRollLog { };
struct BlackMarketLog { };

}
