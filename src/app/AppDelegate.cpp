#include "app/AppDelegate.h"

#include "app/AppHotKeys.h"
#include "app/DesktopSettings.h"
#include "app/Shortcuts.h"
#include "app/SingleInstance.h"
#include "app/StallWatch.h"
#include "app/StatusItem.h"
#include "app/WelcomeWindow.h"
#include "cameras/BubbleController.h"
#include "cameras/PhoneManager.h"
#include "cameras/PhoneWindowController.h"
#include "classkit/ClassKit.h"
#include "library/Library.h"
#include "library/LibraryWindow.h"
#include "library/PlayerPage.h"
#include "platform/core/HookLog.h"
#include "platform/core/TaskPool.h"
#include "platform/desktop/Alerts.h"
#include "platform/desktop/Workspace.h"
#include "platform/devices/DeviceDiscovery.h"
#include "platform/input/HotKeys.h"
#include "presenter/ControlBar.h"
#include "presenter/ScreenDrawing.h"
#include "presenter/SpotlightOverlay.h"
#include "recording/RecordingRepair.h"
#include "settings/AppName.h"
#include "settings/DiagLog.h"
#include "settings/DisplayWatch.h"
#include "settings/Prefs.h"
#include "settings/SetAsideFiles.h"
#include "settings/WriteFailures.h"
#include "settings/SettingsProfiles.h"
#include "theme/Credit.h"
#include "theme/Theme.h"
#include "theme/ThemeStyle.h"
#include "whiteboard/DoduzezLauncher.h"
#include "whiteboard/DoduzezWindow.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLibraryInfo>
#include <QMainWindow>
#include <QMediaPlayer>
#include <QMenuBar>
#include <QMessageBox>
#include <QPalette>
#include <QTimer>
#include <QTranslator>

#include <array>
#include <filesystem>
#include <functional>

