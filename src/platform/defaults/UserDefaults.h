#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zelvo {

// The user's settings store: one typed JSON file, key → value ($XDG_CONFIG_HOME/zelvo-studio/defaults.json).
//
// Values are property-list values held as QVariant: bool, qint64, double, QString, QByteArray (data),
// QVariantList and QVariantMap. An integer and a double keep their type through the file (2 vs 2.0);
// data is written as {"$data": "<base64>"}. The file is read once when the store is made; every write
// updates memory at once and reaches the file atomically (temporary file + rename) within a second
// and when the store is destroyed or synchronised. A file that does not parse, or is over the limits of
// StoredJson, is moved aside as "defaults.json.bad-<time>" and the store starts empty.
//
// Thread-safe: readers and writers may run on any thread.
class UserDefaults {
public:
    explicit UserDefaults(std::filesystem::path file);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The program's store at the XDG location, made on first use.
    static UserDefaults& standard();
    // Tests: replace the standard store by one on another file (nullptr: back to the XDG location,
    // read anew on next use).
    static void setStandardFile(std::optional<std::filesystem::path> file);

    static std::filesystem::path defaultFile();
    const std::filesystem::path& file() const;

    // The damaged file that was moved aside when the store was read.
    struct SetAside {
        std::filesystem::path copy;
        std::string reason;
    };
    const std::optional<SetAside>& setAside() const;

    // The stored value as it is (invalid QVariant when missing).
    QVariant object(const QString& key) const;
    bool contains(const QString& key) const;
    // Stores a value; an invalid QVariant removes the key.
    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Readings with the conversions of a property-list store:
    // string: text as it is, a number as its decimal text; anything else nothing.
    std::optional<QString> string(const QString& key) const;
    // integer: a number's integer value (fraction cut off), a boolean as 0/1, text that reads as a
    // number gives that number; missing or unconvertible 0.
    int64_t integer(const QString& key) const;
    // doubleValue: a number, a boolean as 0/1, numeric text; missing or unconvertible 0.
    double doubleValue(const QString& key) const;
    // boolean (lenient): a number is true when not 0; text "yes"/"true"/"y"/"t" (any case) or a
    // number text that is not 0 reads true; missing or unconvertible false.
    bool boolean(const QString& key) const;
    std::optional<QVariantMap> dictionary(const QString& key) const;
    std::optional<QVariantList> array(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;

    QVariantMap dictionaryRepresentation() const;

    // The largest file the store reads back (StoredJson's limit). A write that would make the file larger
    // is not made: the file keeps what it held, and the system log says so.
    static std::size_t maxFileSize();
    // The bytes the file would take with the given changes made (an invalid QVariant removes its key);
    // exactly the file written then. Lays the whole file out: as slow as the file is large.
    std::size_t fileSizeWith(const QVariantMap& changes) const;

    // Writes pending changes to the file now.
    void synchronize();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zelvo
