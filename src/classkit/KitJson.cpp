#include "classkit/KitJson.h"

#include "platform/defaults/StoredJson.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace zelvo::KitJson {

QByteArray dump(const Json& value) {
    const std::string compact = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    // JSON has no "/" outside strings, and no UTF-8 sequence holds the byte, so every one is inside text.
    QByteArray out;
    out.reserve(static_cast<qsizetype>(compact.size()) + 16);
    for (const char c : compact) {
        if (c == '/') {
            out.append("\\/");
        } else {
            out.append(c);
        }
    }
    return out;
}

namespace {

bool isNumberByte(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The parser refuses a number beyond the range of a double, and with it the whole file. Such a number
// is written back as the largest double of its sign, which the readers then clamp.
QByteArray withNumbersInRange(const QByteArray& bytes) {
    QByteArray out;
    bool inText = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inText) {
            out.append(c);
            if (c == '\\' && i + 1 < bytes.size()) {
                out.append(bytes[++i]);
            } else if (c == '"') {
                inText = false;
            }
            continue;
        }
        if (c == '"') {
            inText = true;
            out.append(c);
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) {
            out.append(c);
            continue;
        }
        qsizetype end = i;
        while (end < bytes.size() && isNumberByte(bytes[end])) {
            ++end;
        }
        const char* first = bytes.constData() + i;
        const char* last = bytes.constData() + end;
        double value = 0;
        const auto result = std::from_chars(first, last, value);
        if (result.ec == std::errc::result_out_of_range && result.ptr == last) {
            const std::string_view number(first, static_cast<size_t>(last - first));
            const auto exponent = number.find_first_of("eE");
            const bool tiny = exponent != std::string_view::npos && exponent + 1 < number.size() &&
                              number[exponent + 1] == '-';
            out.append(tiny ? "0" : (number.front() == '-' ? "-1.7976931348623157e308" : "1.7976931348623157e308"));
        } else {
            out.append(first, end - i);
        }
        i = end - 1;
    }
    return out;
}

} // namespace

std::optional<Json> parse(const QByteArray& bytes) {
    if (static_cast<std::size_t>(bytes.size()) > StoredJson::kMaxBytes) {
        return std::nullopt;
    }
    const QByteArray text = withNumbersInRange(bytes);
    return StoredJson::parse<Json>(std::string_view(text.constData(), static_cast<std::size_t>(text.size()))).value;
}

Json text(const QString& value) {
    return value.toStdString();
}

Json number(double value) {
    constexpr double exactIntegers = 9007199254740992.0; // 2^53
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) <= exactIntegers) {
        return static_cast<int64_t>(value);
    }
    return value;
}

QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(const std::string& text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    const QUuid id = QUuid::fromString(QLatin1String(text.data(), static_cast<qsizetype>(text.size())));
    if (id.isNull() && text != "00000000-0000-0000-0000-000000000000") {
        return std::nullopt;
    }
    return id;
}

std::optional<QString> textMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get_ref<const std::string&>());
}

Json encode(const KitItem& item) {
    Json out = Json::object();
    out["id"] = uuidText(item.id).toStdString();
    out["kind"] = KitItem::kindText(item.kind).toStdString();
    out["title"] = text(item.title);
    out["location"] = text(item.location);
    return out;
}

Json encode(const Chapter& chapter) {
    Json out = Json::object();
    out["time"] = number(Chapter::clampedTime(chapter.time));
    out["title"] = text(chapter.title);
    if (chapter.location) {
        out["location"] = text(*chapter.location);
    }
    return out;
}

std::optional<KitItem> decodeItem(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto idText = value.find("id");
    if (idText == value.end() || !idText->is_string()) {
        return std::nullopt;
    }
    const auto id = uuidFromText(idText->get_ref<const std::string&>());
    const auto kindText = textMember(value, "kind");
    const auto title = textMember(value, "title");
    const auto location = textMember(value, "location");
    if (!id || !kindText || !title || !location) {
        return std::nullopt;
    }
    const auto kind = KitItem::kindFromText(*kindText);
    if (!kind) {
        return std::nullopt;
    }
    return KitItem{*id, *kind, *title, *location};
}

std::optional<Chapter> decodeChapter(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto time = value.find("time");
    const auto title = textMember(value, "title");
    if (time == value.end() || !time->is_number() || !title) {
        return std::nullopt;
    }
    Chapter chapter{Chapter::clampedTime(time->get<double>()), *title, std::nullopt};
    const auto location = value.find("location");
    if (location != value.end() && !location->is_null()) {
        if (!location->is_string()) {
            return std::nullopt;
        }
        chapter.location = QString::fromStdString(location->get_ref<const std::string&>());
    }
    return chapter;
}

} // namespace zelvo::KitJson
