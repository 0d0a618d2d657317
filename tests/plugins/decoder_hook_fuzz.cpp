// Game messages through the decoders' hook over a fixed set of plugins whose
// decoders cover every field type, lists of lists, skips and the self filter on
// the opcodes the seeds use. Nothing may crash and the queue stays bounded.
#include "plugins/decoders/decoder_hook.h"
#include "json/json.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

ky::plugins::CompiledDecoder compiled(std::string_view declaration)
{
    auto given = ky::json::read_text<ky::plugins::DecoderSpec>(declaration);
    check(given.has_value());
    auto decoder = ky::plugins::compile_decoder(*given);
    check(decoder.has_value());
    return *decoder;
}

ky::plugins::DecoderTable const& table()
{
    static auto const* built = [] {
        ky::plugins::DecoderHookSources sources;
        sources.plugins.push_back(ky::plugins::PluginDecoders { "every-type", true,
            {
                compiled(R"({"name":"scalars","opcode":"1b 92","fields":[{"name":"a","type":"u8"},{"name":"b","type":"u16"},{"name":"c","type":"u32"},{"name":"d","type":"u64"},{"name":"e","type":"i32"},{"name":"f","type":"varint"}]})"),
                compiled(R"({"name":"lists","opcode":"1b 92","fields":[{"type":"skip:1"},{"name":"l","type":"list","count":"varint","fields":[{"name":"m","type":"list","count":"u8","fields":[{"name":"v","type":"varint"}]},{"type":"skip:+2"}]}]})"),
                compiled(R"({"name":"empty-entries","opcode":"04 8d","fields":[{"name":"l","type":"list","count":"u16"}]})"),
                compiled(R"({"name":"mine","opcode":"04 8d","fields":[{"name":"id","type":"varint"}],"self":"id","immediate":true})"),
            } });
        sources.plugins.push_back(ky::plugins::PluginDecoders { "off", false,
            { compiled(R"({"name":"lists","opcode":"1b 92","fields":[{"name":"l","type":"list","count":"u32"}]})") } });
        sources.turned_off_ids = [] { return std::vector<std::string> { "off" }; };
        sources.local_entity = [] { return std::optional<std::int64_t>(150); };
        sources.queue = std::make_shared<ky::plugins::EventQueue>();
        return new ky::plugins::DecoderTable(std::move(sources));
    }();
    return *built;
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto const& decoders = table();
    ky::plugins::run_decoders(decoders, std::span(data, size));
    auto& queue = *decoders.sources().queue;
    check(queue.size_of("every-type") <= ky::plugins::EventQueue::MAX_ENTRIES);
    check(queue.size_of("off") == 0);
    if (queue.size_of("every-type") > 64)
        (void)queue.take_all(); // the result is not needed: only the bound is checked
    return 0;
}
