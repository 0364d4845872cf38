#include "recording/RecorderController.h"

#include "cameras/BubbleController.h"
#include "cameras/CameraManager.h"
#include "classkit/ClassKit.h"
#include "classkit/KitPanel.h"
#include "library/Library.h"
#include "platform/capture/CaptureBackend.h"
#include "platform/capture/CaptureError.h"
#include "platform/capture/synthetic/SyntheticCaptureBackend.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/devices/DeviceDiscovery.h"
#include "platform/devices/SyntheticDeviceProvider.h"
#include "platform/input/SyntheticInputMonitor.h"
#include "presenter/ScreenDrawing.h"
#include "presenter/Teleprompter.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/MediaInfo.h"
#include "recording/RecordingJournal.h"
#include "recording/ScreenRecorder.h"
#include "settings/DiagLog.h"
#include "setup/SetupPanel.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>

#include <chrono>
#include <filesystem>
#include <memory>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using State = RecorderController::State;
using Scene = RecorderController::Scene;

// One place for the settings and logs of the whole test program, away from the user's own. Set before
// the first test of the program, whichever file it is in, may make the settings object.
test::TempDir& programFolder() {
    static auto* folder = [] {
        auto* made = new test::TempDir();
        UserDefaults::setStandardFile(made->path() / "defaults.json");
        DiagLog::setFile(made->path() / "app.log");
        return made;
    }();
    return *folder;
}

class PrivateSettings : public ::testing::Environment {
public:
    void SetUp() override { programFolder(); }
};

[[maybe_unused]] const auto* const privateSettings = ::testing::AddGlobalTestEnvironment(new PrivateSettings());

struct Alert {
    QString title;
    QString text;
};

