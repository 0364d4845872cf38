#pragma once

#include "classkit/Chapter.h"
#include "classkit/KitItem.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>

namespace zelvo::KitJson {

// Members keep the order they were written in, so files list the fields as the records declare them.
using Json = nlohmann::ordered_json;

// The JSON form the kit writes: compact, every "/" inside text as "\/", UUIDs in upper case, a
// whole number of seconds without a decimal point. Readers take "\/" and "/" alike. Pure functions,
// any thread.

QByteArray dump(const Json& value);
// Nothing when the bytes are not JSON or are over the limits of StoredJson.
std::optional<Json> parse(const QByteArray& bytes);

Json text(const QString& value);
Json number(double value);
QString uuidText(const QUuid& id);
std::optional<QUuid> uuidFromText(const std::string& text);

Json encode(const KitItem& item);
Json encode(const Chapter& chapter);
std::optional<KitItem> decodeItem(const Json& value);
std::optional<Chapter> decodeChapter(const Json& value);

// A required text member; nothing when missing or not text.
std::optional<QString> textMember(const Json& object, const char* key);

} // namespace zelvo::KitJson
