#include "platform/defaults/UserDefaults.h"

#include "platform/defaults/StoredJson.h"

#include "platform/core/SerialQueue.h"
#include "platform/core/SystemLog.h"
#include "platform/core/WholeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace zelvo {

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

const QString dataKey = QStringLiteral("$data");

// Bursts of writes reach the file together, this long after the first one.
constexpr double flushDelay = 0.3;

QVariant fromJson(const Json& json);

QVariant fromJsonObject(const Json& json) {
    if (json.size() == 1 && json.contains("$data") && json.at("$data").is_string()) {
        const std::string& text = json.at("$data").get_ref<const std::string&>();
        auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) {
            return *decoded;
        }
    }
    QVariantMap map;
    for (const auto& [key, value] : json.items()) {
        map.insert(QString::fromStdString(key), fromJson(value));
    }
    return map;
}

QVariant fromJson(const Json& json) {
    switch (json.type()) {
    case Json::value_t::boolean:
        return json.get<bool>();
    case Json::value_t::number_integer:
        return QVariant::fromValue<qint64>(json.get<int64_t>());
    case Json::value_t::number_unsigned: {
        const auto value = json.get<uint64_t>();
        if (value <= static_cast<uint64_t>(std::numeric_limits<qint64>::max())) {
            return QVariant::fromValue<qint64>(static_cast<qint64>(value));
        }
        return static_cast<double>(value);
    }
    case Json::value_t::number_float:
        return json.get<double>();
    case Json::value_t::string:
        return QString::fromStdString(json.get_ref<const std::string&>());
    case Json::value_t::array: {
        QVariantList list;
        for (const Json& item : json) {
            list.append(fromJson(item));
        }
        return list;
    }
    case Json::value_t::object:
        return fromJsonObject(json);
    default:
        return {};
    }
}

// Brings a value to the forms the file can hold: bool, qint64, double, QString, QByteArray, QVariantList,
// QVariantMap. Anything else becomes text when Qt can convert it, else an invalid QVariant.
QVariant normalised(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QVariant::fromValue<qint64>(value.toLongLong());
    case QMetaType::ULongLong: {
        const qulonglong number = value.toULongLong();
        if (number <= static_cast<qulonglong>(std::numeric_limits<qint64>::max())) {
            return QVariant::fromValue<qint64>(static_cast<qint64>(number));
        }
        return static_cast<double>(number);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return value.toByteArray();
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QVariant& item : value.toList()) {
            list.append(normalised(item));
        }
        return list;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.cbegin(); it != source.cend(); ++it) {
            map.insert(it.key(), normalised(it.value()));
        }
        return map;
    }
    default:
        if (value.isValid() && value.canConvert<QString>()) {
            return value.toString();
        }
        return {};
    }
}

Json toJson(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::LongLong:
        return static_cast<int64_t>(value.toLongLong());
    case QMetaType::Double:
        // nlohmann writes a finite double with a decimal point (2.0) so it reads back as a double;
        // NaN and infinities have no JSON form and come back missing.
        return value.toDouble();
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::QByteArray:
        return Json::object({{"$data", value.toByteArray().toBase64().toStdString()}});
    case QMetaType::QVariantList: {
        Json array = Json::array();
        for (const QVariant& item : value.toList()) {
            array.push_back(toJson(item));
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        Json object = Json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            object[it.key().toStdString()] = toJson(it.value());
        }
        return object;
    }
    default:
        return nullptr;
    }
}

// The file's bytes for these values.
std::string serialised(const QVariantMap& values) {
    Json json = Json::object();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        json[it.key().toStdString()] = toJson(it.value());
    }
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool isNumber(const QVariant& value) {
    return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Double;
}

std::optional<double> numberInText(const QString& text) {
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return number;
}

int64_t truncatedToInteger(double number) {
    if (std::isnan(number)) {
        return 0;
    }
    // Beyond ±2^63 the cast is undefined: hold the value at the ends of the range.
    if (number >= 9223372036854775808.0) {
        return std::numeric_limits<int64_t>::max();
    }
    if (number < -9223372036854775808.0) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(number);
}

std::string errnoText(int error) {
    return std::strerror(error);
}

