#include "TestSupport.h"
#include "settings/Prefs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

using namespace zelvo;
namespace fs = std::filesystem;

namespace {

// A settings file written by the test, its store, and a Prefs read from it.
class PrefsFile : public ::testing::Test {
protected:
    Prefs& open(const std::string& json) {
        prefs_.reset();
        store_.reset();
        {
            std::ofstream out(file(), std::ios::binary | std::ios::trunc);
            out << json;
        }
        return reopen();
    }

    // A new store and Prefs on what the file holds now.
    Prefs& reopen() {
        prefs_.reset();
        if (store_) {
            store_->synchronize();
        }
        store_ = std::make_unique<UserDefaults>(file());
        prefs_ = std::make_unique<Prefs>(*store_);
        return *prefs_;
    }

    fs::path file() const { return dir_.path() / "defaults.json"; }
    UserDefaults& store() { return *store_; }

    // Counts objectWillChange of prefs.
    std::shared_ptr<int> countChanges(Prefs& prefs) {
        auto count = std::make_shared<int>(0);
        QObject::connect(&prefs, &ObservableObject::objectWillChange, &prefs, [count] { ++*count; });
        return count;
    }

private:
    test::TempDir dir_;
    std::unique_ptr<UserDefaults> store_;
    std::unique_ptr<Prefs> prefs_;
};

TEST_F(PrefsFile, EmptyStoreGivesTheDefaultsAndWritesNothing) {
    Prefs& p = open("{}");
    EXPECT_EQ(p.mode.get(), RecordMode::screenCam);
    EXPECT_TRUE(p.cameraID->isEmpty());
    EXPECT_TRUE(p.micID->isEmpty());
    EXPECT_EQ(p.displayID.get(), 0);
    EXPECT_EQ(p.bubbleSize.get(), BubbleSize::m);
    EXPECT_EQ(p.bubbleShape.get(), BubbleShape::circle);
    EXPECT_EQ(p.ringIndex.get(), 0);
    EXPECT_EQ(p.ringStyle.get(), RingStyle::chameleon);
    EXPECT_EQ(p.cornerFraction.get(), 0.2);
    EXPECT_EQ(p.ringWeight.get(), RingWeight::medium);
    EXPECT_TRUE(p.softShadow.get());
    EXPECT_EQ(p.chameleonPalette.get(), ChameleonPalette::lime);
    EXPECT_TRUE(p.ringCustomHex->isEmpty());
    EXPECT_TRUE(p.mirror.get());
    EXPECT_TRUE(p.countdown.get());
    EXPECT_FALSE(p.systemAudio.get());
    EXPECT_EQ(p.videoQuality.get(), VideoQuality::retina);
    EXPECT_FALSE(p.fps60.get());
    EXPECT_EQ(p.zoomLevel.get(), 2.0);
    EXPECT_FALSE(p.zoomAuto.get());
    EXPECT_TRUE(p.zoomFollow.get());
    EXPECT_TRUE(p.muteClicks.get());
    EXPECT_FALSE(p.onboarded.get());
    EXPECT_FALSE(p.startPresenter.get());
    EXPECT_FALSE(p.showName.get());
    EXPECT_FALSE(p.showPhone.get());
    EXPECT_TRUE(p.scriptText->isEmpty());
    EXPECT_TRUE(p.prompterOn.get());
    EXPECT_EQ(p.prompterSpeed.get(), 32.0);
    EXPECT_EQ(p.prompterFont.get(), 28.0);
    EXPECT_EQ(p.phoneSize.get(), BubbleSize::m);
    EXPECT_TRUE(p.presenterName->isEmpty());
    EXPECT_TRUE(p.presenterRole->isEmpty());
    EXPECT_EQ(p.presenterStyle.get(), PresenterStyle::framed);
    EXPECT_EQ(p.secondCameraID.get(), "none");
    EXPECT_EQ(p.secondBubbleSize.get(), BubbleSize::m);
    EXPECT_EQ(p.secondBubbleShape.get(), BubbleShape::rounded);
    EXPECT_FALSE(p.secondMirror.get());
    EXPECT_TRUE(p.cursorHighlight.get());
    EXPECT_FALSE(p.recordRegion->has_value());

    EXPECT_TRUE(store().dictionaryRepresentation().isEmpty());
    fs::remove(file());
    store().synchronize();
    EXPECT_FALSE(fs::exists(file())) << "reading the settings wrote the file";
}

TEST_F(PrefsFile, TypedValuesAreReadAndSurviveTheFile) {
    Prefs& p = open(R"({
        "mode": "cam", "cameraID": "cam-1", "micID": "mic-1", "displayID": 69734208,
        "bubbleSize": "l", "bubbleShape": "vertical", "ringIndex": 4, "ringStyle": "aurora",
        "cornerFraction": 0.35, "ringWeight": "thick", "softShadow": false, "chameleonPalette": "rainbow",
        "ringCustomHex": "#FF0000", "mirror": false, "countdown": false, "systemAudio": true,
        "videoQuality": "fullHD", "fps60": true, "zoomLevel": 3.5, "zoomAuto": true, "zoomFollow": false,
        "muteClicks": false, "onboarded": true, "startPresenter": true, "showName": true, "showPhone": true,
        "scriptText": "Hola, clase.\nLínea dos", "prompterOn": false, "prompterSpeed": 80.0,
        "prompterFont": 40.0, "phoneSize": "s", "presenterName": "Ana", "presenterRole": "Profesora",
        "presenterStyle": "sideLeft", "secondCameraID": "cam-2", "secondBubbleSize": "l",
        "secondBubbleShape": "circle", "secondMirror": true, "cursorHighlight": false,
        "recordRegion": "{{0.1, 0.2}, {0.5, 0.4}}"
    })");
    const auto check = [](const Prefs& q) {
        EXPECT_EQ(q.mode.get(), RecordMode::cam);
        EXPECT_EQ(q.cameraID.get(), "cam-1");
        EXPECT_EQ(q.micID.get(), "mic-1");
        EXPECT_EQ(q.displayID.get(), 69734208);
        EXPECT_EQ(q.bubbleSize.get(), BubbleSize::l);
        EXPECT_EQ(q.bubbleShape.get(), BubbleShape::vertical);
        EXPECT_EQ(q.ringIndex.get(), 4);
        EXPECT_EQ(q.ringStyle.get(), RingStyle::aurora);
        EXPECT_EQ(q.cornerFraction.get(), 0.35);
        EXPECT_EQ(q.ringWeight.get(), RingWeight::thick);
        EXPECT_FALSE(q.softShadow.get());
        EXPECT_EQ(q.chameleonPalette.get(), ChameleonPalette::rainbow);
        EXPECT_EQ(q.ringCustomHex.get(), "#FF0000");
        EXPECT_FALSE(q.mirror.get());
        EXPECT_FALSE(q.countdown.get());
        EXPECT_TRUE(q.systemAudio.get());
        EXPECT_EQ(q.videoQuality.get(), VideoQuality::fullHD);
        EXPECT_TRUE(q.fps60.get());
        EXPECT_EQ(q.zoomLevel.get(), 3.5);
        EXPECT_TRUE(q.zoomAuto.get());
        EXPECT_FALSE(q.zoomFollow.get());
        EXPECT_FALSE(q.muteClicks.get());
        EXPECT_TRUE(q.onboarded.get());
        EXPECT_TRUE(q.startPresenter.get());
        EXPECT_TRUE(q.showName.get());
        EXPECT_TRUE(q.showPhone.get());
        EXPECT_EQ(q.scriptText.get(), QString::fromUtf8("Hola, clase.\nLínea dos"));
        EXPECT_FALSE(q.prompterOn.get());
        EXPECT_EQ(q.prompterSpeed.get(), 80.0);
        EXPECT_EQ(q.prompterFont.get(), 40.0);
        EXPECT_EQ(q.phoneSize.get(), BubbleSize::s);
        EXPECT_EQ(q.presenterName.get(), "Ana");
        EXPECT_EQ(q.presenterRole.get(), "Profesora");
        EXPECT_EQ(q.presenterStyle.get(), PresenterStyle::sideLeft);
        EXPECT_EQ(q.secondCameraID.get(), "cam-2");
        EXPECT_EQ(q.secondBubbleSize.get(), BubbleSize::l);
        EXPECT_EQ(q.secondBubbleShape.get(), BubbleShape::circle);
        EXPECT_TRUE(q.secondMirror.get());
        EXPECT_FALSE(q.cursorHighlight.get());
        EXPECT_EQ(q.recordRegion.get(), Rect(0.1, 0.2, 0.5, 0.4));
    };
    check(p);