namespace zelvo {

namespace {

using State = RecorderController::State;

void perform(AppHotKeys::Command command) {
    using Command = AppHotKeys::Command;
    RecorderController& recorder = RecorderController::shared();
    switch (command) {
    case Command::toggleRecording: recorder.toggleFromHotkey(); break;
    case Command::togglePause: recorder.togglePause(); break;
    case Command::addMarker: recorder.addMarker(); break;
    case Command::toggleDrawing: recorder.toggleDrawing(); break;
    case Command::toggleBoard: recorder.toggleBoard(); break;
    case Command::toggleZoom: recorder.toggleZoom(); break;
    case Command::toggleRegion: recorder.toggleRegion(); break;
    case Command::zoomIn: recorder.zoomIn(); break;
    case Command::zoomOutStep: recorder.zoomOutStep(); break;
    case Command::zoomToArea: recorder.zoomToArea(); break;
    case Command::toggleSpotlight: recorder.toggleSpotlight(); break;
    case Command::togglePresenter: recorder.togglePresenter(); break;
    case Command::toggleKit: recorder.toggleKit(); break;
    case Command::prompterKey: recorder.prompterKey(); break;
    case Command::scene1:
    case Command::scene2:
    case Command::scene3:
    case Command::scene4: {
        const int64_t raw = static_cast<int64_t>(command) - static_cast<int64_t>(Command::scene1) + 1;
        if (const auto scene = RecorderController::sceneFromRaw(raw)) {
            recorder.setScene(*scene);
        }
        break;
    }
    }
}

bool testHooksEnabled() { return qEnvironmentVariable("ZELVO_TEST_HOOKS") == QLatin1String("1"); }

} // namespace

AppDelegate::QuitAnswer AppDelegate::quitAnswer(State state) {
    switch (state) {
    case State::recording:
    case State::paused: return QuitAnswer::refuse;
    case State::saving: return QuitAnswer::afterSave;
    case State::idle:
    case State::setup:
    case State::preparing: break;
    }
    return QuitAnswer::now;
}

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

AppDelegate::~AppDelegate() {
    for (const auto& connection : subscriptions_) {
        disconnect(connection);
    }
}

void AppDelegate::applicationDidFinishLaunching() {
    startTestTimings();
    WriteFailures::watch();
    SettingsProfiles::shared().setLiveComponents({
        .reloadClassKit = [] { ClassKit::shared().reload(); },
        .previewChanged = [] { RecorderController::shared().previewChanged(); },
        .applyBubble = [] { BubbleController::shared().applyPrefs(); },
        .applySecondBubble = [] { SecondBubbleController::shared().applyPrefs(); },
    });
    RecorderController::setScreenSettingsOpener(
        [] { DesktopSettings::open(DesktopSettings::screenCapturePane); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);

    DisplayWatch::start();
    PhoneManager::enableScreenDevices();
    applyDarkAppearance();
    loadToolkitTranslation();

    menuBar_ = AppMenus::makeMenuBar(commands());
    statusItem_ = std::make_unique<StatusItem>(commands());

    RecorderController& recorder = RecorderController::shared();
    // The status item follows every assignment of state and elapsed, one pass of the loop later.
    const auto queueStatus = [this] { QMetaObject::invokeMethod(this, [this] { updateStatus(); }, Qt::QueuedConnection); };
    subscriptions_.push_back(recorder.state.observe(this, [queueStatus](const State&) { queueStatus(); }));
    subscriptions_.push_back(recorder.elapsed.observe(this, [queueStatus](const double&) { queueStatus(); }));
    queueStatus();

    hotKeys_ = std::make_unique<AppHotKeys>(HotKeys::shared(), perform);
    hotKeys_->registerToggle();

    // The recording keys exist exactly while a recording runs or is paused.
    const auto queueRecordingFlag = [this](bool active) {
        if (recordingKeysOn_ == active) {
            return;
        }
        recordingKeysOn_ = active;
        QMetaObject::invokeMethod(this, [this, active] { recordingChanged(active); }, Qt::QueuedConnection);
    };
    subscriptions_.push_back(recorder.state.observe(this, [this, queueRecordingFlag](const State& state) {
        queueRecordingFlag(AppMenus::isActive(state));
        if (state == State::saving) {
            savingFile_ = RecorderController::shared().fileURL();
        }
        QMetaObject::invokeMethod(this, [this] { stateChanged(); }, Qt::QueuedConnection);
    }));
    queueRecordingFlag(AppMenus::isActive(recorder.state));

    LibraryWindow::shared().show();
    // Recordings a crash cut short are finished now, in the background.
    RecordingRepair::finishUnfinished(Library::shared());
    attachMenuBar();
    if (!Prefs::shared().onboarded) {
        WelcomeWindow::shared().show();
    }
    SetAsideFiles::reportSettingsStore();
    SetAsideFiles::setNoticeShower(showSetAsideNotice);
    WriteFailures::setNoticeShower(showWriteFailureNotice);
    HookLog::note("ventanas mostradas");
    // What a recording start would otherwise wait for is made once the launch has settled.
    QTimer::singleShot(readyAheadDelayMs, this, [this] {
        // The microphones a start looks up, listed once on the pool and kept until the server tells a change.
        runOnPool([provider = DeviceDiscovery::provider()] { provider->microphones(); });
        if (DoduzezLauncher::shared().isAvailable()) {
            DoduzezLauncher::shared().lookUpRuntime();
            warmUpBoard(0);
        }
    });
    QTimer::singleShot(readyAheadDelayMs + mediaFrameworkAfterMs, this, [this] { buildAhead(0); });
}

// The board's web engine starts, then its pages load and draw off the screen: each part holds the GUI thread
// for seconds on a busy machine, so each takes a turn of its own, and a Control-G pressed meanwhile is answered
// before the next. A start that comes first makes what it needs itself.
void AppDelegate::warmUpBoard(int part) {
    if (RecorderController::shared().state.get() != State::idle) {
        return;
    }
    // The pages' windows are shown off the screen, which closes a menu the teacher has just opened: the
    // next turn waits until it is closed.
    if (QApplication::activePopupWidget() != nullptr) {
        QTimer::singleShot(buildAheadStepMs, this, [this, part] { warmUpBoard(part); });
        return;
    }
    if (part == 0) {
        DoduzezWindow::shared().makeReady();
        QTimer::singleShot(buildAheadStepMs, this, [this] { warmUpBoard(1); });
        return;
    }
    DoduzezWindow::shared().warmUp();
    HookLog::note("pizarra preparada");
}

// What the first recording would otherwise make as it starts and as its save ends, one part per turn, and only
// while no recording starts or runs: a start makes whatever is still missing itself.
void AppDelegate::buildAhead(std::size_t part) {
    const std::array<std::function<void()>, 8> parts{
        [this] { mediaKeeper_ = PlayerPage::loadMediaFramework(this); },
        [this] { PlayerPage::connectSound(mediaKeeper_); },
        &ControlBar::buildAhead,
        &ScreenDrawing::buildAhead,
        &SpotlightOverlay::buildAhead,
        [] { BubbleController::shared().buildControlsAhead(); },
        [] {
            // The bubble itself only where a recording would show it.
            const Prefs& prefs = Prefs::shared();
            if (usesCamera(prefs.mode) && prefs.cameraID.get() != QLatin1String("none")) {
                BubbleController::shared().buildAhead();
            }
        },
        [] { PhoneWindowController::shared().buildAhead(); },
    };
    if (part >= parts.size()) {
        return;
    }
    if (RecorderController::shared().state.get() == State::idle) {
        parts[part]();
    }
    QTimer::singleShot(buildAheadStepMs, this, [this, part] { buildAhead(part + 1); });
}

// ZELVO_TEST_HOOK_LOG names the file where the benchmarks read the moments they time.
void AppDelegate::startTestTimings() {
    const QString file = qEnvironmentVariable("ZELVO_TEST_HOOK_LOG");
    if (!testHooksEnabled() || file.isEmpty()) {
        return;
    }
    HookLog::open(file.toStdString());
    HookLog::note("lanzamiento");
    stallWatch_ = std::make_unique<StallWatch>();
}

void AppDelegate::showSetAsideNotice(const QString& text) {
    // Not modal: the teacher can go on (and record) while it is open.
    QMessageBox* notice =
        Alerts::makeAlert(QStringLiteral("Se apartó un archivo dañado"), text, {Alerts::okTitle}).release();
    notice->setObjectName(QStringLiteral("setAsideNotice"));
    notice->setAttribute(Qt::WA_DeleteOnClose);
    Alerts::show(*notice);
}

void AppDelegate::showWriteFailureNotice(const QString& text) {
    // Not modal, like the set-aside notice: a recording can go on while it is open.
    QMessageBox* notice = Alerts::makeAlert(WriteFailures::noticeTitle, text, {Alerts::okTitle}).release();
    notice->setObjectName(QStringLiteral("writeFailureNotice"));
    notice->setAttribute(Qt::WA_DeleteOnClose);
    Alerts::show(*notice);
}

bool AppDelegate::applicationShouldHandleReopen() {
    if (!RecorderController::shared().isActive()) {
        LibraryWindow::shared().show();
    }
    return true;
}

void AppDelegate::requestQuit() {
    switch (quitAnswer(RecorderController::shared().state)) {
    case QuitAnswer::now:
        quit();
        break;
    case QuitAnswer::refuse:
        Alerts::run(QStringLiteral("Estás grabando"), QStringLiteral("Termina o descarta la grabación antes de salir."),
                    {Alerts::okTitle});
        break;
    case QuitAnswer::afterSave:
        quitAfterSave_ = true;
        break;
    }
}

void AppDelegate::applicationWillTerminate() {
    DoduzezLauncher::shared().stop();
    LibraryWindow::releaseShared();
}

void AppDelegate::terminateFromSession() {
    terminating_ = true;
    stateChanged();
}

void AppDelegate::stateChanged() {
    const State state = RecorderController::shared().state;
    if (terminating_) {
        switch (state) {
        case State::recording:
        case State::paused:
            // stop() moves on to saving at once.
            RecorderController::shared().stop();
            break;
        case State::preparing:
            // A recording that has not begun is not worth saving: the start ends at its next step.
            RecorderController::shared().cancelStart();
            break;
        case State::saving:
            break;
        case State::idle:
        case State::setup:
            quitWhenSaved();
            break;
        }
        return;
    }
    if (quitAfterSave_ && state != State::saving) {
        quitAfterSave_ = false;
        if (quitAnswer(state) == QuitAnswer::now) {
            quitWhenSaved();
        }
    }
}

bool AppDelegate::saveInFlight() const {
    if (!savingFile_) {
        return false;
    }
    std::error_code error;
    if (!std::filesystem::exists(*savingFile_, error)) {
        return false; // discarded, or the save failed and removed it
    }
    return !Library::shared().meta().contains(savingFile_->filename().string());
}

void AppDelegate::quitWhenSaved() {
    // The recorder leaves the saving state before the class folder and the library entry are written;
    // the save is complete once the library holds the file.
    if (!saveInFlight()) {
        quit();
        return;
    }
    if (!waitingForLibrary_) {
        waitingForLibrary_ = true;
        Library::shared().focus.observe(this, [this](const auto&) { quitWhenSaved(); });
        QTimer::singleShot(saveWaitLimitMs, this, [this] {
            savingFile_.reset();
            quitWhenSaved();
        });
    }
}

void AppDelegate::handleRequest(const QString& request) {
    if (request == QLatin1String(SingleInstance::reopenRequest)) {
        applicationShouldHandleReopen();
    } else if (testHooksEnabled() && request == QLatin1String("quit")) {
        requestQuit();
    } else if (testHooksEnabled() && request == QLatin1String("status-menu") && statusItem_) {
        statusItem_->popUpMenu();
    }
}

QString AppDelegate::answer(const QString& request) const {
    if (!testHooksEnabled() || request != QLatin1String("state")) {
        return {};
    }
    switch (RecorderController::shared().state.get()) {
    case State::idle: return QStringLiteral("idle");
    case State::setup: return QStringLiteral("setup");
    case State::preparing: return QStringLiteral("preparing");
    case State::recording: return QStringLiteral("recording");
    case State::paused: return QStringLiteral("paused");
    case State::saving: return QStringLiteral("saving");
    }
    return {};
}

void AppDelegate::quit() {
    terminating_ = false;
    QCoreApplication::quit();
}

void AppDelegate::updateStatus() {
    const RecorderController& recorder = RecorderController::shared();
    statusItem_->update(recorder.state, recorder.elapsed);
}

void AppDelegate::recordingChanged(bool active) { hotKeys_->setRecordingKeys(active); }

void AppDelegate::attachMenuBar() {
    QWidget* window = LibraryWindow::shared().window();
    if (window == nullptr || !menuBar_) {
        return;
    }
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        main->setMenuBar(menuBar_.release());
        return;
    }
    if (window->layout() == nullptr) {
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    menuBar_->setParent(window);
    window->layout()->setMenuBar(menuBar_.release());
}

MenuCommands AppDelegate::commands() {
    MenuCommands c;
    c.about = showAbout;
    c.hideApp = hideApplication;
    c.quit = [this] { requestQuit(); };
    c.openSetup = [] { RecorderController::shared().openSetup(); };
    c.startNow = [] { RecorderController::shared().start(); };
    c.stop = [] { RecorderController::shared().stop(); };
    c.togglePause = [] { RecorderController::shared().togglePause(); };
    c.addMarker = [] { RecorderController::shared().addMarker(); };
    c.restart = [] { RecorderController::shared().restart(); };
    c.cancel = [] { RecorderController::shared().cancel(); };
    c.showLibrary = [] { LibraryWindow::shared().show(); };
    c.openFolder = [] { Library::shared().openFolder(); };
    c.openDoduzez = [] { DoduzezLauncher::shared().open(); };
    c.doduzezAvailable = [] { return DoduzezLauncher::shared().isAvailable(); };
    c.renewDoduzezKey = [] {
        const int answer = Alerts::run(
            QStringLiteral("¿Crear una clave nueva para Zelvo Doduzez?"),
            QStringLiteral("Las tabletas y ventanas abiertas con la clave actual dejarán de ver la pizarra, y la pizarra "
                           "empieza vacía. Ábrela otra vez para ver la dirección nueva."),
            {QStringLiteral("Crear clave nueva"), Alerts::cancelTitle});
        if (answer == 0) {
            DoduzezLauncher::shared().renewAccessKey();
        }
    };
    c.reviewPermissions = [] { WelcomeWindow::shared().show(); };
    c.shortcuts = [] { Shortcuts::show(); };
    c.licenses = [] {
        const std::filesystem::path notices = AppName::resourcesFolder() / "THIRD_PARTY_NOTICES.txt";
        std::error_code error;
        if (std::filesystem::is_regular_file(notices, error)) {
            Workspace::open(notices);
        }
    };
    c.openCreditSite = [] { Workspace::open(Credit::url()); };
    return c;
}

void AppDelegate::applyDarkAppearance() {
    QApplication::setStyle(new ThemeStyle());
    QPalette dark;
    const QColor window(0x1E, 0x1F, 0x22);
    const QColor base(0x16, 0x17, 0x19);
    const QColor button(0x2C, 0x2D, 0x31);
    const QColor text(0xEC, 0xEC, 0xEE);
    const QColor muted(0x7A, 0x7B, 0x80);
    const QColor accent = Theme::brand();
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::ToolTipBase, Theme::navyDeep());
    dark.setColor(QPalette::ToolTipText, Theme::sand());
    dark.setColor(QPalette::PlaceholderText, muted);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, button);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::BrightText, QColor(0xFF, 0x45, 0x3A));
    dark.setColor(QPalette::Light, button.lighter(140));
    dark.setColor(QPalette::Midlight, button.lighter(120));
    dark.setColor(QPalette::Mid, button.darker(120));
    dark.setColor(QPalette::Dark, button.darker(160));
    dark.setColor(QPalette::Shadow, Qt::black);
    dark.setColor(QPalette::Link, accent);
    dark.setColor(QPalette::LinkVisited, accent.lighter(120));
    dark.setColor(QPalette::Highlight, accent);
    dark.setColor(QPalette::HighlightedText, Qt::white);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        dark.setColor(QPalette::Disabled, role, muted);
    }
    dark.setColor(QPalette::Disabled, QPalette::Highlight, button.lighter(130));
    QApplication::setPalette(dark);
}