// A coordinator on a synthetic display, a hand-set clock, scripted answers and a library in a temporary
// folder. The recorder is the real pipeline writing real files.
class RecorderControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        programFolder();
        SyntheticCaptureBackend::Options options;
        options.content.displays = {SyntheticCaptureBackend::display(320, 180)};
        options.framesPerSecond = 30;
        setBackend(options);
        devices = std::make_shared<SyntheticDeviceProvider>();
        devices->setMicrophones({CaptureDevice{"mic_prueba", "Micrófono de prueba", DeviceKind::audio}});
        DeviceDiscovery::setProvider(devices);
        input = std::make_shared<SyntheticInputMonitor>();

        Prefs& prefs = Prefs::shared();
        prefs.mode = RecordMode::screen;
        prefs.cameraID = QStringLiteral("none");
        prefs.micID = QStringLiteral("none");
        prefs.secondCameraID = QStringLiteral("none");
        prefs.countdown = false;
        prefs.videoQuality = VideoQuality::retina;
        prefs.displayID = int64_t{0};
        prefs.systemAudio = false;
        prefs.zoomLevel = 2.0;
        prefs.zoomFollow = true;
        prefs.zoomAuto = false;
        prefs.recordRegion = std::nullopt;
        prefs.prompterOn = false;
        prefs.startPresenter = false;
        ClassKit::shared().items = std::vector<KitItem>{};
        CameraManager::shared().hasVideo = false;
        CameraManager::shared().level = 0.0;

        prefs.fps60 = false;
        library = std::make_unique<Library>(folder.path() / "Grabaciones");
        RecorderController::Environment& env = environment;
        env.clock = [this] { return now; };
        env.screens = [] { return std::vector<Screen>{Screen{7, Rect(0, 0, 320, 180), Rect(0, 0, 320, 180), 1, "S"}}; };
        env.confirm = [this](const QString& title, const QString& message, const QString& action) {
            questions.push_back({title, message + QStringLiteral(" | ") + action});
            if (duringQuestion) {
                duringQuestion();
            }
            return answer;
        };
        env.showFailure = [this](const QString& title, const QString& text) { failures.push_back({title, text}); };
        env.runAlert = [this](const QString& title, const QString& text, const QStringList&) {
            failures.push_back({title, text});
            return 1;
        };
        env.openScreenSettings = [] {};
        env.screenPreflight = [] { return true; };
        env.freeBytes = [this](const std::filesystem::path&) { return freeBytes; };
        env.batteries = [this] { return batteries; };
        env.library = [this]() -> Library& { return *library; };
        env.showLibrary = [this](std::optional<std::filesystem::path> focus) { shownLibrary.push_back(focus); };
        env.hideLibrary = [] {};
        env.makeRecorder = [] { return ScreenRecorder::create(); };
        env.windowInfos = [this] { return windows; };
        env.pickRegion = [this](const Screen&, std::optional<Rect>, const QString& prompt,
                                std::function<void(std::optional<Rect>)> completion) {
            prompts.push_back(prompt);
            completion(picked);
        };
        env.input = [this]() -> std::shared_ptr<InputMonitor> { return input; };
        controller = std::make_unique<RecorderController>(env, prefs);
    }

    void TearDown() override {
        if (controller) {
            settle();
            if (controller->isActive()) {
                answer = true;
                controller->cancel();
                settle();
            }
            controller->openSetup();
            controller->closeSetup();
        }
        controller.reset();
        CaptureBackend::setCurrent(nullptr);
        DeviceDiscovery::setProvider(nullptr);
    }

    void setBackend(const SyntheticCaptureBackend::Options& options) {
        CaptureBackend::setCurrent(std::make_shared<SyntheticCaptureBackend>(options));
    }

    // Waits while a start or a save is under way.
    void settle() {
        test::waitUntil([this] { return controller->state != State::preparing && controller->state != State::saving; },
                        20s);
    }

    void startRecording() {
        controller->start();
        settle();
        ASSERT_EQ(controller->state, State::recording);
    }

    // Moves the hand-set clock on and waits until the recording's ticker has run at the new time (its
    // recorded time shows it), so that what that tick did, or did not do, can be checked at once.
    bool advanceAndTick(double seconds) {
        const double before = controller->elapsed;
        now += seconds;
        return test::waitUntil([&] { return controller->elapsed >= before + seconds - 1e-6; }, 20s);
    }

    std::vector<std::filesystem::path> videos() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(library->folder())) {
            if (entry.path().extension() == ".mp4") {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    test::TempDir folder;
    RecorderController::Environment environment;
    double now = 1000.0;
    bool answer = true;
    // What happens while a question is open (its own event loop runs the rest of the program).
    std::function<void()> duringQuestion;
    std::optional<uint64_t> freeBytes = uint64_t{1} << 40;
    std::vector<Battery> batteries;
    std::vector<Alert> questions;
    std::vector<Alert> failures;
    std::vector<std::optional<std::filesystem::path>> shownLibrary;
    std::vector<ZoomProcessor::BubbleInfo> windows;
    std::optional<Rect> picked;
    std::vector<QString> prompts;
    std::shared_ptr<SyntheticDeviceProvider> devices;
    std::shared_ptr<SyntheticInputMonitor> input;
    std::unique_ptr<Library> library;
    std::unique_ptr<RecorderController> controller;
};

TEST(RecorderControllerValues, ScenesEvenSizesAndStoredLevels) {
    EXPECT_EQ(RecorderController::sceneFromRaw(3), Scene::side);
    EXPECT_EQ(RecorderController::sceneFromRaw(0), std::nullopt);
    EXPECT_EQ(RecorderController::sceneFromRaw(5), std::nullopt);
    EXPECT_EQ(RecorderController::title(Scene::column), QStringLiteral("Yo en columna"));
    EXPECT_EQ(RecorderController::symbol(Scene::me), QStringLiteral("person.crop.rectangle.fill"));

    EXPECT_EQ(RecorderController::even(Size{1921.9, 1081}), (Size{1920, 1080}));
    EXPECT_EQ(RecorderController::even(Size{851.2, 3}), (Size{850, 2}));

    const std::vector<std::pair<double, double>> levels{{1.25, 1.5}, {2.74, 2.5}, {6.0, 4.0}, {1.0, 1.5}, {3.25, 3.5}};
    for (const auto& [level, stored] : levels) {
        EXPECT_EQ(RecorderController::storedLevel(level), stored) << level;
    }

    EXPECT_TRUE(RecorderController::isPermissionError(CaptureError::noX11Display()));
    EXPECT_TRUE(RecorderController::isPermissionError(Error("x", 1, "Permission denied")));
    EXPECT_FALSE(RecorderController::isPermissionError(CaptureError::connectionLost()));
}

TEST_F(RecorderControllerTest, PreflightWarningsForDiskAndBattery) {
    // The screen of the test is 320 × 180 at scale 1: the bit rate is the 6 Mbit/s floor.
    const double bytesPerMinute = (6'000'000.0 + 320'000) / 8 * 60;
    struct Case {
        std::optional<uint64_t> free;
        std::vector<Battery> batteries;
        std::optional<QString> expected;
    };
    const QString battery19 = QStringLiteral("La batería está al 19 % y el cargador no está conectado.");
    const std::vector<Case> cases{
        {std::nullopt, {}, std::nullopt},
        {uint64_t{0}, {}, std::nullopt},
        {static_cast<uint64_t>(bytesPerMinute * 20.5), {}, std::nullopt},
        {static_cast<uint64_t>(bytesPerMinute * 19.5), {},
         QStringLiteral("Queda espacio en el disco para unos 19 minutos de grabación.")},
        {static_cast<uint64_t>(bytesPerMinute * 0.5), {}, QStringLiteral("Casi no queda espacio en el disco para grabar.")},
        {std::nullopt, {Battery{"BAT0", 20, true, false}}, std::nullopt},
        {std::nullopt, {Battery{"BAT0", 19, false, true}}, std::nullopt},
        {std::nullopt, {Battery{"BAT0", 19, true, false}}, battery19},
        {static_cast<uint64_t>(bytesPerMinute * 5.2), {Battery{"BAT0", 19, true, false}},
         QStringLiteral("Queda espacio en el disco para unos 5 minutos de grabación.\n") + battery19},
    };
    for (const Case& c : cases) {
        freeBytes = c.free;
        batteries = c.batteries;
        EXPECT_EQ(controller->preflightWarning(), c.expected);
    }
}

TEST_F(RecorderControllerTest, RefusedPreflightQuestionChangesNothing) {
    batteries = {Battery{"BAT0", 10, true, false}};
    answer = false;
    controller->openSetup();
    controller->start();
    EXPECT_EQ(controller->state, State::setup);
    EXPECT_TRUE(SetupPanel::shared().isVisible());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, QStringLiteral("Antes de grabar"));
    EXPECT_EQ(questions[0].text,
              QStringLiteral("La batería está al 10 % y el cargador no está conectado.\n\n¿Quieres grabar igual? | "
                             "Grabar igual"));
}

TEST_F(RecorderControllerTest, PreviewFollowsTheSettings) {
    devices->setCameras({CaptureDevice{"cam_a", "Cámara A", DeviceKind::video},
                         CaptureDevice{"cam_b", "Cámara B", DeviceKind::video}});
    struct Case {
        RecordMode mode;
        QString camera;
        QString second;
        QString mic;
        bool phone;
        std::optional<QString> camera1; // the camera session's camera
        std::optional<QString> camera2;
        std::optional<QString> microphone;
        bool phoneShown;
    };
    const QString none = QStringLiteral("none");
    const std::vector<Case> cases{
        {RecordMode::screen, "cam_a", "cam_b", none, true, std::nullopt, std::nullopt, std::nullopt, true},
        {RecordMode::screenCam, none, "cam_b", "mic_prueba", false, std::nullopt, "cam_b", "mic_prueba", false},
        {RecordMode::screenCam, "cam_a", "cam_b", none, true, "cam_a", "cam_b", std::nullopt, true},
        {RecordMode::screenCam, "cam_a", "cam_a", none, false, "cam_a", std::nullopt, std::nullopt, false},
        {RecordMode::screenCam, "", "", none, false, "cam_a", std::nullopt, std::nullopt, false},
        {RecordMode::cam, "cam_b", "cam_a", "", true, "cam_b", std::nullopt, "mic_prueba", false},
    };
    Prefs& prefs = Prefs::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.camera.toStdString() + "/" + c.second.toStdString());
        // The set-up panel repairs device choices when it appears; the settings of the case come after.
        controller->openSetup();
        test::pump(50ms);
        prefs.mode = c.mode;
        prefs.cameraID = c.camera;
        prefs.secondCameraID = c.second;
        prefs.micID = c.mic;
        prefs.showPhone = c.phone;
        controller->previewChanged();
        const auto id = [](const std::optional<CaptureDevice>& device) {
            return device ? std::optional<QString>(device->uniqueID) : std::nullopt;
        };
        // The camera sessions take a moment to open.
        test::waitUntil([&] {
            return id(CameraManager::shared().camera()) == c.camera1 &&
                   id(SecondCameraManager::shared().camera()) == c.camera2 &&
                   BubbleController::shared().wantsShown() == c.camera1.has_value() &&
                   SecondBubbleController::shared().wantsShown() == c.camera2.has_value() &&
                   PhoneWindowController::shared().wantsShown() == c.phoneShown;
        });
        EXPECT_EQ(id(CameraManager::shared().camera()), c.camera1);
        EXPECT_EQ(BubbleController::shared().wantsShown(), c.camera1.has_value());
        EXPECT_EQ(id(SecondCameraManager::shared().camera()), c.camera2);
        EXPECT_EQ(SecondBubbleController::shared().wantsShown(), c.camera2.has_value());
        EXPECT_EQ(id(CameraManager::shared().microphone()), c.microphone);
        EXPECT_EQ(PhoneWindowController::shared().wantsShown(), c.phoneShown);
        controller->closeSetup();
        EXPECT_FALSE(BubbleController::shared().wantsShown());
        EXPECT_FALSE(CameraManager::shared().camera());
        EXPECT_FALSE(PhoneWindowController::shared().wantsShown());
    }
}

