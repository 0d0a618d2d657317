#include "character_sheets/sheet_store.h"

#include "support/record_round_trip.h"

#include <cstdint>
#include <cstdlib>

// character_sheets.json as the program reads it back at start: whatever reads
// writes again and reads back the same, with nothing left unreadable.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    auto document = ky::character_sheets::read_sheets_document(input);
    if (!document)
        return 0;
    std::string const text = ky::character_sheets::write_sheets_document(document->sheets);
    auto again = ky::character_sheets::read_sheets_document(text);
    if (!again || !again->unreadable.empty() || again->sheets != document->sheets)
        std::abort();
    if (ky::character_sheets::write_sheets_document(again->sheets) != text)
        std::abort();
    for (auto const& [key, sheet] : document->sheets)
        ky::test::check_round_trip(sheet);
    return 0;
}
