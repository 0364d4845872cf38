#include "library/Sidecar.h"

#include "platform/defaults/StoredJson.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace zelvo::Sidecar {

namespace {

using Json = nlohmann::json;

std::optional<LibraryMeta> decodeEntry(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto duration = value.find("duration");
    const auto markers = value.find("markers");
    if (duration == value.end() || !duration->is_number() || markers == value.end() || !markers->is_array()) {
        return std::nullopt;
    }
    LibraryMeta meta;
    meta.duration = clampSeconds(duration->get<double>());
    for (const Json& marker : *markers) {
        if (!marker.is_number()) {
            return std::nullopt;
        }
        meta.markers.push_back(clampSeconds(marker.get<double>()));
    }
    if (const auto titles = value.find("titles"); titles != value.end() && !titles->is_null()) {
        if (!titles->is_array()) {
            return std::nullopt;
        }
        QStringList list;
        for (const Json& title : *titles) {
            if (!title.is_string()) {
                return std::nullopt;
            }
            list.append(QString::fromStdString(title.get<std::string>()));
        }
        meta.titles = std::move(list);
    }
    if (const auto link = value.find("driveLink"); link != value.end() && !link->is_null()) {
        if (!link->is_string()) {
            return std::nullopt;
        }
        meta.driveLink = QString::fromStdString(link->get<std::string>());
    }
    return meta;
}

} // namespace

double clampSeconds(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) {
        return 0;
    }
    return std::min(seconds, kMaxSeconds);
}

Contents decode(const QByteArray& bytes) {
    Contents contents;
    const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    auto parsed = StoredJson::parse<Json>(text);
    if (parsed.fault == StoredJson::Fault::notJson) {
        // A file cut short (or damaged further on) still gives the entries that end before the damage.
        if (const auto kept = StoredJson::completeMembersBefore(text, parsed.errorPosition)) {
            parsed = StoredJson::parse<Json>(*kept);
        }
        contents.damaged = true;
    }
    if (parsed.fault != StoredJson::Fault::none || !parsed.value->is_object()) {
        contents.damaged = true;
        return contents;
    }
    for (const auto& [name, value] : parsed.value->items()) {
        if (auto meta = decodeEntry(value)) {
            contents.entries.emplace(name, std::move(*meta));
        } else {
            contents.damaged = true;
        }
    }
    return contents;
}

QByteArray encode(const LibraryMetaMap& entries) {
    Json root = Json::object();
    for (const auto& [name, meta] : entries) {
        Json entry = {{"duration", meta.duration}, {"markers", meta.markers}};
        if (meta.titles) {
            Json titles = Json::array();
            for (const QString& title : *meta.titles) {
                titles.push_back(title.toStdString());
            }
            entry["titles"] = std::move(titles);
        }
        if (meta.driveLink) {
            entry["driveLink"] = meta.driveLink->toStdString();
        }
        root[name] = std::move(entry);
    }
    // A name that is not valid UTF-8 is written with replacement characters rather than losing the save.
    const std::string text = root.dump(-1, ' ', false, Json::error_handler_t::replace);
    // Outside strings JSON has no "/", so every slash of the text lies inside a string.
    QByteArray out;
    out.reserve(static_cast<qsizetype>(text.size() + text.size() / 16));
    for (const char c : text) {
        if (c == '/') {
            out.append('\\');
        }
        out.append(c);
    }
    return out;
}

} // namespace zelvo::Sidecar
