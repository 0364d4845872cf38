#include "recording/RecorderController.h"

#include "cameras/BubbleController.h"
#include "cameras/BubblePresenterCamera.h"
#include "cameras/CameraManager.h"
#include "cameras/PhoneWindowController.h"
#include "cameras/SecondCamera.h"
#include "classkit/ClassKit.h"
#include "library/Library.h"
#include "library/LibraryWindow.h"
#include "platform/capture/CaptureError.h"
#include "platform/capture/ScreenAccess.h"
#include "platform/core/HostClock.h"
#include "platform/core/MainQueue.h"
#include "platform/core/SerialQueue.h"
#include "platform/desktop/Alerts.h"
#include "platform/desktop/DiskSpace.h"
#include "presenter/BarDevices.h"
#include "presenter/PresenterWindow.h"
#include "presenter/RegionPicker.h"
#include "recording/ScreenRecorder.h"
#include "settings/Devices.h"
#include "settings/DisplayWatch.h"
#include "setup/SetupPanel.h"
#include "whiteboard/DoduzezLauncher.h"
#include "whiteboard/DoduzezWindow.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

// What opens the desktop's screen-capture settings; the application shell installs it.
std::function<void()>& screenSettingsOpener() {
    static std::function<void()> opener;
    return opener;
}

// The control bar sits below the camera module; it learns of the cameras and the phone through these.
void linkBarDevices() {
    BarDevices& bar = BarDevices::shared();
    bar.cameraHasVideo = CameraManager::shared().hasVideo.get();
    bar.microphoneLevel = CameraManager::shared().level.get();
    bar.secondVisible = SecondBubbleController::shared().visible.get();
    bar.secondUserHidden = SecondBubbleController::shared().userHidden.get();
    bar.phoneVisible = PhoneWindowController::shared().visible.get();
    CameraManager::shared().hasVideo.observe(&bar, [](bool on) { BarDevices::shared().cameraHasVideo = on; });
    CameraManager::shared().level.observe(&bar, [](double level) { BarDevices::shared().microphoneLevel = level; });
    SecondBubbleController::shared().visible.observe(&bar, [](bool on) { BarDevices::shared().secondVisible = on; });
    SecondBubbleController::shared().userHidden.observe(&bar,
                                                        [](bool on) { BarDevices::shared().secondUserHidden = on; });
    PhoneWindowController::shared().visible.observe(&bar, [](bool on) { BarDevices::shared().phoneVisible = on; });
    bar.toggleCamera = [] { BubbleController::shared().toggleUserVisibility(); };
    bar.toggleSecondCamera = [] { SecondBubbleController::shared().toggleUserVisibility(); };
    bar.togglePhone = [] { PhoneWindowController::shared().toggle(); };
}

} // namespace

RecorderController::Environment RecorderController::Environment::system() {
    Environment env;
    env.clock = [] { return HostClock::now(); };
    env.screens = [] { return Screens::all(); };
    env.confirm = [](const QString& title, const QString& message, const QString& action) {
        return Alerts::confirm(title, message, action);
    };
    env.showFailure = [](const QString& title, const QString& informative) { Alerts::showFailure(title, informative); };
    env.runAlert = [](const QString& title, const QString& informative, const QStringList& buttons) {
        return Alerts::run(title, informative, buttons);
    };
    env.openScreenSettings = [] {
        if (screenSettingsOpener()) {
            screenSettingsOpener()();
        }
    };
    env.screenPreflight = [] { return !ScreenAccess::probe().has_value(); };
    env.freeBytes = [](const std::filesystem::path& path) { return DiskSpace::availableBytes(path); };
    env.batteries = [] { return PowerSource::batteries(); };
    env.library = []() -> Library& { return Library::shared(); };
    env.showLibrary = [](std::optional<std::filesystem::path> focus) { LibraryWindow::shared().show(std::move(focus)); };
    env.hideLibrary = [] { LibraryWindow::shared().hide(); };
    env.makeRecorder = [] { return ScreenRecorder::create(); };
    env.windowInfos = [] {
        std::vector<ZoomProcessor::BubbleInfo> list;
        if (auto info = BubbleController::shared().captureInfo()) {
            list.push_back(*info);
        }
        if (auto info = SecondBubbleController::shared().captureInfo()) {
            list.push_back(*info);
        }
        if (auto info = PhoneWindowController::shared().captureInfo()) {
            list.push_back(*info);
        }
        return list;
    };
    env.pickRegion = [](const Screen& screen, std::optional<Rect> current, const QString& prompt,
                        std::function<void(std::optional<Rect>)> completion) {
        RegionPicker::shared().pick(screen, current, prompt, std::move(completion));
    };
    env.input = [] { return InputMonitor::shared(); };
    env.boardAvailable = [] { return DoduzezLauncher::shared().isAvailable(); };
    env.recorderAhead = true;
    return env;
}