    // Every setting assigned its own value writes it back in its storage form; a new reading agrees.
    Prefs& q = reopen();
    for (const QString& key : store().dictionaryRepresentation().keys()) {
        store().remove(key);
    }
    q.mode = q.mode.get();
    q.cameraID = q.cameraID.get();
    q.micID = q.micID.get();
    q.displayID = q.displayID.get();
    q.bubbleSize = q.bubbleSize.get();
    q.bubbleShape = q.bubbleShape.get();
    q.ringIndex = q.ringIndex.get();
    q.ringStyle = q.ringStyle.get();
    q.cornerFraction = q.cornerFraction.get();
    q.ringWeight = q.ringWeight.get();
    q.softShadow = q.softShadow.get();
    q.chameleonPalette = q.chameleonPalette.get();
    q.ringCustomHex = q.ringCustomHex.get();
    q.mirror = q.mirror.get();
    q.countdown = q.countdown.get();
    q.systemAudio = q.systemAudio.get();
    q.videoQuality = q.videoQuality.get();
    q.fps60 = q.fps60.get();
    q.zoomLevel = q.zoomLevel.get();
    q.zoomAuto = q.zoomAuto.get();
    q.zoomFollow = q.zoomFollow.get();
    q.muteClicks = q.muteClicks.get();
    q.onboarded = q.onboarded.get();
    q.startPresenter = q.startPresenter.get();
    q.showName = q.showName.get();
    q.showPhone = q.showPhone.get();
    q.scriptText = q.scriptText.get();
    q.prompterOn = q.prompterOn.get();
    q.prompterSpeed = q.prompterSpeed.get();
    q.prompterFont = q.prompterFont.get();
    q.phoneSize = q.phoneSize.get();
    q.presenterName = q.presenterName.get();
    q.presenterRole = q.presenterRole.get();
    q.presenterStyle = q.presenterStyle.get();
    q.secondCameraID = q.secondCameraID.get();
    q.secondBubbleSize = q.secondBubbleSize.get();
    q.secondBubbleShape = q.secondBubbleShape.get();
    q.secondMirror = q.secondMirror.get();
    q.cursorHighlight = q.cursorHighlight.get();
    q.recordRegion = q.recordRegion.get();
    EXPECT_EQ(store().dictionaryRepresentation().size(), 40);
    EXPECT_EQ(store().object("displayID").typeId(), QMetaType::LongLong);
    EXPECT_EQ(store().object("zoomLevel").typeId(), QMetaType::Double);
    EXPECT_EQ(store().object("mirror").typeId(), QMetaType::Bool);
    EXPECT_EQ(store().object("recordRegion").toString(), "{{0.1, 0.2}, {0.5, 0.4}}");
    check(reopen());
}