// Each operation in each state: what the state is right after the call.
TEST_F(RecorderControllerTest, TransitionTable) {
    enum class Op { openSetup, closeSetup, start, togglePause, stop, hotkey, cancelNo };
    struct Row {
        State from;
        Op op;
        State to;
    };
    const std::vector<Row> rows{
        {State::idle, Op::openSetup, State::setup},       {State::setup, Op::openSetup, State::setup},
        {State::setup, Op::closeSetup, State::idle},      {State::idle, Op::closeSetup, State::idle},
        {State::idle, Op::start, State::preparing},       {State::setup, Op::start, State::preparing},
        {State::idle, Op::hotkey, State::preparing},      {State::idle, Op::togglePause, State::idle},
        {State::idle, Op::stop, State::idle},             {State::preparing, Op::openSetup, State::preparing},
        {State::preparing, Op::start, State::preparing},  {State::preparing, Op::hotkey, State::preparing},
        {State::preparing, Op::stop, State::preparing},   {State::recording, Op::openSetup, State::recording},
        {State::recording, Op::closeSetup, State::recording}, {State::recording, Op::start, State::recording},
        {State::recording, Op::togglePause, State::paused}, {State::paused, Op::togglePause, State::recording},
        {State::recording, Op::stop, State::saving},      {State::paused, Op::stop, State::saving},
        {State::recording, Op::hotkey, State::saving},    {State::recording, Op::cancelNo, State::recording},
        {State::paused, Op::cancelNo, State::paused},     {State::saving, Op::stop, State::saving},
        {State::saving, Op::hotkey, State::saving},       {State::saving, Op::togglePause, State::saving},
        {State::saving, Op::openSetup, State::saving},
    };
    for (const Row& row : rows) {
        switch (row.from) {
        case State::idle:
            break;
        case State::setup:
            controller->openSetup();
            break;
        case State::preparing:
            controller->start();
            break;
        case State::recording:
        case State::paused:
        case State::saving:
            startRecording();
            if (row.from == State::paused) {
                controller->togglePause();
            } else if (row.from == State::saving) {
                controller->stop();
            }
            break;
        }
        ASSERT_EQ(controller->state, row.from);
        answer = false;
        // A save whose recorder had already stopped when it was awaited runs to its end inside stop(): the
        // operation went through saving and is back at idle on return.
        bool saved = false;
        const auto watching = controller->state.observe(
            controller.get(), [&](const State& state) { saved = saved || state == State::saving; });
        switch (row.op) {
        case Op::openSetup:
            controller->openSetup();
            break;
        case Op::closeSetup:
            controller->closeSetup();
            break;
        case Op::start:
            controller->start();
            break;
        case Op::togglePause:
            controller->togglePause();
            break;
        case Op::stop:
            controller->stop();
            break;
        case Op::hotkey:
            controller->toggleFromHotkey();
            break;
        case Op::cancelNo:
            controller->cancel();
            break;
        }
        QObject::disconnect(watching);
        const bool savedAtOnce = row.to == State::saving && saved && controller->state == State::idle;
        EXPECT_TRUE(controller->state == row.to || savedAtOnce)
            << "from " << static_cast<int>(row.from) << " op " << static_cast<int>(row.op) << " to "
            << static_cast<int>(controller->state.get());
        answer = true;
        settle();
        if (controller->isActive()) {
            controller->stop();
            settle();
        }
        controller->closeSetup();
        ASSERT_EQ(controller->state, State::idle);
    }
}

