/*
 * Serialises hits and damage-over-time ticks into message bytes. The bits of a record's kind
 * decide whether a block follows and how long it is; finished records are joined into one message
 * body, which `on_the_wire` can then frame anew.
 */
#include "hit_messages.h"

#include "wire.h"

#include <algorithm>
#include <span>

namespace ky::test {

Bytes hit_record(HitRecord const& r)
{
    Bytes out = join({ varint(r.target), varint(r.kind), varint(0), varint(r.attacker), u32_le(r.raw_skill), Bytes { 0x00 },
        varint(r.result) });
    // A kind with none of the bits 0x0D, such as 0x02, ends at its result: its amount, tail and
    // trailer are not written.
    if ((r.kind & 0x0D) == 0)
        return out;
    std::size_t block = 8;
    switch (r.kind & 0x0F) {
    case 5:
        block = 12;
        break;
    case 6:
        block = 10;
        break;
    case 7:
        block = 14;
        break;
    default:
        break;
    }
    if ((r.kind & 0x02) != 0) {
        out.push_back(r.flag_byte);
        out.push_back(0x00); // the varint inside the block, one byte
        out.push_back(r.g);
        // Three bytes of the block are already out; kind 6 has a block of 10, so 7 zeros follow.
        out.insert(out.end(), block - 3, 0x00);
    } else {
        out.insert(out.end(), block, 0x00);
    }
    out = join({ out, varint(r.lead), varint(r.amount), r.tail });
    if (r.trailer)
        out = join({ out, Bytes { 0x03, 0x00 }, varint(*r.trailer) });
    return out;
}

Bytes hit_message(std::vector<HitRecord> const& records)
{
    Bytes body;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0)
            body.insert(body.end(), { 0x01, 0x00 });
        Bytes record = hit_record(records[i]);
        body.insert(body.end(), record.begin(), record.end());
    }
    return message(0x3804, body);
}

Bytes dot_message(DotTick const& t)
{
    return message(0x3805, join({ varint(t.target), Bytes { t.kind }, varint(t.source), varint(0), u32_le(t.raw_skill), varint(t.amount) }));
}

Bytes on_the_wire(Bytes const& message)
{
    // Skips the varint length: bytes with the high bit set continue it and the next one ends it,
    // hence the plus one. The minimum keeps the span in range for an empty message.
    std::size_t prefix = 0;
    while (prefix < message.size() && (message[prefix] & 0x80) != 0)
        ++prefix;
    return frame(std::span(message).subspan(std::min(prefix + 1, message.size())));
}

}
