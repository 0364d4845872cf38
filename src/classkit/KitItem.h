#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace zelvo {

// One piece of class material: a file on disk, a web link or a YouTube video. A plain value, used on
// any thread.
struct KitItem {
    enum class Kind { file, link, video };

    QUuid id = QUuid::createUuid();
    Kind kind = Kind::file;
    QString title;
    // file: the absolute path; link and video: the URL text as web() accepted it.
    QString location;

    // The video site's hosts: the main domain (and its subdomains) and the short-link domain.
    static constexpr const char* videoDomain = "youtube.com";
    static constexpr const char* videoShortDomain = "youtu.be";

    // A link or video item from pasted text, or nothing when the text is not a usable link. Only
    // http, https and ftp addresses are accepted; text without a scheme gets "https://".
    static std::optional<KitItem> web(const QString& text);

    // The icon name shown beside the item.
    QString symbol() const;

    // file: the file URL of location; link and video: location parsed as a URL, if it parses.
    std::optional<QUrl> url() const;

    // The raw text of a kind ("file", "link", "video") and back.
    static QString kindText(Kind kind);
    static std::optional<Kind> kindFromText(const QString& text);

    // The item as one compact JSON object, and back (nothing when a key is missing or wrong).
    QByteArray toJson() const;
    static std::optional<KitItem> fromJson(const QByteArray& json);

    bool operator==(const KitItem&) const = default;
};

// Whether a URL is one the kit hands on or shows as a live link: http, https and ftp only.
bool isWebScheme(const QUrl& url);

inline size_t qHash(const KitItem& item, size_t seed = 0) {
    return qHashMulti(seed, item.id, static_cast<int>(item.kind), item.title, item.location);
}

} // namespace zelvo