TEST_F(RecorderControllerTest, RecordsPausesMarksAndSavesIntoTheLibrary) {
    startRecording();
    EXPECT_TRUE(controller->isZoomTracking());
    const std::filesystem::path url = *controller->fileURL();
    EXPECT_EQ(url.parent_path(), library->folder());

    test::pump(300ms);
    now += 12.3;
    controller->togglePause();
    EXPECT_NEAR(controller->elapsed, 12.3, 1e-9);
    controller->addMarker();
    EXPECT_EQ(controller->flash.get(), QStringLiteral("Marcador 1 · 00:12"));
    now += 40;
    controller->togglePause();
    EXPECT_NEAR(controller->elapsed, 12.3, 1e-9);
    test::pump(300ms);
    now += 2;
    controller->addChapter(QStringLiteral("Guía"), QStringLiteral("/tmp/guia.pdf"));
    EXPECT_EQ(controller->flash.get(), QStringLiteral("Capítulo · Guía"));
    now += 1;
    controller->addMarker();
    EXPECT_EQ(controller->chapters().back().title, QStringLiteral("Marcador 3"));
    now += 2;
    controller->stop();
    EXPECT_EQ(controller->state, State::saving);
    settle();

    EXPECT_EQ(controller->state, State::idle);
    EXPECT_FALSE(controller->recorder());
    EXPECT_FALSE(controller->recordingScreen);
    EXPECT_FALSE(controller->isZoomTracking());
    EXPECT_TRUE(failures.empty());
    ASSERT_TRUE(std::filesystem::exists(url));
    // The class folder is written after the state is back to idle; then the recording is filed.
    ASSERT_TRUE(test::waitUntil([this] { return !shownLibrary.empty(); }, 10s));
    ASSERT_TRUE(library->meta().contains(url.filename().string()));
    const LibraryMeta& meta = library->meta().at(url.filename().string());
    // The file's own duration, not the 17.3 s that the injected clock counted.
    EXPECT_NEAR(meta.duration, MediaInfo::duration(url).value_or(-1), 1e-6);
    ASSERT_EQ(meta.markers.size(), 3u);
    EXPECT_NEAR(meta.markers[0], 12.3, 1e-9);
    EXPECT_NEAR(meta.markers[1], 14.3, 1e-9);
    EXPECT_NEAR(meta.markers[2], 15.3, 1e-9);
    EXPECT_EQ(meta.titles, (QStringList{QStringLiteral("Marcador 1"), QStringLiteral("Guía"),
                                        QStringLiteral("Marcador 3")}));
    EXPECT_EQ(shownLibrary.back(), url);
}

// The next start's recorder is made while idle, made again when a setting changes what it writes (and only
// then), taken by the start, and made anew while the recording runs, so that it waits ready after the save.
TEST_F(RecorderControllerTest, TheNextRecorderIsMadeAheadAndTakenByTheStart) {
    controller.reset();
    auto made = std::make_shared<std::vector<ScreenRecorder*>>();
    environment.recorderAhead = true;
    environment.makeRecorder = [made] {
        auto recorder = ScreenRecorder::create();
        made->push_back(recorder.get());
        return recorder;
    };
    controller = std::make_unique<RecorderController>(environment, Prefs::shared());
    ASSERT_TRUE(test::waitUntil([&] { return controller->recorderAhead() != nullptr; }));
    ASSERT_EQ(made->size(), 1u);

    Prefs::shared().zoomLevel = 3.0;
    test::pump(50ms);
    EXPECT_EQ(made->size(), 1u) << "a setting the writer does not use";
    Prefs::shared().fps60 = true;
    ASSERT_TRUE(test::waitUntil([&] { return made->size() == 2; }));
    EXPECT_EQ(controller->recorderAhead().get(), made->back());

    startRecording();
    EXPECT_EQ(controller->recorder().get(), made->at(1));
    ASSERT_TRUE(test::waitUntil([&] { return made->size() == 3; }, 10s));
    EXPECT_EQ(controller->recorderAhead().get(), made->back());
    now += 2;
    controller->stop();
    settle();
    ASSERT_TRUE(test::waitUntil([&] { return !shownLibrary.empty(); }, 10s));
    test::pump(50ms);
    EXPECT_EQ(controller->recorderAhead().get(), made->back());
    EXPECT_EQ(made->size(), 3u);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(videos().size(), 1u);
    Prefs::shared().fps60 = false;
}

// The class folder is written after the state is back to idle; a recording started meanwhile keeps the
// screen: the saved one is filed, but the library window is not raised over the new one.
TEST_F(RecorderControllerTest, ASaveEndingDuringANewStartDoesNotRaiseTheLibrary) {
    startRecording();
    const std::filesystem::path first = *controller->fileURL();
    test::pump(300ms);
    QObject context;
    bool restarted = false;
    controller->state.observe(&context, [this, &restarted](State state) {
        if (state == State::idle && !restarted) {
            restarted = true;
            controller->start();
        }
    });
    controller->stop();
    ASSERT_TRUE(test::waitUntil(
        [&] { return library->meta().contains(first.filename().string()) && restarted; }, 20s));
    EXPECT_TRUE(shownLibrary.empty());
    settle();
    EXPECT_EQ(controller->state, State::recording);
}

