#pragma once

#include "platform/core/Published.h"
#include "platform/defaults/UserDefaults.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace zelvo {

class Prefs;

// Named snapshots of the recording set-up, kept under "perfiles" in the user defaults, with the name of
// the one last saved or applied under "perfil.actual". Lives on the GUI thread.
//
// Names are compared as canonically equivalent Unicode text (composed or decomposed accents are the same
// name); letter case counts. `names` is sorted for Spanish readers, ignoring case.
class SettingsProfiles : public ObservableObject {
    Q_OBJECT
public:
    // The components that re-read the settings after a profile is applied. They live in modules above
    // this one, so the application registers them at start-up; an empty function is skipped.
    struct LiveComponents {
        std::function<void()> reloadClassKit;    // ClassKit::shared().reload()
        std::function<void()> previewChanged;    // RecorderController::shared().previewChanged()
        std::function<void()> applyBubble;       // BubbleController::shared().applyPrefs()
        std::function<void()> applySecondBubble; // SecondBubbleController::shared().applyPrefs()
    };

    // The program's one instance, on UserDefaults::standard() and Prefs::shared(); made on first use.
    static SettingsProfiles& shared();

    // Tests make their own on a store and settings object of theirs.
    SettingsProfiles(UserDefaults& defaults, Prefs& prefs);
    SettingsProfiles(const SettingsProfiles&) = delete;
    SettingsProfiles& operator=(const SettingsProfiles&) = delete;

    void setLiveComponents(LiveComponents components);

    // Stores the current set-up under the trimmed name (replacing a profile of that name) and makes it
    // current. A name of only white space changes nothing. Throws Error, changing nothing, when the
    // settings file would leave no room for the script in use to grow to its longest: long scripts in
    // many profiles would otherwise take it past the size it is read back at.
    void save(const QString& name);
    // Writes the named profile's values back into the user defaults, has every live component re-read
    // them and makes the profile current. A name without a profile changes nothing.
    void apply(const QString& name);
    // Removes the named profile; clears `current` when it was the current one.
    void deleteProfile(const QString& name);

    // The 40 user-defaults keys a profile holds, in their fixed order.
    static const QStringList& keys();

    Published<QStringList> names{QStringList(), this};
    Published<std::optional<QString>> current{std::nullopt, this};

private:
    QVariantMap profiles() const;
    void refresh();

    UserDefaults& d;
    Prefs& prefs_;
    const QString storeKey = QStringLiteral("perfiles");
    LiveComponents live_;
};

} // namespace zelvo
