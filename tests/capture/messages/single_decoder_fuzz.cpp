// Runs the rows of the kind table one by one, each by itself, on arbitrary bytes
// behind one of the row's own opcodes, so every decoder meets hostile bodies of
// its own kind, not only those the chain before it lets through. The input is a
// message without its length: the opcode, then the body. An opcode no row
// declares is taken as one that some row does. Twice, so what a decoder keeps
// between messages is exercised too. Seeds: one valid message of each kind.

#include "capture/messages/decoder_state.h"
#include "capture/messages/kind_table.h"
#include "capture/messages/known_entities.h"
#include "combat/store/core/data_storage.h"
#include "i18n/skill_names.h"
#include "support/store_builders.h"
#include "support/wire.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace {

using namespace ky;

// The declared opcodes of the rows that read whole messages, each with its rows.
std::vector<std::pair<std::uint16_t, std::vector<std::size_t>>> rows_by_opcode(capture::KindTable const& table)
{
    std::vector<std::pair<std::uint16_t, std::vector<std::size_t>>> opcodes;
    for (std::size_t i = 0; i < table.rows().size(); ++i) {
        capture::KindRow const& row = table.rows()[i];
        if (row.place != capture::Place::Message && row.place != capture::Place::Beside)
            continue;
        for (std::uint16_t opcode : row.opcodes) {
            auto found = std::find_if(opcodes.begin(), opcodes.end(), [&](auto const& entry) { return entry.first == opcode; });
            if (found == opcodes.end())
                opcodes.push_back({ opcode, { i } });
            else
                found->second.push_back(i);
        }
    }
    return opcodes;
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 2)
        return 0;
    static capture::KindTable table = capture::KindTable::standard();
    static auto const opcodes = rows_by_opcode(table);
    static auto const names = std::make_shared<i18n::SkillNames>();
    auto const wanted = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    auto entry = std::find_if(opcodes.begin(), opcodes.end(), [&](auto const& e) { return e.first == wanted; });
    if (entry == opcodes.end())
        entry = opcodes.begin() + static_cast<std::ptrdiff_t>(wanted % opcodes.size());

    test::Bytes body { static_cast<std::uint8_t>(entry->first >> 8), static_cast<std::uint8_t>(entry->first & 0xFF) };
    body.insert(body.end(), data + 2, data + size);
    test::Bytes const bytes = test::frame(body);
    capture::Message const message = capture::make_message(bytes);
    for (std::size_t index : entry->second) {
        auto store = std::make_shared<combat::DataStorage>();
        test::StoreSetup(*store).local(6000).local_name("Alda").player(6000).player(6001).mob(7000, 2'000'001);
        capture::DecoderState state;
        capture::StoreEntities known(*store, *names);
        for (std::int64_t at : { 1'760'000'000'000, 1'760'000'600'000 }) {
            capture::Context context { at, state, known };
            (void)table.run_row(index, message, context, *store);
        }
    }
    return 0;
}