// A capture that ends by itself while recording is saved like a stop, and the teacher is told why once
// it is saved. One that dies at once never leaves
// the coordinator recording nothing: whether the death is seen while preparing or just after, it ends in
// idle with an alert and without a file.
TEST_F(RecorderControllerTest, CaptureThatEndsByItself) {
    SyntheticCaptureBackend::Options options;
    options.content.displays = {SyntheticCaptureBackend::display(320, 180)};
    options.failure = CaptureError::displayDisconnected();
    options.failAfterSeconds = 1.0;
    setBackend(options);
    startRecording();
    const std::filesystem::path url = *controller->fileURL();
    ASSERT_TRUE(test::waitUntil([&] { return library->meta().contains(url.filename().string()); }, 20s));
    EXPECT_EQ(controller->state, State::idle);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].title, QStringLiteral("La grabación se detuvo"));
    EXPECT_TRUE(failures[0].text.startsWith(QStringLiteral("La pantalla que se grababa ya no está conectada.")))
        << failures[0].text.toStdString();
    EXPECT_TRUE(std::filesystem::exists(url));

    failures.clear();
    std::filesystem::remove(url);
    options.failAfterSeconds = 0;
    options.statuses = {FrameStatus::idle};
    setBackend(options);
    controller->start();
    ASSERT_TRUE(test::waitUntil([this] { return !failures.empty(); }, 20s));
    settle();
    EXPECT_EQ(controller->state, State::idle);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].title == QStringLiteral("No se pudo empezar a grabar") ||
                failures[0].title == QStringLiteral("No se pudo guardar la grabación"))
        << failures[0].title.toStdString();
    EXPECT_TRUE(videos().empty());
}

TEST_F(RecorderControllerTest, StopFailureDeletesTheFileAndSaysSo) {
    SyntheticCaptureBackend::Options options;
    options.content.displays = {SyntheticCaptureBackend::display(320, 180)};
    options.statuses = {FrameStatus::idle};
    setBackend(options);
    startRecording();
    const std::filesystem::path url = *controller->fileURL();
    test::pump(200ms);
    controller->stop();
    settle();
    EXPECT_EQ(controller->state, State::idle);
    EXPECT_FALSE(std::filesystem::exists(url));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].title, QStringLiteral("No se pudo guardar la grabación"));
    EXPECT_EQ(failures[0].text, QStringLiteral("La grabación terminó antes de capturar imagen."));
    ASSERT_FALSE(shownLibrary.empty());
    EXPECT_EQ(shownLibrary.back(), std::nullopt);
    EXPECT_TRUE(library->meta().empty());
}

TEST_F(RecorderControllerTest, StartFailures) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString alert;
        State after;
        bool libraryShown;
    };
    const std::vector<Case> cases{
        {"no X11 display",
         [this] {
             SyntheticCaptureBackend::Options options;
             options.contentError = CaptureError::noX11Display();
             setBackend(options);
         },
         QStringLiteral("Permite la grabación de pantalla"), State::idle, false},
        {"content read fails",
         [this] {
             SyntheticCaptureBackend::Options options;
             options.contentError = CaptureError::connectionLost();
             setBackend(options);
         },
         QStringLiteral("No se pudo acceder a la pantalla"), State::idle, false},
        {"no display listed",
         [this] { setBackend(SyntheticCaptureBackend::Options{}); },
         QStringLiteral("No se pudo empezar a grabar"), State::idle, true},
        {"capture refuses to start",
         [this] {
             SyntheticCaptureBackend::Options options;
             options.content.displays = {SyntheticCaptureBackend::display(320, 180)};
             options.startError = CaptureError::startFailed("prueba");
             setBackend(options);
         },
         QStringLiteral("No se pudo empezar a grabar"), State::idle, true},
        {"camera mode without a camera",
         [] { Prefs::shared().mode = RecordMode::cam; },
         QStringLiteral("Activa una cámara"), State::setup, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        failures.clear();
        shownLibrary.clear();
        c.arrange();
        controller->start();
        settle();
        EXPECT_EQ(controller->state, c.after);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].title, c.alert);
        EXPECT_EQ(!shownLibrary.empty(), c.libraryShown);
        EXPECT_FALSE(controller->recorder());
        EXPECT_TRUE(videos().empty());
        controller->closeSetup();
        Prefs::shared().mode = RecordMode::screen;
    }
}

TEST_F(RecorderControllerTest, CancelAndRestart) {
    startRecording();
    now += 5;
    answer = false;
    controller->cancel();
    EXPECT_EQ(controller->state, State::recording);
    EXPECT_EQ(questions.back().title, QStringLiteral("¿Descartar esta grabación?"));
    now += 3;
    controller->togglePause();
    EXPECT_DOUBLE_EQ(controller->elapsed, 8.0);
    controller->togglePause();

    answer = true;
    controller->restart();
    EXPECT_EQ(questions.back().title, QStringLiteral("¿Empezar de nuevo?"));
    EXPECT_EQ(controller->state, State::saving);
    test::waitUntil([this] { return controller->state == State::recording; }, 20s);
    ASSERT_EQ(controller->state, State::recording);
    // The discarded file is gone (the new one may take its freed name within the same minute).
    EXPECT_EQ(videos().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(*controller->fileURL()));
    const std::filesystem::path second = *controller->fileURL();
    test::pump(200ms);

    controller->cancel();
    settle();
    EXPECT_EQ(controller->state, State::idle);
    EXPECT_FALSE(std::filesystem::exists(second));
    ASSERT_FALSE(shownLibrary.empty());
    EXPECT_EQ(shownLibrary.back(), std::nullopt);
    EXPECT_TRUE(library->meta().empty());
}