struct ReadCase {
    const char* json;
    std::function<bool(const Prefs&)> expected;
};

TEST_F(PrefsFile, EachKindFallsBackByItsOwnRule) {
    const std::vector<ReadCase> cases{
        // enum: exact case-sensitive text, anything else the default
        {R"({"mode": "ScreenCam"})", [](const Prefs& p) { return p.mode.get() == RecordMode::screenCam; }},
        {R"({"mode": "pantalla"})", [](const Prefs& p) { return p.mode.get() == RecordMode::screenCam; }},
        {R"({"mode": 1})", [](const Prefs& p) { return p.mode.get() == RecordMode::screenCam; }},
        {R"({"mode": "screen"})", [](const Prefs& p) { return p.mode.get() == RecordMode::screen; }},
        {R"({"ringWeight": "gordo"})", [](const Prefs& p) { return p.ringWeight.get() == RingWeight::medium; }},
        {R"({"presenterStyle": "side"})",
         [](const Prefs& p) { return p.presenterStyle.get() == PresenterStyle::framed; }},
        {R"({"secondBubbleShape": "Circle"})",
         [](const Prefs& p) { return p.secondBubbleShape.get() == BubbleShape::rounded; }},
        {R"({"bubbleSize": "xl", "phoneSize": "L", "secondBubbleSize": 3})",
         [](const Prefs& p) {
             return p.bubbleSize.get() == BubbleSize::m && p.phoneSize.get() == BubbleSize::m &&
                    p.secondBubbleSize.get() == BubbleSize::m;
         }},
        // strict boolean: only a stored boolean counts
        {R"({"softShadow": "no", "systemAudio": "yes", "mirror": 0, "fps60": 1})",
         [](const Prefs& p) { return p.softShadow && !p.systemAudio && p.mirror && !p.fps60; }},
        // lenient boolean: the store's conversions
        {R"({"showName": 2, "startPresenter": "YES", "showPhone": 0, "onboarded": "1"})",
         [](const Prefs& p) { return p.showName && p.startPresenter && !p.showPhone && p.onboarded; }},
        {R"({"showName": "no", "onboarded": [true]})", [](const Prefs& p) { return !p.showName && !p.onboarded; }},
        // double: a stored number only
        {R"({"cornerFraction": "0.5", "zoomLevel": true})",
         [](const Prefs& p) { return p.cornerFraction == 0.2 && p.zoomLevel == 2.0; }},
        {R"({"cornerFraction": 1, "prompterSpeed": 100})",
         [](const Prefs& p) { return p.cornerFraction == 1.0 && p.prompterSpeed == 100.0; }},
        // integer: the store's conversions
        {R"({"displayID": "3", "ringIndex": 2.9})", [](const Prefs& p) { return p.displayID == 3 && p.ringIndex == 2; }},
        {R"({"displayID": "pantalla", "ringIndex": true})",
         [](const Prefs& p) { return p.displayID == 0 && p.ringIndex == 1; }},
        // text: a number reads as its decimal text, other types the default
        {R"({"cameraID": 42, "micID": true, "presenterName": 2.5, "scriptText": {"a": 1}})",
         [](const Prefs& p) {
             return p.cameraID.get() == "42" && p.micID->isEmpty() && p.presenterName.get() == "2.5" &&
                    p.scriptText->isEmpty();
         }},
        {R"({})", [](const Prefs& p) { return p.secondCameraID.get() == "none"; }},
        {R"({"secondCameraID": ""})", [](const Prefs& p) { return p.secondCameraID->isEmpty(); }},
        {R"({"secondCameraID": false})", [](const Prefs& p) { return p.secondCameraID.get() == "none"; }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.json);
        const Prefs& p = open(c.json);
        EXPECT_TRUE(c.expected(p));
    }
}

