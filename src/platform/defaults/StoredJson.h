#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::StoredJson {

// The limits every JSON file the program reads back is held to. A file over them is treated like a
// damaged one: set aside, never parsed. Within them, parsing, converting and freeing a value are cheap
// and their recursion is bounded by kMaxDepth, not by the file.
inline constexpr std::size_t kMaxBytes = 16 * 1024 * 1024;
inline constexpr int kMaxDepth = 64;

enum class Fault { none, tooLarge, tooDeep, notJson };

// The reason in words for the diagnostic log.
const char* describe(Fault fault);

// Checks size and nesting without building anything; one pass, no recursion.
Fault check(std::string_view bytes, std::size_t maxBytes = kMaxBytes, int maxDepth = kMaxDepth);

// For a top-level object that is cut short or damaged at errorPosition: the same object closed after its
// last member that ends before the damage ("{}" when there is none), nothing when the bytes do not begin
// an object.
std::optional<std::string> completeMembersBefore(std::string_view bytes, std::size_t errorPosition);

template <class Json>
struct Parsed {
    std::optional<Json> value;
    Fault fault = Fault::none;
    // Where the parser met the damage (bytes from the start), for Fault::notJson.
    std::size_t errorPosition = 0;
};

// Parses stored bytes within the limits. Pure, any thread.
template <class Json>
Parsed<Json> parse(std::string_view bytes, std::size_t maxBytes = kMaxBytes) {
    Parsed<Json> parsed;
    parsed.fault = check(bytes, maxBytes);
    if (parsed.fault != Fault::none) {
        return parsed;
    }
    try {
        parsed.value = Json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::parse_error& error) {
        parsed.fault = Fault::notJson;
        parsed.errorPosition = error.byte > 0 ? error.byte - 1 : 0;
    } catch (const nlohmann::json::exception&) {
        // A number beyond a double's range (1e400): the parser names no place for it.
        parsed.fault = Fault::notJson;
    }
    return parsed;
}

} // namespace zelvo::StoredJson