// Moves a damaged file aside under a name that is not taken yet, so earlier damaged copies survive; the
// copy's name, nothing when it could not be moved.
std::optional<fs::path> moveAside(const fs::path& file) {
    const std::string stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = file.string() + ".bad-" + stamp;
        if (attempt > 0) {
            name += "-" + std::to_string(attempt);
        }
        // link() never replaces an existing name; the damaged file then loses its old name.
        if (::link(file.c_str(), name.c_str()) == 0) {
            ::unlink(file.c_str());
            systemLog("Zelvo Studio: ajustes dañados, guardados aparte en " + name);
            return name;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    // A file system without hard links: rename, after checking the name is free.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string name = file.string() + ".bad-" + stamp + "-r" + std::to_string(attempt);
        std::error_code error;
        if (fs::exists(name, error)) {
            continue;
        }
        if (std::rename(file.c_str(), name.c_str()) == 0) {
            systemLog("Zelvo Studio: ajustes dañados, guardados aparte en " + name);
            return name;
        }
        systemLog("Zelvo Studio: no se pudieron apartar los ajustes dañados " + file.string() + ": " +
                  errnoText(errno));
        return std::nullopt;
    }
    return std::nullopt;
}

struct FileContents {
    QVariantMap values;
    std::optional<UserDefaults::SetAside> setAside;
};

// Reads the store's file: missing gives an empty store; damage, or a file over the limits, moves it aside.
FileContents readFile(const fs::path& file) {
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (status.type() == fs::file_type::not_found) {
        return {};
    }
    std::ifstream in(file, std::ios::binary);
    if (status.type() != fs::file_type::regular || !in) {
        systemLog("Zelvo Studio: no se pudieron leer los ajustes " + file.string());
        return {};
    }
    const auto size = fs::file_size(file, error);
    StoredJson::Parsed<Json> parsed;
    if (!error && size > StoredJson::kMaxBytes) {
        parsed.fault = StoredJson::Fault::tooLarge;
    } else {
        std::ostringstream text;
        text << in.rdbuf();
        parsed = StoredJson::parse<Json>(text.str());
    }
    in.close();
    if (parsed.fault == StoredJson::Fault::none && !parsed.value->is_object()) {
        parsed.fault = StoredJson::Fault::notJson;
    }
    if (parsed.fault != StoredJson::Fault::none) {
        FileContents contents;
        if (auto copy = moveAside(file)) {
            contents.setAside = UserDefaults::SetAside{*copy, StoredJson::describe(parsed.fault)};
        }
        return contents;
    }
    FileContents contents;
    for (const auto& [key, value] : parsed.value->items()) {
        QVariant item = fromJson(value);
        if (item.isValid()) {
            contents.values.insert(QString::fromStdString(key), item);
        }
    }
    return contents;
}

// Writes the whole file under a temporary name beside it and renames it over the old one, so a reader
// (or a crash) only ever meets the old or the new content. WholeFile's observer hears of a failure too.
bool writeFileAtomically(const fs::path& file, const std::string& bytes) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    try {
        WholeFile::write(file, bytes, 0600);
        return true;
    } catch (const Error& failure) {
        systemLog("Zelvo Studio: no se pudieron guardar los ajustes: " + failure.logText());
        return false;
    }
}

struct StandardStore {
    std::mutex mutex;
    std::optional<fs::path> file;
    std::unique_ptr<UserDefaults> store;
    // Replaced stores stay alive: callers may still hold references to them.
    std::vector<std::unique_ptr<UserDefaults>> retired;
};

// Destroyed at exit, which writes what is still pending.
StandardStore& standardStore() {
    static StandardStore shared;
    return shared;
}

} // namespace

// Lock order: writeMutex before mutex. mutex guards the values and the bookkeeping and is never held
// across file I/O; writeMutex keeps file writes in the order of their snapshots.
struct UserDefaults::Impl {
    explicit Impl(fs::path f) : file(std::move(f)) {
        FileContents contents = readFile(file);
        values = std::move(contents.values);
        setAside = std::move(contents.setAside);
    }

    void changed() {
        ++generation;
        if (!flushScheduled) {
            flushScheduled = true;
            queue.after(flushDelay, [this] {
                {
                    std::lock_guard lock(mutex);
                    flushScheduled = false;
                }
                flush();
            });
        }
    }

    void flush() {
        std::lock_guard writeLock(writeMutex);
        QVariantMap snapshot;
        uint64_t snapshotGeneration = 0;
        {
            std::lock_guard lock(mutex);
            if (generation == writtenGeneration) {
                return;
            }
            snapshot = values;
            snapshotGeneration = generation;
        }
        const std::string bytes = serialised(snapshot);
        // A file over the limit would be set aside at the next start with every setting in it: the one
        // written last stays instead.
        if (bytes.size() > StoredJson::kMaxBytes) {
            systemLog("Zelvo Studio: los ajustes ocupan " + std::to_string(bytes.size()) +
                      " bytes, más de los que se leen; no se guardaron en " + file.string());
            return;
        }
        if (writeFileAtomically(file, bytes)) {
            std::lock_guard lock(mutex);
            writtenGeneration = snapshotGeneration;
        }
    }

