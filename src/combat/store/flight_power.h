#pragma once

namespace ky::combat {

// The flight power of the local player and the entities near it. A side store of DataStorage, behind
// its own mutex, kept in place with its lock.
// TODO: the records, once their messages are decoded.
struct FlightPower { };

}
