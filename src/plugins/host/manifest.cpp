/*
 * Turns manifest.json text into a Manifest, and a Manifest into the JSON its page receives.
 * read_manifest parses the text into a Value tree, then the record codec fills the struct, with
 * the codecs here reading the members whose shape varies: labels and free values. On the way out,
 * hello_json builds an nlohmann tree and passes free text through to_valid_utf8, because
 * nlohmann's dump throws on invalid UTF-8 by default.
 */
#include "plugins/host/manifest.h"

#include "json/json.h"
#include "json/tree_text.h"

#include <algorithm>

namespace ky::json {

namespace {

// A value read from text as the general JSON tree the pages get back. Its depth
// is bounded by the reader's limit.
nlohmann::json to_tree(Value const& value)
{
    switch (value.kind()) {
    case Value::Kind::Null:
        return nullptr;
    case Value::Kind::Boolean:
        return value.as_bool();
    case Value::Kind::Integer:
        return value.as_integer();
    case Value::Kind::Unsigned:
        return value.as_unsigned();
    case Value::Kind::Float:
        return value.as_float();
    case Value::Kind::String:
        return value.as_string();
    case Value::Kind::Array: {
        auto result = nlohmann::json::array();
        for (auto const& item : value.items())
            result.push_back(to_tree(item));
        return result;
    }
    case Value::Kind::Object: {
        // A key given twice keeps its last value.
        auto result = nlohmann::json::object();
        for (auto const& member : value.members())
            result[member.key] = to_tree(member.value);
        return result;
    }
    }
    return nullptr;
}

}

// Tries the string form, then the object form, and sets `out` only once one fits. An empty object
// passes, since all_of holds for no members, and gives an empty map. The error offset is the
// value's end, so the reported position is just past the label.
ReadStatus Codec<plugins::Label>::read(Value const& value, plugins::Label& out)
{
    if (value.kind() == Value::Kind::String) {
        out.texts = value.as_string();
        return {};
    }
    if (value.kind() == Value::Kind::Object) {
        std::map<std::string, std::string> texts;
        bool all_texts = std::ranges::all_of(value.members(), [](Member const& member) { return member.value.kind() == Value::Kind::String; });
        if (all_texts) {
            // Of two equal keys the last wins: "en" given as "A" and then as "B" leaves "B".
            for (auto const& member : value.members())
                texts.insert_or_assign(member.key, member.value.as_string());
            out.texts = std::move(texts);
            return {};
        }
    }
    return tl::unexpected(ReadError { "data did not match any variant of untagged enum Label", value.end_offset() });
}

void Codec<plugins::Label>::write(Writer& writer, plugins::Label const& value) { writer.raw(tree_text(to_value(value))); }

nlohmann::json Codec<plugins::Label>::to_value(plugins::Label const& value)
{
    if (auto const* one = std::get_if<std::string>(&value.texts))
        return to_valid_utf8(*one);
    auto result = nlohmann::json::object();
    for (auto const& [code, text] : std::get<1>(value.texts))
        result[to_valid_utf8(code)] = to_valid_utf8(text);
    return result;
}

ReadStatus Codec<plugins::FreeValue>::read(Value const& value, plugins::FreeValue& out)
{
    if (value.is_null())
        out.value.reset();
    else
        out.value = to_tree(value);
    return {};
}

void Codec<plugins::FreeValue>::write(Writer& writer, plugins::FreeValue const& value)
{
    if (value.value)
        writer.raw(tree_text(*value.value));
    else
        writer.null();
}

}

namespace ky::plugins {

// The JSON string form supplies the quotes and escapes: a"b comes out as "a\"b".
std::string debug_quoted(std::string_view text) { return json::to_text(to_valid_utf8(text)); }

std::string Label::text(std::string_view language) const
{
    if (auto const* one = std::get_if<std::string>(&texts))
        return *one;
    auto const& map = std::get<1>(texts);
    // A code that is present wins even when its text is empty. The map compares std::string keys,
    // hence the copy of the view.
    if (auto found = map.find(std::string(language)); found != map.end())
        return found->second;
    if (auto english = map.find("en"); english != map.end())
        return english->second;
    // std::map sorts its keys, so this is the smallest code, not the first one written: with "fr"
    // and "de" given, asking for "ja" yields the "de" text.
    if (!map.empty())
        return map.begin()->second;
    return {};
}

bool Manifest::has_permission(std::string_view permission) const { return std::ranges::find(permissions, permission) != permissions.end(); }

namespace {

// Text after the one value is named as such, whatever the parser called the
// token it found there; the position stays.
std::string with_plain_trailing_text(std::string const& message)
{
    auto position = message.rfind(" at line ");
    if (position == std::string::npos || message.find("expected end of input") == std::string::npos)
        return message;
    return "trailing characters" + message.substr(position);
}

}

Result<Manifest> read_manifest(std::string_view text)
{
    auto parsed = json::parse_text(text, MANIFEST_MAX_DEPTH);
    if (!parsed)
        return Error(with_plain_trailing_text(parsed.error().message()));
    Manifest result;
    auto status = json::Codec<Manifest>::read(*parsed, result);
    // The codec reports a byte offset only, so the position is worked out from the same text that
    // was parsed.
    if (!status)
        return Error(to_valid_utf8(status.error().message) + json::position_suffix(text, status.error().offset));
    return result;
}

// Both kinds of id go in unconverted, so the manifest should have passed the folder check first,
// which holds manifest.id to the plugin id rule.
nlohmann::json hello_json(Manifest const& manifest)
{
    auto hotkeys = nlohmann::json::array();
    for (auto const& hotkey : manifest.hotkeys) {
        // nlohmann makes an object, not an array, of a braced list of pairs that each start with a
        // string.
        hotkeys.push_back({
            { "default", to_valid_utf8(hotkey.default_key) },
            { "id", hotkey.id },
            { "label", json::to_value(hotkey.label) },
        });
    }
    auto permissions = nlohmann::json::array();
    for (auto const& permission : manifest.permissions)
        permissions.push_back(to_valid_utf8(permission));
    return {
        { "apiVersion", manifest.api_version },
        { "author", to_valid_utf8(manifest.author) },
        { "description", to_valid_utf8(manifest.description) },
        { "hotkeys", std::move(hotkeys) },
        { "id", manifest.id },
        { "name", to_valid_utf8(manifest.name) },
        { "permissions", std::move(permissions) },
        { "ui", manifest.ui.value.value_or(nullptr) },
        { "version", to_valid_utf8(manifest.version) },
    };
}

}