// A hand-edited file can hold any number; every reader of these settings meets one within the range their
// controls keep, whether the value is read at the start or brought in by reload.
TEST_F(PrefsFile, NumbersOutOfTheirRangeAreReadAsTheNearestBound) {
    struct Case {
        const char* key;
        const char* stored;
        double expected;
    };
    const Case cases[] = {
        {"prompterFont", "1e5", 56},     {"prompterFont", "56.01", 56}, {"prompterFont", "56", 56},
        {"prompterFont", "15.99", 16},   {"prompterFont", "0", 16},     {"prompterFont", "-40", 16},
        {"prompterFont", "100", 56},     {"prompterFont", "1e300", 56}, {"prompterFont", "-1e300", 16},
        {"prompterFont", "40", 40},      {"prompterSpeed", "0", 8},     {"prompterSpeed", "1e9", 140},
        {"prompterSpeed", "32.5", 32.5}, {"zoomLevel", "1", 1.5},       {"zoomLevel", "100", 4.0},
        {"zoomLevel", "-2", 1.5},        {"zoomLevel", "3.5", 3.5},
    };
    const auto read = [](const Prefs& p, const QString& key) {
        return key == "prompterFont" ? p.prompterFont.get()
                                     : (key == "prompterSpeed" ? p.prompterSpeed.get() : p.zoomLevel.get());
    };
    for (const Case& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        const std::string json = std::string("{\"") + c.key + "\": " + c.stored + "}";
        SCOPED_TRACE(json);
        EXPECT_EQ(read(open(json), key), c.expected) << "at the start";

        // The same number written into the store of a running program, as applying a profile does.
        const QVariant stored = UserDefaults(file()).object(key);
        Prefs& p = open("{}");
        store().set(key, stored);
        p.reload();
        EXPECT_EQ(read(p, key), c.expected) << "by reload";
    }
}

