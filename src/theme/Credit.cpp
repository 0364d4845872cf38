#include "theme/Credit.h"

namespace zelvo::Credit {

namespace {

constexpr auto kMaker = "el equipo de Zelvo Studio";
constexpr auto kSite = "zelvo.studio";

} // namespace

const QString& text() {
    static const QString value = QStringLiteral("Elaborado por ") + QString::fromUtf8(kMaker);
    return value;
}

const QString& site() {
    static const QString value = QString::fromUtf8(kSite);
    return value;
}

const QUrl& url() {
    static const QUrl value(QStringLiteral("https://") + site());
    return value;
}

} // namespace zelvo::Credit