TEST_F(RecorderControllerTest, SilenceWarningOnlyForARecordedMicrophone) {
    // No microphone chosen: silence is never worth a warning.
    startRecording();
    ASSERT_TRUE(advanceAndTick(0.5));
    ASSERT_TRUE(advanceAndTick(40));
    EXPECT_FALSE(controller->flash->has_value());
    controller->stop();
    settle();

    Prefs::shared().micID = QStringLiteral("mic_prueba");
    startRecording();
    ASSERT_TRUE(advanceAndTick(0.5));
    ASSERT_TRUE(advanceAndTick(8.5));
    EXPECT_EQ(controller->flash.get(), QStringLiteral("No te escuchamos · revisa el micrófono"));
    controller->flash = std::nullopt;
    ASSERT_TRUE(advanceAndTick(10));
    EXPECT_FALSE(controller->flash->has_value()) << "repeats only after 30 s";
    CameraManager::shared().level = 0.5;
    ASSERT_TRUE(advanceAndTick(30));
    CameraManager::shared().level = 0.0;
    ASSERT_TRUE(advanceAndTick(5));
    EXPECT_FALSE(controller->flash->has_value()) << "a tick with sound restarts the 8 s";
}

TEST_F(RecorderControllerTest, ToastsClearOnlyTheirOwnText) {
    controller->flashMessage(QStringLiteral("uno"));
    test::pump(1000ms);
    // A toast's timer never fires early, however loaded the machine: "dos" goes no sooner than its own
    // 1.6 s, whereas the end of "uno" would take it about 0.6 s in.
    QElapsedTimer sinceSecond;
    std::optional<qint64> clearedAfter;
    QObject context;
    controller->flash.observe(&context, [&](const std::optional<QString>& text) {
        if (!text && !clearedAfter) {
            clearedAfter = sinceSecond.elapsed();
        }
    });
    sinceSecond.start();
    controller->flashMessage(QStringLiteral("dos"));
    ASSERT_TRUE(test::waitUntil([&] { return clearedAfter.has_value(); }, 10s));
    EXPECT_GE(*clearedAfter, 1500);
    // Commands that need a recording do nothing outside one.
    controller->addMarker();
    controller->addChapter(QStringLiteral("x"), std::nullopt);
    controller->zoomIn();
    controller->toggleSpotlight();
    EXPECT_TRUE(controller->markers().empty());
    EXPECT_FALSE(controller->zoomOn);
    EXPECT_FALSE(controller->spotlightOn);
}

TEST_F(RecorderControllerTest, ToolsNeedARunningRecordingAndGoWithIt) {
    Prefs& prefs = Prefs::shared();
    prefs.scriptText = QStringLiteral(" \n\t ");
    controller->toggleKit();
    controller->toggleDrawing();
    controller->prompterKey();
    EXPECT_FALSE(KitPanel::shared().visible);
    EXPECT_FALSE(ScreenDrawing::shared().drawing);

    startRecording();
    controller->prompterKey();
    EXPECT_FALSE(Teleprompter::shared().visible) << "a blank script";
    prefs.scriptText = QStringLiteral("Hola");
    controller->prompterKey();
    EXPECT_TRUE(Teleprompter::shared().visible);
    controller->prompterKey();
    EXPECT_TRUE(Teleprompter::shared().playing);
    controller->toggleKit();
    EXPECT_FALSE(KitPanel::shared().visible) << "an empty kit only says so";
    ClassKit::shared().items = std::vector<KitItem>{*KitItem::web(QStringLiteral("https://example.org/guia"))};
    controller->toggleKit();
    EXPECT_TRUE(KitPanel::shared().visible);
    controller->toggleDrawing();
    EXPECT_TRUE(ScreenDrawing::shared().drawing);
    controller->stop();
    settle();
    EXPECT_FALSE(KitPanel::shared().visible);
    EXPECT_FALSE(Teleprompter::shared().visible);
    EXPECT_FALSE(ScreenDrawing::shared().drawing);

    // At start: the kit panel with kit items, the teleprompter when it is on and has a script.
    ClassKit::shared().items = std::vector<KitItem>{*KitItem::web(QStringLiteral("https://example.org/guia"))};
    prefs.prompterOn = true;
    startRecording();
    EXPECT_TRUE(KitPanel::shared().visible);
    EXPECT_TRUE(Teleprompter::shared().visible);
    prefs.scriptText = QString();
}

TEST_F(RecorderControllerTest, ZoomStepsAndGestures) {
    startRecording();
    Prefs& prefs = Prefs::shared();

    controller->zoomIn();
    EXPECT_TRUE(controller->zoomOn);
    EXPECT_EQ(controller->zoomLevelNow, 2.0);
    struct Step {
        double from;
        bool in;
        std::optional<double> to; // none: zoom off
    };
    const std::vector<Step> steps{{2.3, true, 2.5}, {2.5, true, 3.0}, {5.8, true, 6.0},     {2.0, false, 1.5},
                                  {2.3, false, 2.0}, {1.5, false, std::nullopt}};
    for (const Step& step : steps) {
        if (!controller->zoomOn) {
            controller->zoomIn();
        }
        controller->zoomLevelNow = step.from;
        step.in ? controller->zoomIn() : controller->zoomOutStep();
        EXPECT_EQ(controller->zoomOn.get(), step.to.has_value()) << step.from;
        if (step.to) {
            EXPECT_EQ(controller->zoomLevelNow, *step.to) << step.from;
            EXPECT_EQ(prefs.zoomLevel.get(), RecorderController::storedLevel(*step.to));
        }
    }
    EXPECT_EQ(controller->recorder()->zoom().controls().enabled, false);

    // Alt-scroll: nothing without Alt, nothing for a zero delta, zoom on for a scroll up.
    InputEvent scroll;
    scroll.type = InputEventType::scrollWheel;
    scroll.deltaY = 1;
    input->post(scroll);
    scroll.modifiers = modifierAlt;
    scroll.deltaY = 0;
    input->post(scroll);
    test::pump(100ms);
    EXPECT_FALSE(controller->zoomOn);
    scroll.deltaY = 0.5; // 1.03: too little
    input->post(scroll);
    test::pump(100ms);
    EXPECT_FALSE(controller->zoomOn);
    scroll.deltaY = 1; // 1.06
    input->post(scroll);
    EXPECT_TRUE(test::waitUntil([this] { return controller->zoomOn.get(); }));
    EXPECT_NEAR(controller->zoomLevelNow, 1.06, 1e-9);
    InputEvent pinch;
    pinch.type = InputEventType::magnify;
    pinch.modifiers = modifierAlt | modifierShift;
    pinch.magnification = -0.4; // 1.06 × 0.44 is below 1.04
    input->post(pinch);
    EXPECT_TRUE(test::waitUntil([this] { return !controller->zoomOn.get(); }));
    EXPECT_EQ(prefs.zoomLevel.get(), 2.0) << "a gesture never writes the remembered level";

    // Click times reach the suppressor.
    InputEvent click;
    click.type = InputEventType::rightMouseUp;
    click.timestamp = 4321.5;
    input->post(click);
    EXPECT_TRUE(test::waitUntil([this] {
        const std::vector<double> clicks = controller->recorder()->clicks().clicks();
        return !clicks.empty() && clicks.back() == 4321.5;
    }));
}