TEST_F(PrefsFile, ValuesReadAsDefaultsStayInTheStoreUntilAssigned) {
    Prefs& p = open(R"({"mode": "ScreenCam", "zoomLevel": "alto", "softShadow": "sí"})");
    EXPECT_EQ(store().object("mode").toString(), "ScreenCam");
    EXPECT_EQ(store().object("zoomLevel").toString(), "alto");
    EXPECT_EQ(store().object("softShadow").toString(), QString::fromUtf8("sí"));
    p.mode = RecordMode::screen;
    EXPECT_EQ(store().object("mode").toString(), "screen");
    EXPECT_EQ(store().object("zoomLevel").toString(), "alto");
}

TEST_F(PrefsFile, LegacyHighResolutionDecidesOnlyWithoutAQuality) {
    struct Case {
        const char* json;
        VideoQuality expected;
    };
    const Case cases[] = {
        {R"({"highResolution": false})", VideoQuality::fullHD},
        {R"({"highResolution": true})", VideoQuality::retina},
        {R"({})", VideoQuality::retina},
        {R"({"highResolution": "no"})", VideoQuality::retina},
        {R"({"highResolution": 0})", VideoQuality::retina},
        {R"({"videoQuality": "uhd4k", "highResolution": false})", VideoQuality::uhd4k},
        {R"({"videoQuality": "fullHD", "highResolution": true})", VideoQuality::fullHD},
        {R"({"videoQuality": "Retina", "highResolution": false})", VideoQuality::fullHD},
        {R"({"videoQuality": 2, "highResolution": true})", VideoQuality::retina},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(open(c.json).videoQuality.get(), c.expected);
    }

    Prefs& p = open(R"({"highResolution": false})");
    p.videoQuality = VideoQuality::uhd4k;
    EXPECT_EQ(store().object("videoQuality").toString(), "uhd4k");
    EXPECT_EQ(store().object("highResolution"), QVariant(false));
}