bool AppDelegate::loadToolkitTranslation() {
    static const bool loaded = [] {
        auto* translator = new QTranslator(qApp);
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (!translator->load(QStringLiteral("qtbase_es"), folder)) {
            DiagLog::write(QStringLiteral("sin traducción del toolkit en %1").arg(folder));
            delete translator;
            return false;
        }
        QCoreApplication::installTranslator(translator);
        return true;
    }();
    return loaded;
}

void AppDelegate::showAbout() {
    auto* box = new QMessageBox();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Acerca de Zelvo Studio"));
    box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    // Our own fixed texts: the name and version above, the credit with its link below, centred.
    box->setText(QStringLiteral("<p style=\"font-size:15pt; font-weight:600\">%1</p><p>%2</p>")
                     .arg(QApplication::applicationName().toHtmlEscaped(),
                          QApplication::applicationVersion().toHtmlEscaped()));
    box->setInformativeText(QStringLiteral("<div style=\"text-align:center; font-size:11pt\">%1<br><a href=\"%2\">%3</a></div>")
                                .arg(Credit::text().toHtmlEscaped(), Credit::url().toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                     Credit::site().toHtmlEscaped()));
    box->setTextInteractionFlags(Qt::TextBrowserInteraction);
    box->addButton(Alerts::okTitle, QMessageBox::AcceptRole);
    Alerts::show(*box);
}

void AppDelegate::hideApplication() {
    for (QWidget* window : AppMenus::ordinaryWindows()) {
        window->hide();
    }
}

} // namespace zelvo
