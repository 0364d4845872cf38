#include "settings/SettingsProfiles.h"

#include "platform/core/Error.h"
#include "settings/Prefs.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace zelvo {

namespace {

const QString currentKey = QStringLiteral("perfil.actual");
const QString scriptKey = QStringLiteral("scriptText");

bool sameName(const QString& a, const QString& b) {
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// The stored key that names the same profile as name, if any.
std::optional<QString> findName(const QVariantMap& profiles, const QString& name) {
    if (profiles.contains(name)) {
        return name;
    }
    for (auto it = profiles.keyBegin(); it != profiles.keyEnd(); ++it) {
        if (sameName(*it, name)) {
            return *it;
        }
    }
    return std::nullopt;
}

QStringList sortedNames(const QVariantMap& profiles) {
    QStringList names = profiles.keys();
    QCollator collator{QLocale(QLocale::Spanish)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(names.begin(), names.end(),
                     [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return names;
}

void call(const std::function<void()>& component) {
    if (component) {
        component();
    }
}

} // namespace

SettingsProfiles& SettingsProfiles::shared() {
    static SettingsProfiles* const instance = new SettingsProfiles(UserDefaults::standard(), Prefs::shared());
    return *instance;
}

SettingsProfiles::SettingsProfiles(UserDefaults& defaults, Prefs& prefs) : d(defaults), prefs_(prefs) {
    names.setSilently(sortedNames(profiles()));
    // A stale "perfil.actual" stays stored; it just names no current profile.
    if (const std::optional<QString> stored = d.string(currentKey)) {
        const bool listed = std::any_of(names->begin(), names->end(),
                                        [&stored](const QString& name) { return sameName(name, *stored); });
        if (listed) {
            current.setSilently(*stored);
        }
    }
}

void SettingsProfiles::setLiveComponents(LiveComponents components) { live_ = std::move(components); }

const QStringList& SettingsProfiles::keys() {
    static const QStringList list{
        QStringLiteral("mode"),           QStringLiteral("cameraID"),          QStringLiteral("secondCameraID"),
        QStringLiteral("micID"),          QStringLiteral("displayID"),         QStringLiteral("bubbleSize"),
        QStringLiteral("bubbleShape"),    QStringLiteral("ringIndex"),         QStringLiteral("ringStyle"),
        QStringLiteral("softShadow"),     QStringLiteral("cornerFraction"),    QStringLiteral("ringWeight"),
        QStringLiteral("chameleonPalette"), QStringLiteral("ringCustomHex"),   QStringLiteral("mirror"),
        QStringLiteral("secondBubbleSize"), QStringLiteral("secondBubbleShape"), QStringLiteral("secondMirror"),
        QStringLiteral("countdown"),      QStringLiteral("systemAudio"),       QStringLiteral("muteClicks"),
        QStringLiteral("videoQuality"),   QStringLiteral("fps60"),             QStringLiteral("zoomLevel"),
        QStringLiteral("zoomAuto"),       QStringLiteral("zoomFollow"),        QStringLiteral("cursorHighlight"),
        QStringLiteral("startPresenter"), QStringLiteral("presenterStyle"),    QStringLiteral("kit.items"),
        QStringLiteral("kit.copiar"),     QStringLiteral("showName"),          QStringLiteral("presenterName"),
        QStringLiteral("presenterRole"),  QStringLiteral("showPhone"),         QStringLiteral("phoneSize"),
        QStringLiteral("scriptText"),     QStringLiteral("prompterOn"),        QStringLiteral("prompterSpeed"),
        QStringLiteral("prompterFont"),
    };
    return list;
}

QVariantMap SettingsProfiles::profiles() const { return d.dictionary(storeKey).value_or(QVariantMap()); }

void SettingsProfiles::refresh() { names = sortedNames(profiles()); }

void SettingsProfiles::save(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        return;
    }
    QVariantMap snapshot;
    for (const QString& key : keys()) {
        const QVariant value = d.object(key);
        if (value.isValid()) {
            snapshot.insert(key, value);
        }
    }
    QVariantMap all = profiles();
    // The same name in another Unicode form is the same profile: replace it, not keep both.
    if (const std::optional<QString> existing = findName(all, trimmed)) {
        all.remove(*existing);
    }
    all.insert(trimmed, snapshot);
    const std::size_t needed =
        d.fileSizeWith({{storeKey, all}, {scriptKey, QVariant()}}) + Prefs::maxScriptFileSize;
    if (needed > UserDefaults::maxFileSize()) {
        throw Error("zelvo.perfiles", 1,
                    "No hay sitio para este perfil: los guiones largos llenan los ajustes. "
                    "Elimina algún perfil o acorta el guion.");
    }
    d.set(storeKey, all);

    current = trimmed;
    d.set(currentKey, trimmed);
    refresh();
}

void SettingsProfiles::apply(const QString& name) {
    const QVariantMap all = profiles();
    const std::optional<QString> found = findName(all, name);
    if (!found) {
        return;
    }
    const QVariant entry = all.value(*found);
    if (entry.typeId() != QMetaType::QVariantMap) {
        return;
    }
    const QVariantMap snapshot = entry.toMap();
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        if (keys().contains(it.key())) {
            d.set(it.key(), it.value());
        }
    }

    prefs_.reload();
    call(live_.reloadClassKit);
    current = name;
    d.set(currentKey, name);
    call(live_.previewChanged);
    call(live_.applyBubble);
    call(live_.applySecondBubble);
}

void SettingsProfiles::deleteProfile(const QString& name) {
    QVariantMap all = profiles();
    if (const std::optional<QString> existing = findName(all, name)) {
        all.remove(*existing);
    }
    d.set(storeKey, all);

    if (current.get() && sameName(*current.get(), name)) {
        current = std::nullopt;
        d.remove(currentKey);
    }
    refresh();
}

} // namespace zelvo