TEST_F(PrefsFile, StoredRegionIsKeptOnlyWithinTheDisplay) {
    struct Case {
        std::string text;
        std::optional<Rect> kept;
    };
    const Case cases[] = {
        {"{{0, 0}, {1, 1}}", Rect(0, 0, 1, 1)},
        {"{{0.1, 0.2}, {0.5, 0.4}}", Rect(0.1, 0.2, 0.5, 0.4)},
        {"{{0, 0}, {0.05, 0.5}}", std::nullopt},        // width exactly at the bound
        {"{{0, 0}, {0.5, 0.05}}", std::nullopt},        // height exactly at the bound
        {"{{0, 0}, {0.0501, 0.5}}", Rect(0, 0, 0.0501, 0.5)},
        {"{{0, 0}, {1.001, 0.5}}", Rect(0, 0, 1.001, 0.5)}, // maximum x exactly at the bound
        {"{{0, 0}, {0.5, 1.001}}", Rect(0, 0, 0.5, 1.001)},
        {"{{0.001, 0}, {1.001, 0.5}}", std::nullopt},
        {"{{0, -0.0001}, {0.5, 0.5}}", std::nullopt},
        {"{{-0.0001, 0}, {0.5, 0.5}}", std::nullopt},
        // Negative sizes count standardised; the kept rectangle is the one parsed.
        {"{{0.6, 0.1}, {-0.5, 0.5}}", Rect(0.6, 0.1, -0.5, 0.5)},
        {"{{0.9, 0.1}, {-2, 0.5}}", std::nullopt},
        {"{{0.5, 0.5}, {0.3, -0.6}}", std::nullopt},
        {"{{0.1, 0.1}, {-0.03, 0.5}}", std::nullopt},
        {"{{nan, 0}, {0.5, 0.5}}", std::nullopt},
        {"{{0, 0}, {inf, 0.5}}", std::nullopt},
        {"una region", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Prefs& p = open("{\"recordRegion\": \"" + c.text + "\"}");
        EXPECT_EQ(p.recordRegion.get(), c.kept);
        if (c.kept) {
            EXPECT_EQ(Rect::fromString(store().object("recordRegion").toString().toStdString()), *c.kept);
        } else {
            EXPECT_FALSE(store().contains("recordRegion"));
        }
    }
    EXPECT_FALSE(open(R"({"recordRegion": 5})").recordRegion->has_value());
    EXPECT_FALSE(store().contains("recordRegion"));

    // Once normalised, the file itself lost the key.
    open(R"({"recordRegion": "{{0, 0}, {2, 2}}"})");
    EXPECT_FALSE(reopen().recordRegion->has_value());
    EXPECT_FALSE(UserDefaults(file()).contains("recordRegion"));
}

TEST_F(PrefsFile, EveryAssignmentNotifiesThenWrites) {
    Prefs& p = open(R"({"mirror": true})");
    const auto changes = countChanges(p);

    // Observers of the object still see the old value; observers of the value see it stored.
    bool sawOld = false;
    bool sawStored = false;
    QObject::connect(&p, &ObservableObject::objectWillChange, &p, [&] { sawOld = p.mirror.get(); });
    p.mirror.observe(&p, [&](const bool& now) { sawStored = store().object("mirror") == QVariant(now); });
    p.mirror = false;
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawStored);
    EXPECT_EQ(*changes, 1);

    // An equal value notifies and writes again.
    store().set("mirror", "cambiado a mano");
    store().set("cameraID", 7);
    p.mirror = false;
    p.cameraID = QString();
    EXPECT_EQ(*changes, 3);
    EXPECT_EQ(store().object("mirror"), QVariant(false));
    EXPECT_EQ(store().object("cameraID"), QVariant(QString()));

    // In-place changes assign once.
    p.mirror = !p.mirror;
    p.zoomLevel = p.zoomLevel + 0.5;
    p.bubbleSize = next(p.bubbleSize);
    p.displayID.set(5);
    EXPECT_EQ(*changes, 7);
    EXPECT_EQ(store().object("mirror"), QVariant(true));
    EXPECT_EQ(store().object("zoomLevel"), QVariant(2.5));
    EXPECT_EQ(store().object("bubbleSize").toString(), "l");
    EXPECT_EQ(store().object("displayID").typeId(), QMetaType::LongLong);

    store().synchronize();
    EXPECT_EQ(UserDefaults(file()).object("zoomLevel"), QVariant(2.5));
}

TEST_F(PrefsFile, AssignedRegionIsStoredAsGivenAndDroppedAtTheNextStart) {
    Prefs& p = open("{}");
    p.recordRegion = Rect(0.5, 0.5, 0.9, 0.9);
    EXPECT_EQ(p.recordRegion.get(), Rect(0.5, 0.5, 0.9, 0.9));
    EXPECT_EQ(Rect::fromString(store().object("recordRegion").toString().toStdString()), Rect(0.5, 0.5, 0.9, 0.9));

    // reload removes the key but keeps the region in memory; the next start drops it.
    p.reload();
    EXPECT_EQ(p.recordRegion.get(), Rect(0.5, 0.5, 0.9, 0.9));
    EXPECT_FALSE(store().contains("recordRegion"));
    p.recordRegion = Rect(0.5, 0.5, 0.9, 0.9);
    EXPECT_FALSE(reopen().recordRegion->has_value());

    Prefs& q = reopen();
    q.recordRegion = Rect(0.1, 0.1, 0.2, 0.2);
    q.recordRegion = std::nullopt;
    EXPECT_FALSE(store().contains("recordRegion"));
}