    const fs::path file;
    std::mutex writeMutex;
    mutable std::mutex mutex;
    QVariantMap values;
    std::optional<SetAside> setAside;
    uint64_t generation = 0;
    uint64_t writtenGeneration = 0;
    bool flushScheduled = false;
    // Last, so it stops (and its pending flush stops touching this object) before the rest goes.
    SerialQueue queue{"zelvo.defaults"};
};

UserDefaults::UserDefaults(fs::path file) : impl_(std::make_unique<Impl>(std::move(file))) {}

UserDefaults::~UserDefaults() {
    synchronize();
}

UserDefaults& UserDefaults::standard() {
    StandardStore& shared = standardStore();
    std::lock_guard lock(shared.mutex);
    if (!shared.store) {
        shared.store = std::make_unique<UserDefaults>(shared.file.value_or(defaultFile()));
    }
    return *shared.store;
}

void UserDefaults::setStandardFile(std::optional<fs::path> file) {
    StandardStore& shared = standardStore();
    std::lock_guard lock(shared.mutex);
    if (shared.store) {
        shared.store->synchronize();
        shared.retired.push_back(std::move(shared.store));
    }
    shared.file = std::move(file);
}

fs::path UserDefaults::defaultFile() {
    // XDG: a relative XDG_CONFIG_HOME is ignored.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    if (configHome != nullptr && fs::path(configHome).is_absolute()) {
        base = configHome;
    } else {
        base = fs::path(QFile::encodeName(QDir::homePath()).toStdString()) / ".config";
    }
    return base / "zelvo-studio" / "defaults.json";
}

const fs::path& UserDefaults::file() const {
    return impl_->file;
}

const std::optional<UserDefaults::SetAside>& UserDefaults::setAside() const {
    return impl_->setAside;
}

std::size_t UserDefaults::maxFileSize() { return StoredJson::kMaxBytes; }

std::size_t UserDefaults::fileSizeWith(const QVariantMap& changes) const {
    QVariantMap values;
    {
        std::lock_guard lock(impl_->mutex);
        values = impl_->values;
    }
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        const QVariant stored = normalised(it.value());
        if (stored.isValid()) {
            values.insert(it.key(), stored);
        } else {
            values.remove(it.key());
        }
    }
    return serialised(values).size();
}

QVariant UserDefaults::object(const QString& key) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->values.value(key);
}

bool UserDefaults::contains(const QString& key) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->values.contains(key);
}

void UserDefaults::set(const QString& key, const QVariant& value) {
    const QVariant stored = normalised(value);
    if (!stored.isValid()) {
        remove(key);
        return;
    }
    std::lock_guard lock(impl_->mutex);
    impl_->values.insert(key, stored);
    impl_->changed();
}

void UserDefaults::remove(const QString& key) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->values.remove(key) > 0) {
        impl_->changed();
    }
}

std::optional<QString> UserDefaults::string(const QString& key) const {
    const QVariant value = object(key);
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return std::nullopt;
    }
}

int64_t UserDefaults::integer(const QString& key) const {
    const QVariant value = object(key);
    switch (value.typeId()) {
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Double:
        return truncatedToInteger(value.toDouble());
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::QString: {
        bool ok = false;
        const qint64 whole = value.toString().trimmed().toLongLong(&ok);
        if (ok) {
            return whole;
        }
        return truncatedToInteger(numberInText(value.toString()).value_or(0));
    }
    default:
        return 0;
    }
}

double UserDefaults::doubleValue(const QString& key) const {
    const QVariant value = object(key);
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::QString:
        return numberInText(value.toString()).value_or(0);
    default:
        return 0;
    }
}

bool UserDefaults::boolean(const QString& key) const {
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    if (isNumber(value)) {
        return value.toDouble() != 0;
    }
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        static const QStringList yes{QStringLiteral("yes"), QStringLiteral("true"), QStringLiteral("y"),
                                     QStringLiteral("t")};
        if (yes.contains(text)) {
            return true;
        }
        const std::optional<double> number = numberInText(text);
        return number && *number != 0;
    }
    return false;
}

std::optional<QVariantMap> UserDefaults::dictionary(const QString& key) const {
    const QVariant value = object(key);
    if (value.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return value.toMap();
}

std::optional<QVariantList> UserDefaults::array(const QString& key) const {
    const QVariant value = object(key);
    if (value.typeId() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    return value.toList();
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const {
    const QVariant value = object(key);
    if (value.typeId() != QMetaType::QByteArray) {
        return std::nullopt;
    }
    return value.toByteArray();
}

QVariantMap UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->values;
}

void UserDefaults::synchronize() {
    impl_->flush();
}

} // namespace zelvo
