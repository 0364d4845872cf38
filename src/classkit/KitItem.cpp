#include "classkit/KitItem.h"

#include "classkit/FileName.h"
#include "classkit/KitJson.h"

#include <QFileInfo>

namespace zelvo {

bool isWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"ftp";
}

std::optional<KitItem> KitItem::web(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const QString location = trimmed.contains(u"://") ? trimmed : QStringLiteral("https://") + trimmed;

    const QUrl url(location, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !isWebScheme(url)) {
        return std::nullopt;
    }
    QString host = url.host().toLower();
    if (!host.contains(QLatin1Char('.'))) {
        return std::nullopt;
    }

    const QString mainDomain = QString::fromLatin1(videoDomain);
    const bool isVideo = host == mainDomain || host.endsWith(QLatin1Char('.') + mainDomain) ||
                         host == QLatin1String(videoShortDomain);
    if (host.startsWith(u"www.")) {
        host.remove(0, 4);
    }
    if (isVideo) {
        return KitItem{QUuid::createUuid(), Kind::video, QStringLiteral("Video de YouTube"), location};
    }

    QString title = host;
    QString path = url.path(QUrl::FullyDecoded);
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    if (path.size() >= 2) {
        title += path;
    }
    return KitItem{QUuid::createUuid(), Kind::link, title, location};
}

QString KitItem::symbol() const {
    switch (kind) {
    case Kind::link:
        return QStringLiteral("link");
    case Kind::video:
        return QStringLiteral("play.rectangle.fill");
    case Kind::file:
        break;
    }
    const FileName::Parts parts = FileName::split(QFileInfo(location).fileName());
    const QString ext = parts.extension.toLower();
    if (ext == u"key" || ext == u"ppt" || ext == u"pptx" || ext == u"odp") {
        return QStringLiteral("rectangle.on.rectangle.angled");
    }
    if (ext == u"pdf") {
        return QStringLiteral("doc.richtext");
    }
    if (ext == u"png" || ext == u"jpg" || ext == u"jpeg" || ext == u"heic" || ext == u"gif") {
        return QStringLiteral("photo");
    }
    if (ext == u"mp4" || ext == u"mov" || ext == u"m4v") {
        return QStringLiteral("film");
    }
    if (ext == u"xls" || ext == u"xlsx" || ext == u"numbers" || ext == u"csv") {
        return QStringLiteral("tablecells");
    }
    return QStringLiteral("doc");
}

std::optional<QUrl> KitItem::url() const {
    if (kind == Kind::file) {
        return QUrl::fromLocalFile(location);
    }
    QUrl url(location, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

QString KitItem::kindText(Kind kind) {
    switch (kind) {
    case Kind::file:
        return QStringLiteral("file");
    case Kind::link:
        return QStringLiteral("link");
    case Kind::video:
        return QStringLiteral("video");
    }
    return {};
}

std::optional<KitItem::Kind> KitItem::kindFromText(const QString& text) {
    if (text == u"file") {
        return Kind::file;
    }
    if (text == u"link") {
        return Kind::link;
    }
    if (text == u"video") {
        return Kind::video;
    }
    return std::nullopt;
}

QByteArray KitItem::toJson() const {
    return KitJson::dump(KitJson::encode(*this));
}

std::optional<KitItem> KitItem::fromJson(const QByteArray& json) {
    const auto value = KitJson::parse(json);
    if (!value) {
        return std::nullopt;
    }
    return KitJson::decodeItem(*value);
}

} // namespace zelvo