TEST_F(PrefsFile, ReloadAssignsOnlyWhatChanged) {
    Prefs& p = open(R"({"displayID": "0", "cornerFraction": "ancho", "mode": "screen"})");
    p.onboarded = true;
    p.recordRegion = Rect(0.1, 0.1, 0.5, 0.5);
    const auto changes = countChanges(p);

    // Values that read the same as those held: no notification and no write (the texts stay texts).
    store().set("mode", "screen");
    store().set("secondCameraID", "none");
    store().set("zoomLevel", 2);
    p.reload();
    EXPECT_EQ(*changes, 0);
    EXPECT_EQ(store().object("displayID").typeId(), QMetaType::QString);
    EXPECT_EQ(store().object("cornerFraction").typeId(), QMetaType::QString);
    EXPECT_EQ(store().object("zoomLevel").typeId(), QMetaType::LongLong);

    // Changed keys are assigned once each, and written in their own form.
    std::vector<QString> order;
    p.mode.observe(&p, [&](const RecordMode&) { order.push_back("mode"); });
    p.displayID.observe(&p, [&](const int64_t&) { order.push_back("displayID"); });
    p.zoomLevel.observe(&p, [&](const double&) { order.push_back("zoomLevel"); });
    store().set("zoomLevel", 3.0);
    store().set("mode", "cam");
    store().set("displayID", "7");
    store().set("onboarded", false);
    store().set("recordRegion", "{{0, 0}, {5, 5}}");
    p.reload();
    EXPECT_EQ(*changes, 3);
    EXPECT_EQ(order, (std::vector<QString>{"mode", "displayID", "zoomLevel"}));
    EXPECT_EQ(p.mode.get(), RecordMode::cam);
    EXPECT_EQ(p.zoomLevel.get(), 3.0);
    EXPECT_EQ(p.displayID.get(), 7);
    EXPECT_EQ(store().object("displayID"), QVariant::fromValue<qint64>(7));
    // onboarded and the region keep their in-memory values; the invalid stored region is removed.
    EXPECT_TRUE(p.onboarded.get());
    EXPECT_EQ(store().object("onboarded"), QVariant(false));
    EXPECT_EQ(p.recordRegion.get(), Rect(0.1, 0.1, 0.5, 0.5));
    EXPECT_FALSE(store().contains("recordRegion"));
}

} // namespace

TEST_F(PrefsFile, AScriptLongerThanTheLimitIsCutBeforeAnyoneSeesIt) {
    constexpr qsizetype max = Prefs::maxScriptLength;
    const QString emoji = QStringLiteral("\U0001F600"); // two UTF-16 units
    struct Case {
        const char* what;
        QString assigned;
        QString kept;
        bool cut;
    };
    const Case cases[] = {
        {"short", QStringLiteral("Hola"), QStringLiteral("Hola"), false},
        {"at the limit", QString(max, QLatin1Char('a')), QString(max, QLatin1Char('a')), false},
        {"one over", QString(max + 1, QLatin1Char('a')), QString(max, QLatin1Char('a')), true},
        {"fifty times over", QString(50 * max, QLatin1Char('b')), QString(max, QLatin1Char('b')), true},
        {"a character across the limit", QString(max - 1, QLatin1Char('c')) + emoji,
         QString(max - 1, QLatin1Char('c')), true},
    };
    Prefs& p = open("{}");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString observed;
        const auto connection = p.scriptText.observe(&p, [&](const QString& text) { observed = text; });
        p.scriptText = c.assigned;
        QObject::disconnect(connection);
        EXPECT_EQ(p.scriptText.get(), c.kept);
        EXPECT_EQ(observed, c.kept);
        EXPECT_EQ(store().string("scriptText"), c.kept);
        EXPECT_EQ(p.scriptWasCut(), c.cut);
    }
}

TEST_F(PrefsFile, AStoredScriptOverTheLimitIsCutAtTheStartAndStoredCut) {
    const std::string longScript(Prefs::maxScriptLength + 5000, 'x');
    Prefs& p = open(R"({"scriptText": ")" + longScript + R"("})");
    EXPECT_EQ(p.scriptText->size(), Prefs::maxScriptLength);
    EXPECT_TRUE(p.scriptWasCut());
    EXPECT_EQ(store().string("scriptText")->size(), Prefs::maxScriptLength);

    Prefs& again = reopen();
    EXPECT_EQ(again.scriptText->size(), Prefs::maxScriptLength);
    EXPECT_FALSE(again.scriptWasCut()) << "the cut script was written back";
}