TEST_F(RecorderControllerTest, AutomaticZoomComesWithAClickAndGoesAfterARest) {
    Prefs::shared().zoomAuto = true;
    startRecording();
    InputEvent click;
    click.type = InputEventType::leftMouseDown;
    input->post(click);
    EXPECT_TRUE(test::waitUntil([this] { return controller->zoomOn.get(); }));
    now += 3.0;
    input->setMouseLocation(Point{100, 100});
    controller->zoomTick();
    now += 3.0;
    controller->zoomTick();
    EXPECT_TRUE(controller->zoomOn) << "the pointer moved 3 s ago";
    now += 0.6;
    controller->zoomTick();
    EXPECT_FALSE(controller->zoomOn);

    controller->togglePause();
    input->post(click);
    test::pump(200ms);
    EXPECT_FALSE(controller->zoomOn) << "a click while paused does not zoom";
}

TEST_F(RecorderControllerTest, AreasRegionsAndSpotlight) {
    startRecording();
    struct Area {
        double width;
        double level;
    };
    for (const Area& area : std::vector<Area>{{0.5, 2.0}, {0.95, 1.2}, {0.05, 6.0}}) {
        picked = Rect(0.1, 0.2, area.width, 0.3);
        controller->zoomToArea();
        EXPECT_TRUE(controller->zoomOn);
        EXPECT_FALSE(controller->zoomFollowing);
        EXPECT_DOUBLE_EQ(controller->zoomLevelNow, area.level);
    }
    EXPECT_TRUE(Prefs::shared().zoomFollow) << "the follow setting stays";

    // No saved region: the picker opens; cancelling it leaves the region off.
    picked = std::nullopt;
    controller->toggleRegion();
    EXPECT_FALSE(controller->regionOn);
    EXPECT_TRUE(controller->zoomOn);
    picked = Rect(0.25, 0.25, 0.5, 0.5);
    controller->toggleRegion();
    EXPECT_TRUE(controller->regionOn);
    EXPECT_FALSE(controller->zoomOn) << "a region switches zoom off";
    EXPECT_EQ(Prefs::shared().recordRegion.get(), picked);
    EXPECT_EQ(controller->recorder()->zoom().controls().region, picked);
    controller->toggleZoom();
    EXPECT_TRUE(controller->zoomOn);
    EXPECT_FALSE(controller->regionOn) << "zoom switches the region off";

    controller->toggleSpotlight();
    EXPECT_TRUE(controller->spotlightOn);
    EXPECT_TRUE(controller->recorder()->zoom().controls().spotlight);
    controller->stop();
    settle();
    EXPECT_FALSE(controller->spotlightOn);
    EXPECT_FALSE(controller->zoomOn);
}

TEST_F(RecorderControllerTest, ScenesNeedScreenAndCameraModeWithVideo) {
    startRecording();
    controller->setScene(Scene::me);
    EXPECT_EQ(controller->scene, Scene::screen) << "screen mode has no scenes";
    controller->stop();
    settle();

    Prefs::shared().mode = RecordMode::screenCam;
    startRecording();
    controller->setScene(Scene::me);
    EXPECT_EQ(controller->scene, Scene::screen) << "no camera video";
    CameraManager::shared().hasVideo = true;
    controller->setScene(Scene::me);
    EXPECT_EQ(controller->scene, Scene::me);
    EXPECT_TRUE(controller->presenterOn);
    controller->setScene(Scene::column);
    EXPECT_EQ(controller->scene, Scene::column);
    EXPECT_FALSE(controller->presenterOn);
    EXPECT_EQ(controller->flash.get(), QStringLiteral("Yo en columna"));
    EXPECT_TRUE(controller->recorder()->zoom().controls().columnOn);
    EXPECT_TRUE(CameraManager::shared().deliversFrames());
    controller->setScene(Scene::column);
    EXPECT_EQ(controller->scene, Scene::screen) << "the current scene again returns to the screen";
    controller->setScene(Scene::column);
    EXPECT_TRUE(test::waitUntil([] { return CameraManager::shared().deliversFrames(); }, 10s))
        << "back in the column";
    controller->flash = std::nullopt;
    controller->setScene(Scene::screen);
    controller->setScene(Scene::screen);
    EXPECT_EQ(controller->flash.get(), QStringLiteral("Pantalla y burbuja"));
    EXPECT_TRUE(test::waitUntil([] { return !CameraManager::shared().deliversFrames(); }, 10s));
}

} // namespace
} // namespace zelvo

