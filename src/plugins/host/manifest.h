#pragma once

#include "base/result.h"
#include "plugins/decoders/decoders.h"
#include "plugins/host/plugin_path.h" // is_plugin_id: the rule of plugin and hotkey ids
#include "json/record.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

// A plugin's manifest.json: who the plugin is, what it may hear and do, the
// packet decoders and hotkeys it declares. Every byte of it is hostile: the
// reader refuses what the format does not allow with a text that names the
// member and the line and column. Pure values; any thread.
namespace ky::plugins {

// The text between double quotes, with a quote or backslash inside escaped and
// control characters written as escapes: how messages quote outside text.
std::string debug_quoted(std::string_view text);

// A text the pages show, either one text for every language or a text per
// language code.
struct Label {
    std::variant<std::string, std::map<std::string, std::string>> texts;

    // The text for `language`: the one text; else the language's own, then the
    // English, then the first code's, then empty.
    std::string text(std::string_view language) const;
};

struct HotkeySpec {
    std::string id;
    Label label;
    std::string default_key; // as written; blank means no default key
};

// `ui` is kept as written and handed back to the plugin's page; absent and null
// are the same.
struct FreeValue {
    std::optional<nlohmann::json> value;
};

struct Manifest {
    std::string id;
    std::string name;
    std::string version;
    std::uint32_t api_version { 0 };
    std::string description;
    std::string author;
    std::vector<std::string> permissions;
    std::vector<DecoderSpec> decoders; // compiled by the folder check
    std::vector<HotkeySpec> hotkeys;
    FreeValue ui;

    bool has_permission(std::string_view permission) const;
};

// Arrays and objects nested inside each other, the manifest's own object
// included, are read this deep; one more level is refused ("recursion limit
// exceeded").
inline constexpr std::size_t MANIFEST_MAX_DEPTH = 127;

// Reads manifest.json's text. The error is the reader's text ("missing field
// `id` at line 1 column 2"); the checks that follow reading (the id rule, the
// interface version, decoders and hotkeys) belong to the folder check.
Result<Manifest> read_manifest(std::string_view text);

// The manifest as the plugin's page gets it in its hello: every member but the
// decoders, `ui` null when absent, members in byte order of their names.
nlohmann::json hello_json(Manifest const& manifest);

}

namespace ky::json {

template<>
struct Codec<plugins::Label> {
    static std::string expecting() { return "untagged enum Label"; }
    static ReadStatus read(Value const& value, plugins::Label& out);
    static void write(Writer& writer, plugins::Label const& value);
    static nlohmann::json to_value(plugins::Label const& value);
};

template<>
struct Codec<plugins::FreeValue> {
    static std::string expecting() { return "any value"; }
    static ReadStatus read(Value const& value, plugins::FreeValue& out);
    static void write(Writer& writer, plugins::FreeValue const& value);
    static nlohmann::json to_value(plugins::FreeValue const& value) { return value.value.value_or(nullptr); }
};

template<>
struct RecordInfo<plugins::HotkeySpec> {
    static constexpr std::string_view name = "HotkeySpec";
    static constexpr std::tuple fields {
        field<&plugins::HotkeySpec::id>("id", Missing::Required),
        field<&plugins::HotkeySpec::label>("label", Missing::Required),
        field<&plugins::HotkeySpec::default_key>("default", Missing::Default),
    };
};

template<>
struct RecordInfo<plugins::Manifest> {
    static constexpr std::string_view name = "Manifest";
    static constexpr std::tuple fields {
        field<&plugins::Manifest::id>("id", Missing::Required),
        field<&plugins::Manifest::name>("name", Missing::Required),
        field<&plugins::Manifest::version>("version", Missing::Required),
        field<&plugins::Manifest::api_version>("apiVersion", Missing::Required),
        field<&plugins::Manifest::description>("description", Missing::Default),
        field<&plugins::Manifest::author>("author", Missing::Default),
        field<&plugins::Manifest::permissions>("permissions", Missing::Default),
        field<&plugins::Manifest::decoders>("decoders", Missing::Default),
        field<&plugins::Manifest::hotkeys>("hotkeys", Missing::Default),
        field<&plugins::Manifest::ui>("ui", Missing::Default),
    };
};

}
