#include "classkit/ClassKit.h"

#include "classkit/FileName.h"
#include "classkit/KitJson.h"
#include "platform/core/FilePool.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/Workspace.h"
#include "settings/SetAsideFiles.h"
#include "theme/ThemedMenu.h"

#include <QFileDialog>

#include <algorithm>
#include <system_error>

namespace zelvo {

namespace {

using namespace std::chrono_literals;

// How long a click on a material waits to learn that its file is there.
constexpr auto kLookUpLimit = 2s;

RecorderServices* registeredRecorder = nullptr;

std::function<bool(const QUrl&)>& opener() {
    static std::function<bool(const QUrl&)> open = [](const QUrl& url) { return Workspace::open(url); };
    return open;
}

bool storedCopyFiles() {
    const QVariant value = UserDefaults::standard().object(QString::fromLatin1(ClassKit::copyKey));
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    return true;
}

} // namespace

ClassKit& ClassKit::shared() {
    static ClassKit* kit = new ClassKit();
    return *kit;
}

ClassKit::ClassKit() {
    copyFiles.setSilently(storedCopyFiles());
    items.observe(this, [this](const std::vector<KitItem>&) { save(); });
    copyFiles.observe(this, [](bool value) { UserDefaults::standard().set(QString::fromLatin1(copyKey), value); });
    reload();
}

void ClassKit::setRecorder(RecorderServices* recorder) {
    registeredRecorder = recorder;
}

void ClassKit::setOpener(std::function<bool(const QUrl&)> open) {
    opener() = std::move(open);
}

void ClassKit::save() {
    KitJson::Json list = KitJson::Json::array();
    for (const KitItem& item : items.get()) {
        list.push_back(KitJson::encode(item));
    }
    UserDefaults::standard().set(QString::fromLatin1(itemsKey), KitJson::dump(list));
}

std::vector<KitItem> ClassKit::decodeStoredItems(const QByteArray& data, bool* complete) {
    *complete = true;
    std::vector<KitItem> decoded;
    const auto value = KitJson::parse(data);
    if (!value || !value->is_array()) {
        *complete = false;
        return decoded;
    }
    // One damaged entry costs only itself.
    for (const auto& entry : *value) {
        if (auto item = KitJson::decodeItem(entry)) {
            decoded.push_back(std::move(*item));
        } else {
            *complete = false;
        }
    }
    return decoded;
}

void ClassKit::reload() {
    UserDefaults& defaults = UserDefaults::standard();
    const QString key = QString::fromLatin1(itemsKey);
    std::vector<KitItem> stored;
    bool complete = true;
    if (defaults.contains(key)) {
        const auto data = defaults.data(key);
        complete = false;
        if (data) {
            stored = decodeStoredItems(*data, &complete);
        }
        if (!complete) {
            // Kept aside before the next save writes only what could be read.
            defaults.set(QString::fromLatin1(unreadableItemsKey), defaults.object(key));
            const QString copy = QStringLiteral("%1, clave «%2»")
                                     .arg(QString::fromStdString(defaults.file().string()),
                                          QString::fromLatin1(unreadableItemsKey));
            SetAsideFiles::report(QStringLiteral("La lista del kit de clase estaba dañada."), defaults.file(), copy,
                                  stored.empty() ? QStringLiteral("ilegible") : QStringLiteral("legible solo en parte"));
        }
    }
    if (stored != items.get()) {
        items = std::move(stored);
    }
    if (!complete) {
        // The readable part replaces the damaged list, so the damage is reported only once.
        save();
    }
    copyFiles = storedCopyFiles();
}

void ClassKit::addFiles() {
    QFileDialog panel(nullptr, QStringLiteral("Agregar material a la clase"));
    panel.setFileMode(QFileDialog::ExistingFiles);
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("Agregar"));
    ThemedDialog::apply(panel);
    panel.show();
    panel.raise();
    panel.activateWindow();
    if (panel.exec() != QDialog::Accepted) {
        return;
    }
    std::vector<std::filesystem::path> chosen;
    for (const QString& file : panel.selectedFiles()) {
        chosen.push_back(FileName::toPath(file));
    }
    add(chosen);
}

void ClassKit::add(const std::vector<std::filesystem::path>& files) {
    std::vector<QString> known;
    known.reserve(items->size());
    for (const KitItem& item : items.get()) {
        known.push_back(item.location);
    }
    for (const auto& file : files) {
        const QString path = FileName::toText(file);
        if (std::find(known.begin(), known.end(), path) != known.end()) {
            continue;
        }
        const QString title = FileName::withoutExtension(FileName::toText(file.filename()));
        auto list = items.get();
        list.push_back(KitItem{QUuid::createUuid(), KitItem::Kind::file, title, path});
        items = std::move(list);
    }
}

bool ClassKit::add(const QString& web) {
    auto item = KitItem::web(web);
    if (!item) {
        return false;
    }
    auto list = items.get();
    list.push_back(std::move(*item));
    items = std::move(list);
    return true;
}

void ClassKit::remove(const KitItem& item) {
    auto list = items.get();
    std::erase_if(list, [&](const KitItem& other) { return other.id == item.id; });
    items = std::move(list);
}

void ClassKit::open(const KitItem& item) {
    QUrl url;
    if (item.kind == KitItem::Kind::file) {
        // Asked on the file pool: a material on a mount that does not answer counts as missing.
        const auto found = FilePool::await(
            [path = FileName::toPath(item.location)] {
                std::error_code error;
                return std::filesystem::exists(path, error);
            },
            kLookUpLimit);
        if (!found || !*found) {
            if (registeredRecorder != nullptr) {
                registeredRecorder->flashMessage(QStringLiteral("No se encuentra «") + item.title +
                                                 QStringLiteral("»"));
            }
            return;
        }
        url = QUrl::fromLocalFile(item.location);
    } else {
        const auto parsed = item.url();
        // Only web addresses are handed on: a stored "javascript:" or "file:" text opens nothing.
        if (!parsed || !isWebScheme(*parsed)) {
            return;
        }
        url = *parsed;
    }
    opener()(url);
    if (registeredRecorder != nullptr) {
        registeredRecorder->addChapter(item.title, item.location);
    }
}

} // namespace zelvo
