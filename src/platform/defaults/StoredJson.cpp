#include "platform/defaults/StoredJson.h"

namespace zelvo::StoredJson {

namespace {

// Walks the bytes outside and inside strings, telling the visitor each structural byte with the nesting
// depth after it. Stops when the visitor returns false.
template <class Visit>
void walk(std::string_view bytes, Visit&& visit) {
    int depth = 0;
    bool inText = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inText) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inText = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            inText = true;
            break;
        case '[':
        case '{':
            ++depth;
            break;
        case ']':
        case '}':
            --depth;
            break;
        case ',':
            break;
        default:
            continue;
        }
        if (!visit(i, c, depth)) {
            return;
        }
    }
}

} // namespace

const char* describe(Fault fault) {
    switch (fault) {
    case Fault::none: return "legible";
    case Fault::tooLarge: return "demasiado grande";
    case Fault::tooDeep: return "demasiado anidado";
    case Fault::notJson: return "no es JSON válido";
    }
    return "";
}

Fault check(std::string_view bytes, std::size_t maxBytes, int maxDepth) {
    if (bytes.size() > maxBytes) {
        return Fault::tooLarge;
    }
    bool tooDeep = false;
    walk(bytes, [&](std::size_t, char, int depth) {
        tooDeep = depth > maxDepth;
        return !tooDeep;
    });
    return tooDeep ? Fault::tooDeep : Fault::none;
}

std::optional<std::string> completeMembersBefore(std::string_view bytes, std::size_t errorPosition) {
    const std::size_t start = bytes.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || bytes[start] != '{') {
        return std::nullopt;
    }
    // A comma at depth 1, or an object or array closing back to it, ends a member; the last such end
    // before the damage ends the members kept.
    std::size_t end = start + 1;
    walk(bytes, [&](std::size_t at, char c, int depth) {
        if (at >= errorPosition || depth < 1) {
            return false;
        }
        if (depth == 1 && c == ',') {
            end = at;
        } else if (depth == 1 && (c == '}' || c == ']')) {
            end = at + 1;
        }
        return true;
    });
    std::string kept(bytes.substr(0, end));
    kept += '}';
    return kept;
}

} // namespace zelvo::StoredJson