void RecorderController::setScreenSettingsOpener(std::function<void()> opener) {
    screenSettingsOpener() = std::move(opener);
}

RecorderController& RecorderController::shared() {
    static RecorderController* instance = [] {
        auto* made = new RecorderController(Environment::system(), Prefs::shared());
        ClassKit::setRecorder(made);
        RecorderLink::setShared(made);
        DoduzezWindow::bringBubblesToFront = [] {
            BubbleController::shared().bringToFront();
            SecondBubbleController::shared().bringToFront();
        };
        linkBarDevices();
        PresenterWindow::setCameraSource(&BubblePresenterCamera::shared());
        SetupPanel::onClose = [made] { made->closeSetup(); };
        return made;
    }();
    return *instance;
}

RecorderController::RecorderController(Environment environment, Prefs& prefs)
    : env_(std::move(environment)), prefs_(prefs) {
    lastActivity_ = env_.clock();
    if (env_.recorderAhead) {
        // The settings that decide what the next start asks of its writer; so do the displays.
        for (const PublishedSignals* setting :
             {prefs_.mode.notifier(), prefs_.displayID.notifier(), prefs_.videoQuality.notifier(),
              prefs_.fps60.notifier(), prefs_.systemAudio.notifier(), prefs_.micID.notifier()}) {
            connect(setting, &PublishedSignals::didChange, this, [this] { queueRecorderAhead(); });
        }
        state.observe(this, [this](const State& now) {
            if (now != State::recording) {
                queueRecorderAhead();
                return;
            }
            // Once the recording's first second is written, so a stop is followed by a ready start.
            QPointer<RecorderController> self(this);
            MainQueue::after(recorderAheadDelay, [self] {
                if (self) {
                    self->queueRecorderAhead();
                }
            });
        });
        connect(&DisplayWatch::shared(), &DisplayWatch::displaysChanged, this, [this] { queueRecorderAhead(); });
        queueRecorderAhead();
    }
}

// Releases the fields only; a coordinator never outlives a recording in the program.
RecorderController::~RecorderController() {
    stopZoomTracking();
}

bool RecorderController::isActive() const {
    return state == State::recording || state == State::paused;
}

bool RecorderController::usesScreen() const {
    return zelvo::usesScreen(prefs_.mode);
}

double RecorderController::recordedTime() const {
    return accumulated_ + (segmentStart_ ? env_.clock() - *segmentStart_ : 0.0);
}

// Set-up and preview

void RecorderController::openSetup() {
    if (state != State::idle && state != State::setup) {
        return;
    }
    state = State::setup;
    SetupPanel::shared().show();
    refreshPreview();
}

void RecorderController::closeSetup() {
    if (state != State::setup) {
        return;
    }
    state = State::idle;
    SetupPanel::shared().hide();
    BubbleController::shared().hide();
    CameraManager::shared().stop();
    SecondBubbleController::shared().hide();
    SecondCameraManager::shared().stop();
    PhoneWindowController::shared().hide();
}

void RecorderController::previewChanged() {
    if (state == State::setup) {
        refreshPreview();
    }
}

// Linux keeps no per-program camera or microphone permission: a device that discovery lists can be
// opened, so there is nothing to ask before picking it.
QCoro::Task<> RecorderController::refreshPreview() {
    QPointer<RecorderController> self(this);
    // Only the newest refresh touches the windows: an older one that resumes late would show stale devices.
    const uint64_t generation = ++previewGeneration_;
    const QString none = QStringLiteral("none");
    const bool wantsCamera = usesCamera(prefs_.mode) && prefs_.cameraID.get() != none;
    const bool wantsMic = prefs_.micID.get() != none;
    const std::optional<CaptureDevice> camera = wantsCamera ? Devices::camera(prefs_.cameraID) : std::nullopt;
    const std::optional<CaptureDevice> mic = wantsMic ? Devices::microphone(prefs_.micID) : std::nullopt;

    co_await CameraManager::shared().configure(camera, mic);
    if (!self || generation != previewGeneration_ || (state != State::setup && state != State::preparing)) {
        co_return;
    }
    if (camera) {
        BubbleController::shared().show();
    } else {
        BubbleController::shared().hide();
    }

    std::optional<CaptureDevice> second;
    if (prefs_.mode == RecordMode::screenCam && prefs_.secondCameraID.get() != none &&
        prefs_.secondCameraID.get() != prefs_.cameraID.get()) {
        second = Devices::camera(prefs_.secondCameraID);
    }
    co_await SecondCameraManager::shared().configure(second);
    if (!self || generation != previewGeneration_) {
        co_return;
    }
    // A refresh that resumes after the set-up closed or the recording moved on leaves the windows alone.
    if (state != State::setup && state != State::preparing) {
        co_return;
    }
    if (second && !SecondBubbleController::shared().userHidden) {
        SecondBubbleController::shared().show();
    } else {
        SecondBubbleController::shared().hide();
    }
    if (prefs_.showPhone && usesScreen()) {
        PhoneWindowController::shared().show();
    } else {
        PhoneWindowController::shared().hide();
    }
}

