#pragma once

#include <cstdint>

namespace ky::capture {

// What the capture threads know of the game's stream when they choose their
// filter. The capture dispatcher learns these facts from the packets the
// threads hand on, so the threads read them back through PortFactsSource
// instead of reaching up to the dispatcher's objects.
//
// Every stamp is a reading of the source's clock (PortFactsSource::now_ms);
// 0 means "never".
struct PortFacts {
    // The server port of the locked game stream; 0 while none is locked. Only
    // its low 16 bits name the port.
    std::uint32_t published_port { 0 };
    // When the locked stream last carried game data.
    std::uint64_t stream_seen_ms { 0 };
    // When the server last spoke on the locked port.
    std::uint64_t server_seen_ms { 0 };
    // The port the server told the game to move to; 0 = none.
    std::uint16_t announced_port { 0 };
    std::uint64_t announced_at_ms { 0 };

    bool operator==(PortFacts const&) const = default;
};

// Where the capture threads read the port facts and their clock. The top of
// capture implements it (the combat-port detector); whoever builds the capturer
// passes it in.
//
// Any thread; neither call blocks, so a capture pass can ask at every turn.
class PortFactsSource {
public:
    virtual ~PortFactsSource() = default;

    // The clock every stamp of port_facts() is a reading of.
    virtual std::uint64_t now_ms() const = 0;

    // The facts as they stand now. The fields are read one by one: a reader may
    // see them from different moments, which at worst delays a filter change by
    // one pass.
    virtual PortFacts port_facts() const = 0;
};

}
