#include "settings/SetAsideFiles.h"

#include "platform/defaults/UserDefaults.h"
#include "settings/DiagLog.h"
#include "settings/NoticeBatch.h"

namespace zelvo {

namespace {

NoticeBatch& notice() {
    static NoticeBatch shared(&SetAsideFiles::noticeText);
    return shared;
}

} // namespace

void SetAsideFiles::report(const QString& what, const std::filesystem::path& file, const QString& copy,
                           const QString& reason) {
    DiagLog::write(QStringLiteral("Archivo dañado (%1): %2, copia en %3")
                       .arg(reason, QString::fromStdString(file.string()), copy));
    notice().add(QStringLiteral("%1 Copia guardada en: %2").arg(what, copy));
}

void SetAsideFiles::reportSettingsStore() {
    const UserDefaults& store = UserDefaults::standard();
    if (const auto& aside = store.setAside()) {
        report(QStringLiteral("Los ajustes estaban dañados y se empezó con los de siempre."), store.file(),
               QString::fromStdString(aside->copy.string()), QString::fromStdString(aside->reason));
    }
}

void SetAsideFiles::setNoticeShower(std::function<void(const QString& text)> show) {
    notice().setShower(std::move(show));
}

QString SetAsideFiles::noticeText(const QStringList& lines) {
    return lines.join(QLatin1Char('\n'));
}

} // namespace zelvo