// Helpers of the start sequence

std::optional<Screen> RecorderController::targetScreen() const {
    const std::vector<Screen> screens = env_.screens();
    const auto wanted = static_cast<uint32_t>(prefs_.displayID.get());
    for (const Screen& screen : screens) {
        if (wanted != 0 && screen.displayID == wanted) {
            return screen;
        }
    }
    if (!screens.empty()) {
        return screens.front(); // the primary screen comes first
    }
    return std::nullopt;
}

Size RecorderController::even(Size size) {
    const auto evenPart = [](double value) {
        if (!std::isfinite(value)) {
            return 0.0;
        }
        const auto whole = static_cast<int64_t>(value);
        return static_cast<double>(whole / 2 * 2);
    };
    return Size{evenPart(size.width), evenPart(size.height)};
}

bool RecorderController::isPermissionError(const Error& error) {
    // The capture's refused-access code is the one the screen-capture framework used for it (-3801).
    if (error.domain() == CaptureError::domain && error.code() == CaptureError::userDeclined) {
        return true;
    }
    const QString text = QString::fromStdString(error.localizedDescription()).toLower();
    for (const char* word : {"tcc", "declined", "not authorized", "permission"}) {
        if (text.contains(QLatin1String(word))) {
            return true;
        }
    }
    return false;
}

double RecorderController::storedLevel(double level) {
    const double halves = std::round(2 * level) / 2; // std::round takes halves away from zero
    return std::clamp(halves, Prefs::zoomLevelBounds.low, Prefs::zoomLevelBounds.high);
}

std::optional<QString> RecorderController::preflightWarning() {
    QStringList lines;
    const std::optional<uint64_t> free = env_.freeBytes(env_.library().folder());
    const std::optional<Screen> screen = targetScreen();
    if (free && *free >= 1 && screen) {
        const Size pixels = size(prefs_.videoQuality, screen->frame.size, screen->scale);
        const double rate = prefs_.fps60 ? 60 : 30;
        const double bitRate = std::max(pixels.width * pixels.height * rate * 0.15, 6'000'000.0);
        const auto minutes =
            static_cast<int64_t>(std::floor(static_cast<double>(*free) * 8 / (bitRate + 320'000) / 60));
        if (minutes < 1) {
            lines << QStringLiteral("Casi no queda espacio en el disco para grabar.");
        } else if (minutes < 20) {
            lines << QStringLiteral("Queda espacio en el disco para unos %1 minutos de grabación.").arg(minutes);
        }
    }
    for (const Battery& battery : env_.batteries()) {
        if (battery.onBattery && battery.level < 20) {
            lines << QStringLiteral("La batería está al %1 % y el cargador no está conectado.").arg(battery.level);
        }
    }
    if (lines.isEmpty()) {
        return std::nullopt;
    }
    return lines.join(QLatin1Char('\n'));
}

bool RecorderController::confirm(const QString& title, const QString& message, const QString& ok) {
    return env_.confirm(title, message, ok);
}

void RecorderController::screenPermissionAlert() {
    const int chosen = env_.runAlert(
        QStringLiteral("Permite la grabación de pantalla"),
        QStringLiteral("Zelvo Studio solo puede grabar la pantalla en una sesión X11. Elige una sesión X11 al "
                       "iniciar sesión en el sistema. Después vuelve a abrir la app."),
        {QStringLiteral("Abrir Ajustes"), QStringLiteral("Ahora no")});
    if (chosen == 0) {
        env_.openScreenSettings();
    }
}

void RecorderController::abort() {
    state = State::idle;
    BubbleController::shared().hide();
    CameraManager::shared().stop();
    SecondBubbleController::shared().hide();
    SecondCameraManager::shared().stop();
    PhoneWindowController::shared().hide();
}

} // namespace zelvo
