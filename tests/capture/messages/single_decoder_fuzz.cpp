// Runs one row of the kind table by itself on arbitrary bytes behind one of the
// row's own opcodes, so every decoder meets hostile bodies of its own kind, not
// only those the chain before it lets through. The first input byte picks the
// row, the second its opcode; the rest is the body. Twice, so what a decoder
// keeps between messages is exercised too.

#include "capture/messages/decoder_state.h"
#include "capture/messages/kind_table.h"
#include "capture/messages/known_entities.h"
#include "combat/store/data_storage.h"
#include "i18n/skill_names.h"
#include "support/store_builders.h"
#include "support/wire.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

using namespace ky;

// The rows that read whole messages of declared opcodes.
std::vector<std::size_t> rows_with_opcodes(capture::KindTable const& table)
{
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < table.rows().size(); ++i) {
        capture::KindRow const& row = table.rows()[i];
        if ((row.place == capture::Place::Message || row.place == capture::Place::Beside) && !row.opcodes.empty())
            rows.push_back(i);
    }
    return rows;
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 2)
        return 0;
    static capture::KindTable table = capture::KindTable::standard();
    static std::vector<std::size_t> const rows = rows_with_opcodes(table);
    static auto const names = std::make_shared<i18n::SkillNames>();
    std::size_t const index = rows[data[0] % rows.size()];
    capture::KindRow const& row = table.rows()[index];
    std::uint16_t const opcode = row.opcodes[data[1] % row.opcodes.size()];

    auto store = std::make_shared<combat::DataStorage>();
    test::StoreSetup(*store).local(6000).local_name("Alda").player(6000).player(6001).mob(7000, 2'000'001);
    capture::DecoderState state;
    capture::StoreEntities known(*store, *names);
    test::Bytes body { static_cast<std::uint8_t>(opcode >> 8), static_cast<std::uint8_t>(opcode & 0xFF) };
    body.insert(body.end(), data + 2, data + size);
    test::Bytes const bytes = test::frame(body);
    capture::Message const message = capture::make_message(bytes);
    for (std::int64_t at : { 1'760'000'000'000, 1'760'000'600'000 }) {
        capture::Context context { at, state, known };
        (void)table.run_row(index, message, context, *store);
    }
    return 0;
}
