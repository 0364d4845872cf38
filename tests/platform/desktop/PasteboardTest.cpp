#include "platform/desktop/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace zelvo {

TEST(PasteboardTest, FilesReplaceTheContentAsUriList) {
    Pasteboard::setText(QStringLiteral("antes"));
    Pasteboard::setFiles({"/tmp/Clase 3 · repaso.mp4"});

    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->hasUrls());
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls().front().toLocalFile(), QStringLiteral("/tmp/Clase 3 · repaso.mp4"));
    EXPECT_EQ(data->data("text/uri-list").trimmed(), QByteArray("file:///tmp/Clase%203%20%C2%B7%20repaso.mp4"));
    EXPECT_EQ(data->data("x-special/gnome-copied-files"),
              QByteArray("copy\nfile:///tmp/Clase%203%20%C2%B7%20repaso.mp4"));
    EXPECT_FALSE(data->hasFormat("text/plain"));
}

TEST(PasteboardTest, TextReplacesFiles) {
    Pasteboard::setFiles({"/tmp/a.mp4"});
    Pasteboard::setText(QStringLiteral("00:00 Inicio\n01:05 Repaso"));

    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->hasUrls());
    EXPECT_EQ(data->text(), QStringLiteral("00:00 Inicio\n01:05 Repaso"));
}

} // namespace zelvo
