#include "TestSupport.h"
#include "platform/core/Error.h"
#include "settings/Prefs.h"
#include "settings/SettingsProfiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

using namespace zelvo;

namespace {

const QString composed = QStringLiteral("F\u00EDsica");
const QString decomposed = QStringLiteral("Fi\u0301sica");

// A store on a private file, a Prefs on it, and profiles on both.
class SettingsProfilesTest : public ::testing::Test {
protected:
    SettingsProfilesTest() { reopen(); }

    // New objects on what the file holds now, as at the next start.
    SettingsProfiles& reopen() {
        profiles_.reset();
        prefs_.reset();
        if (store_) {
            store_->synchronize();
        }
        store_ = std::make_unique<UserDefaults>(dir_.path() / "defaults.json");
        prefs_ = std::make_unique<Prefs>(*store_);
        profiles_ = std::make_unique<SettingsProfiles>(*store_, *prefs_);
        return *profiles_;
    }

    UserDefaults& d() { return *store_; }
    Prefs& prefs() { return *prefs_; }
    SettingsProfiles& profiles() { return *profiles_; }
    QVariantMap stored() const { return store_->dictionary(QStringLiteral("perfiles")).value_or(QVariantMap()); }
    QVariantMap snapshot(const QString& name) const { return stored().value(name).toMap(); }

private:
    test::TempDir dir_;
    std::unique_ptr<UserDefaults> store_;
    std::unique_ptr<Prefs> prefs_;
    std::unique_ptr<SettingsProfiles> profiles_;
};

// The keys a profile holds, as the profiles menu's users know them.
const QStringList profileKeys{
    "mode",       "cameraID",         "secondCameraID",    "micID",          "displayID",      "bubbleSize",
    "bubbleShape", "ringIndex",       "ringStyle",         "softShadow",     "cornerFraction", "ringWeight",
    "chameleonPalette", "ringCustomHex", "mirror",         "secondBubbleSize", "secondBubbleShape", "secondMirror",
    "countdown",  "systemAudio",      "muteClicks",        "videoQuality",   "fps60",          "zoomLevel",
    "zoomAuto",   "zoomFollow",       "cursorHighlight",   "startPresenter", "presenterStyle", "kit.items",
    "kit.copiar", "showName",         "presenterName",     "presenterRole",  "showPhone",      "phoneSize",
    "scriptText", "prompterOn",       "prompterSpeed",     "prompterFont",
};

TEST_F(SettingsProfilesTest, SaveTakesTheFortyKeysAsStoredAndNothingElse) {
    ASSERT_EQ(SettingsProfiles::keys(), profileKeys);
    for (int i = 0; i < profileKeys.size(); ++i) {
        d().set(profileKeys[i], QVariant::fromValue<qint64>(i));
    }
    d().set(QStringLiteral("kit.items"), QByteArray("[{\"t\":1}]"));
    d().set(QStringLiteral("zoomLevel"), 2.0);
    d().set(QStringLiteral("onboarded"), true);
    d().set(QStringLiteral("recordRegion"), QStringLiteral("{{0, 0}, {0.5, 0.5}}"));
    d().set(QStringLiteral("highResolution"), false);
    d().set(QStringLiteral("ZelvoStudioLibrary"), QStringLiteral("0 0 100 100"));

    profiles().save(QStringLiteral("Curso A"));

    const QVariantMap saved = snapshot(QStringLiteral("Curso A"));
    EXPECT_EQ(saved.size(), 40);
    for (const QString& key : profileKeys) {
        EXPECT_EQ(saved.value(key), d().object(key)) << key.toStdString();
        EXPECT_EQ(saved.value(key).typeId(), d().object(key).typeId()) << key.toStdString();
    }
    EXPECT_EQ(profiles().current.get(), QStringLiteral("Curso A"));
    EXPECT_EQ(d().object(QStringLiteral("perfil.actual")), QStringLiteral("Curso A"));
    EXPECT_EQ(profiles().names.get(), QStringList{QStringLiteral("Curso A")});

    // The values keep their types through the file.
    SettingsProfiles& again = reopen();
    const QVariantMap read = snapshot(QStringLiteral("Curso A"));
    EXPECT_EQ(read.value(QStringLiteral("kit.items")).typeId(), QMetaType::QByteArray);
    EXPECT_EQ(read.value(QStringLiteral("kit.items")).toByteArray(), QByteArray("[{\"t\":1}]"));
    EXPECT_EQ(read.value(QStringLiteral("zoomLevel")).typeId(), QMetaType::Double);
    EXPECT_EQ(read.value(QStringLiteral("ringIndex")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(again.current.get(), QStringLiteral("Curso A"));
}

TEST_F(SettingsProfilesTest, SaveLeavesOutKeysNeverStored) {
    d().set(QStringLiteral("mode"), QStringLiteral("screen"));
    profiles().save(QStringLiteral("Solo pantalla"));
    EXPECT_EQ(snapshot(QStringLiteral("Solo pantalla")).keys(), QStringList{QStringLiteral("mode")});

    // Applying it later leaves a setting the profile lacks as it is now.
    prefs().mirror = false;
    prefs().mode = RecordMode::cam;
    profiles().apply(QStringLiteral("Solo pantalla"));
    EXPECT_EQ(prefs().mode.get(), RecordMode::screen);
    EXPECT_FALSE(prefs().mirror.get());
    EXPECT_EQ(d().object(QStringLiteral("mirror")), false);
}

TEST_F(SettingsProfilesTest, SaveUnderBlankNamesChangesNothing) {
    profiles().save(QStringLiteral("Mañana"));
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral("\n\t \r\n")}) {
        profiles().save(blank);
        EXPECT_EQ(stored().keys(), QStringList{QStringLiteral("Mañana")});
        EXPECT_EQ(profiles().current.get(), QStringLiteral("Mañana"));
        EXPECT_EQ(d().object(QStringLiteral("perfil.actual")), QStringLiteral("Mañana"));
    }
}

TEST_F(SettingsProfilesTest, SaveTrimsTheNameAndApplyUsesItAsGiven) {
    d().set(QStringLiteral("mode"), QStringLiteral("screen"));
    profiles().save(QStringLiteral("  Tarde \n"));
    EXPECT_EQ(stored().keys(), QStringList{QStringLiteral("Tarde")});
    EXPECT_EQ(profiles().current.get(), QStringLiteral("Tarde"));

    profiles().deleteProfile(QStringLiteral("Tarde"));
    profiles().save(QStringLiteral("Tarde"));
    prefs().mode = RecordMode::cam;
    profiles().apply(QStringLiteral("  Tarde \n"));
    EXPECT_EQ(prefs().mode.get(), RecordMode::cam);
}

TEST_F(SettingsProfilesTest, SavingTwiceKeepsOneProfileWithTheSecondSnapshot) {
    prefs().zoomLevel = 2.5;
    profiles().save(QStringLiteral("Curso"));
    prefs().zoomLevel = 3.0;
    profiles().save(QStringLiteral("Curso"));
    EXPECT_EQ(stored().size(), 1);
    EXPECT_EQ(snapshot(QStringLiteral("Curso")).value(QStringLiteral("zoomLevel")), 3.0);
}

TEST_F(SettingsProfilesTest, ASaveThatWouldOutgrowTheFileIsRefusedAndChangesNothing) {
    // Three bytes a character in the file: four profiles of the longest such script fit beside room for
    // the script in use, a fifth does not.
    prefs().scriptText = QString(Prefs::maxScriptLength, QChar(0x20AC));
    for (int i = 1; i <= 4; ++i) {
        profiles().save(QStringLiteral("Curso %1").arg(i));
    }
    const QVariantMap before = stored();
    try {
        profiles().save(QStringLiteral("Curso 5"));
        ADD_FAILURE() << "saved a profile the file has no room for";
    } catch (const Error& error) {
        EXPECT_EQ(error.localizedDescription(), "No hay sitio para este perfil: los guiones largos llenan los ajustes. "
                                                "Elimina algún perfil o acorta el guion.");
    }
    EXPECT_TRUE(stored() == before);
    EXPECT_EQ(profiles().current.get(), QStringLiteral("Curso 4"));
    EXPECT_EQ(d().string(QStringLiteral("perfil.actual")), QStringLiteral("Curso 4"));
    EXPECT_EQ(profiles().names->size(), 4);

    // Saving over a profile replaces its copy, so it fits; so does applying one.
    EXPECT_NO_THROW(profiles().save(QStringLiteral("Curso 2")));
    prefs().scriptText = QString();
    profiles().apply(QStringLiteral("Curso 1"));

    // The file is read back whole at the next start.
    SettingsProfiles& again = reopen();
    EXPECT_FALSE(d().setAside().has_value());
    EXPECT_LE(std::filesystem::file_size(d().file()), UserDefaults::maxFileSize());
    EXPECT_EQ(again.names->size(), 4);
    EXPECT_EQ(prefs().scriptText->size(), Prefs::maxScriptLength);

    // Deleting one makes room again.
    again.deleteProfile(QStringLiteral("Curso 3"));
    EXPECT_NO_THROW(again.save(QStringLiteral("Curso 5")));
}

TEST_F(SettingsProfilesTest, ApplyWritesBackReloadsAndCallsTheComponentsInOrder) {
    prefs().mode = RecordMode::screen;
    prefs().zoomLevel = 3.5;
    d().set(QStringLiteral("kit.items"), QByteArray("[1]"));
    profiles().save(QStringLiteral("Historia"));
    prefs().mode = RecordMode::cam;
    prefs().zoomLevel = 2.0;
    d().set(QStringLiteral("kit.items"), QByteArray("[2]"));
    profiles().save(QStringLiteral("Arte"));

    std::vector<std::string> calls;
    QObject::connect(&prefs(), &ObservableObject::objectWillChange, &prefs(), [&] {
        if (calls.empty() || calls.back() != "prefs") {
            calls.push_back("prefs");
        }
    });
    profiles().current.observe(&profiles(), [&](const std::optional<QString>&) { calls.push_back("current"); });
    profiles().names.observe(&profiles(), [&](const QStringList&) { calls.push_back("names"); });
    profiles().setLiveComponents({
        .reloadClassKit =
            [&] {
                // Prefs has already re-read the store, which holds the profile's material list.
                EXPECT_EQ(prefs().mode.get(), RecordMode::screen);
                EXPECT_EQ(d().object(QStringLiteral("kit.items")).toByteArray(), QByteArray("[1]"));
                calls.push_back("classKit");
            },
        .previewChanged =
            [&] {
                EXPECT_EQ(d().object(QStringLiteral("perfil.actual")), QStringLiteral("Historia"));
                calls.push_back("preview");
            },
        .applyBubble = [&] { calls.push_back("bubble"); },
        .applySecondBubble = [&] { calls.push_back("secondBubble"); },
    });

    profiles().apply(QStringLiteral("Historia"));

    const std::vector<std::string> expected{"prefs", "classKit", "current", "preview", "bubble", "secondBubble"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(prefs().zoomLevel.get(), 3.5);
    EXPECT_EQ(profiles().current.get(), QStringLiteral("Historia"));
}

TEST_F(SettingsProfilesTest, ApplyOfNoUsableProfileChangesNothing) {
    profiles().save(QStringLiteral("Uno"));
    QVariantMap all = stored();
    all.insert(QStringLiteral("Roto"), QStringLiteral("no es un diccionario"));
    d().set(QStringLiteral("perfiles"), all);

    int calls = 0;
    profiles().setLiveComponents({[&] { ++calls; }, [&] { ++calls; }, [&] { ++calls; }, [&] { ++calls; }});
    QObject::connect(&profiles(), &ObservableObject::objectWillChange, &profiles(), [&] { ++calls; });
    QObject::connect(&prefs(), &ObservableObject::objectWillChange, &prefs(), [&] { ++calls; });
    const QVariantMap before = d().dictionaryRepresentation();

    for (const QString& name : {QStringLiteral("Dos"), QStringLiteral("Roto"), QStringLiteral("uno")}) {
        profiles().apply(name);
        EXPECT_EQ(d().dictionaryRepresentation(), before) << name.toStdString();
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(profiles().current.get(), QStringLiteral("Uno"));
}

TEST_F(SettingsProfilesTest, ApplyWritesOnlyListedKeysUnchanged) {
    QVariantMap snap;
    snap.insert(QStringLiteral("onboarded"), true);
    snap.insert(QStringLiteral("recordRegion"), QStringLiteral("{{0, 0}, {0.5, 0.5}}"));
    snap.insert(QStringLiteral("Mode"), QStringLiteral("cam"));
    // Written as found, even when the settings cannot use it.
    snap.insert(QStringLiteral("bubbleSize"), QStringLiteral("gigante"));
    d().set(QStringLiteral("perfiles"), QVariantMap{{QStringLiteral("Manual"), snap}});

    profiles().apply(QStringLiteral("Manual"));

    EXPECT_FALSE(d().contains(QStringLiteral("onboarded")));
    EXPECT_FALSE(d().contains(QStringLiteral("recordRegion")));
    EXPECT_FALSE(d().contains(QStringLiteral("Mode")));
    EXPECT_EQ(d().object(QStringLiteral("bubbleSize")), QStringLiteral("gigante"));
    EXPECT_EQ(prefs().bubbleSize.get(), BubbleSize::m);
    EXPECT_FALSE(prefs().onboarded.get());
}

TEST_F(SettingsProfilesTest, DeleteRewritesTheStoreAndClearsOnlyTheCurrentProfile) {
    // A name that does not exist: "perfiles" is created empty, current stays.
    d().set(QStringLiteral("perfil.actual"), QStringLiteral("Viejo"));
    int namesPublished = 0;
    profiles().names.observe(&profiles(), [&](const QStringList&) { ++namesPublished; });
    profiles().deleteProfile(QStringLiteral("Nadie"));
    EXPECT_TRUE(d().contains(QStringLiteral("perfiles")));
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(namesPublished, 1);

    profiles().save(QStringLiteral("Uno"));
    profiles().save(QStringLiteral("Dos"));
    profiles().deleteProfile(QStringLiteral("Uno"));
    EXPECT_EQ(profiles().names.get(), QStringList{QStringLiteral("Dos")});
    EXPECT_EQ(profiles().current.get(), QStringLiteral("Dos"));
    EXPECT_EQ(d().object(QStringLiteral("perfil.actual")), QStringLiteral("Dos"));

    profiles().deleteProfile(QStringLiteral("Dos"));
    EXPECT_TRUE(profiles().names->isEmpty());
    EXPECT_FALSE(profiles().current.get().has_value());
    EXPECT_FALSE(d().contains(QStringLiteral("perfil.actual")));
}

TEST_F(SettingsProfilesTest, StartUpTakesTheCurrentNameOnlyWhenItIsStored) {
    profiles().save(QStringLiteral("Uno"));
    EXPECT_EQ(reopen().current.get(), QStringLiteral("Uno"));

    d().set(QStringLiteral("perfil.actual"), QStringLiteral("Borrado"));
    EXPECT_FALSE(reopen().current.get().has_value());
    EXPECT_EQ(d().object(QStringLiteral("perfil.actual")), QStringLiteral("Borrado"));

    // Anything but a dictionary under "perfiles" reads as no profiles.
    d().set(QStringLiteral("perfiles"), QStringLiteral("basura"));
    EXPECT_TRUE(reopen().names->isEmpty());
    profiles().save(QStringLiteral("Nuevo"));
    EXPECT_EQ(stored().keys(), QStringList{QStringLiteral("Nuevo")});
}

TEST_F(SettingsProfilesTest, NamesSortForSpanishReadersIgnoringCase) {
    struct Case {
        QStringList saved;
        QStringList listed;
    };
    const std::vector<Case> cases{
        {{"beta", "Alfa", "alfa 2"}, {"Alfa", "alfa 2", "beta"}},
        {{"oso", "\u00F1and\u00FA", "nube"}, {"nube", "\u00F1and\u00FA", "oso"}},
        {{"Zoolog\u00EDa", "\u00C1lgebra", "biolog\u00EDa"}, {"\u00C1lgebra", "biolog\u00EDa", "Zoolog\u00EDa"}},
    };
    for (const Case& c : cases) {
        d().remove(QStringLiteral("perfiles"));
        for (const QString& name : c.saved) {
            profiles().save(name);
        }
        EXPECT_EQ(profiles().names.get(), c.listed) << c.saved.join(u',').toStdString();
        EXPECT_EQ(reopen().names.get(), c.listed);
    }
}

TEST_F(SettingsProfilesTest, ComposedAndDecomposedAccentsNameTheSameProfile) {
    prefs().mode = RecordMode::screen;
    profiles().save(composed);
    prefs().mode = RecordMode::cam;
    profiles().save(decomposed);
    EXPECT_EQ(stored().size(), 1);
    EXPECT_EQ(snapshot(decomposed).value(QStringLiteral("mode")), QStringLiteral("cam"));

    prefs().mode = RecordMode::screenCam;
    profiles().apply(composed);
    EXPECT_EQ(prefs().mode.get(), RecordMode::cam);
    EXPECT_EQ(reopen().current.get(), composed);

    profiles().deleteProfile(composed);
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_FALSE(profiles().current.get().has_value());
}

} // namespace
