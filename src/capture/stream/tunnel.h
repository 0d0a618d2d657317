#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ky::capture {

// Some connections carry the frame stream inside tunnel records: a type byte 01, a
// 24-bit little-endian length L (8..65,536) and an item area of L bytes that starts
// with the item 05 01 01 v. The frame bytes are the values of the items tagged 0x23.
// A TunnelReader recognises such a stream by two well-formed records in a row, then
// collects the payload items into one continuous byte stream.
// Owned by one stream processor and used by its thread only.
class TunnelReader {
public:
    static constexpr std::uint8_t PAYLOAD_TAG = 0x23;

    // Nothing: the stream is not (yet) seen to be tunnelled; read the input as bare
    // frames. A count n: the first n bytes were read (their payload is now in payload())
    // and the rest must be offered again with more bytes. Once a stream is recognised,
    // every call gives a count.
    std::optional<std::size_t> unwrap(std::span<const std::uint8_t> input);

    bool active() const { return m_active; }

    // Payload taken from records and not yet consumed by the frame splitter.
    const std::vector<std::uint8_t>& payload() const { return m_payload; }

    // Drops the first `count` payload bytes (all of them when count is larger).
    void consume_payload(std::size_t count);

private:
    std::size_t read_records(std::span<const std::uint8_t> input, std::size_t position);
    void read_items(std::span<const std::uint8_t> items);

    std::vector<std::uint8_t> m_payload;
    bool m_active { false };
};

}