namespace zelvo {
namespace {

// The discard and restart questions run their own event loop: whatever stops the recording while one is
// open (Control-G, the session's termination, which stops a running recording) wins, the answer then
// changes nothing, and the recording is stopped once and saved.
TEST_F(RecorderControllerTest, AStopDuringTheDiscardQuestionWinsOverTheAnswer) {
    struct Case {
        const char* name;
        bool restart;
        bool answer;
    };
    const std::vector<Case> cases{
        {"discard, yes", false, true},
        {"discard, no", false, false},
        {"restart, yes", true, true},
        {"restart, no", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shownLibrary.clear();
        failures.clear();
        startRecording();
        const std::filesystem::path url = *controller->fileURL();
        test::pump(300ms);
        now += 4;
        duringQuestion = [this] {
            EXPECT_EQ(controller->state, State::paused);
            controller->toggleFromHotkey(); // Control-G
            EXPECT_EQ(controller->state, State::saving);
            controller->toggleFromHotkey(); // pressed again while saving: nothing
            test::pump(50ms);
        };
        answer = c.answer;
        if (c.restart) {
            controller->restart();
        } else {
            controller->cancel();
        }
        duringQuestion = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return !shownLibrary.empty(); }, 20s));
        settle();
        EXPECT_EQ(controller->state, State::idle);
        EXPECT_TRUE(std::filesystem::exists(url));
        ASSERT_TRUE(library->meta().contains(url.filename().string()));
        EXPECT_TRUE(failures.empty());
        EXPECT_NEAR(library->meta().at(url.filename().string()).duration, MediaInfo::duration(url).value_or(-1), 1e-6);
        ASSERT_EQ(shownLibrary.size(), 1u);
        EXPECT_EQ(shownLibrary.back(), url);
        // The journal goes on its own queue, after the library has the recording.
        EXPECT_TRUE(test::waitUntil([&] { return !std::filesystem::exists(RecordingJournal::pathFor(url)); }, 10s));
        std::filesystem::remove(url);
    }
}

// A termination while a start is preparing (the countdown) ends it without a recording or an alert.
TEST_F(RecorderControllerTest, ACancelledStartLeavesNothing) {
    controller->start();
    ASSERT_EQ(controller->state, State::preparing);
    controller->cancelStart();
    settle();
    EXPECT_EQ(controller->state, State::idle);
    EXPECT_FALSE(controller->recorder());
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(videos().empty());
    ASSERT_FALSE(shownLibrary.empty());
    EXPECT_EQ(shownLibrary.back(), std::nullopt);

    // Outside a start it changes nothing.
    startRecording();
    controller->cancelStart();
    test::pump(100ms);
    EXPECT_EQ(controller->state, State::recording);
}

// While recording, its journal beside the file holds every mark as it is taken; a save or a discard
// takes the journal away.
TEST_F(RecorderControllerTest, TheJournalFollowsTheRecording) {
    startRecording();
    const std::filesystem::path url = *controller->fileURL();
    const std::filesystem::path journal = RecordingJournal::pathFor(url);
    auto read = [&]() -> std::optional<RecordingJournal::Contents> {
        QFile file(QString::fromStdString(journal.string()));
        return file.open(QIODevice::ReadOnly) ? RecordingJournal::decode(file.readAll()) : std::nullopt;
    };
    now += 2;
    controller->addMarker();
    now += 1;
    controller->addChapter(QStringLiteral("Guía"), QStringLiteral("/tmp/guia.pdf"));
    ASSERT_TRUE(test::waitUntil([&] { return read() && read()->chapters.size() == 2; }, 10s));
    EXPECT_EQ(read()->chapters[0], (Chapter{2.0, QStringLiteral("Marcador 1"), std::nullopt}));
    EXPECT_EQ(read()->chapters[1], (Chapter{3.0, QStringLiteral("Guía"), QStringLiteral("/tmp/guia.pdf")}));
    // Hidden, so the library lists the video alone.
    EXPECT_TRUE(test::waitUntil([&] { return library->items->size() == 1; }, 10s));
    test::pump(800ms);
    EXPECT_EQ(library->items->size(), 1u);

    controller->stop();
    ASSERT_TRUE(test::waitUntil([&] { return library->meta().contains(url.filename().string()); }, 20s));
    EXPECT_TRUE(test::waitUntil([&] { return !std::filesystem::exists(journal); }, 10s));

    startRecording();
    const std::filesystem::path second = RecordingJournal::pathFor(*controller->fileURL());
    ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(second); }, 10s));
    answer = true;
    controller->cancel();
    settle();
    EXPECT_TRUE(test::waitUntil([&] { return !std::filesystem::exists(second); }, 10s));
}

TEST(RecorderControllerValues, KeptMessageSaysHowMuchWasKept) {
    const Error full("zelvo.media", AssetWriter::diskFullCode, "lleno");
    const Error other("zelvo.media", 10, "No se pudo escribir el archivo de video: error de E/S");
    struct Case {
        double seconds;
        const Error* reason;
        const char* text;
    };
    const std::vector<Case> cases{
        {0.4, &full, "Se guardó el primer segundo de la grabación porque el disco se llenó."},
        {13.9, &full, "Se guardaron los primeros 13 segundos de la grabación porque el disco se llenó."},
        {61, &full, "Se guardó el primer minuto de la grabación porque el disco se llenó."},
        {605, &full, "Se guardaron los primeros 10 minutos de la grabación porque el disco se llenó."},
        {125, &other,
         "Se guardaron los primeros 2 minutos de la grabación. No se pudo escribir el archivo de video: error de E/S"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RecorderController::keptMessage(c.seconds, *c.reason), QString::fromUtf8(c.text)) << c.seconds;
    }
}

} // namespace
} // namespace zelvo
