#include "platform/desktop/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QList>
#include <QMimeData>
#include <QUrl>

namespace zelvo {

void Pasteboard::setText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

void Pasteboard::setFiles(const std::vector<std::filesystem::path>& paths) {
    QList<QUrl> urls;
    QByteArray gnomeList = "copy";
    for (const auto& path : paths) {
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path.string()));
        urls.append(url);
        gnomeList += '\n' + url.toEncoded();
    }
    auto* data = new QMimeData;
    data->setUrls(urls);
    // GNOME's file manager pastes files only from its own list type.
    data->setData(QStringLiteral("x-special/gnome-copied-files"), gnomeList);
    QGuiApplication::clipboard()->setMimeData(data);
}

} // namespace zelvo
