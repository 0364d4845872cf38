#include "whiteboard/DoduzezWindow.h"

#include "platform/core/HostClock.h"
#include "platform/desktop/Alerts.h"
#include "platform/desktop/FloatingPanel.h"
#include "settings/DiagLog.h"
#include "theme/Theme.h"
#include "whiteboard/DoduzezLauncher.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFileDialog>
#include <QOpenGLWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

// A page that shows no progress for this long while its window is on screen is asked for again, and after
// each retry the wait doubles, up to maxStallSeconds: the local server answers in well under a second, but
// on a busy machine the web engine itself can take tens of seconds to start a page, and asking again sooner
// only starts it over.
constexpr double stallSeconds = 4.0;
constexpr double maxStallSeconds = 32.0;
constexpr int maxRetries = 3;
// The web engine's progress once a page's document has come: the page is in use from then on, though a
// late picture or script can keep it loading for long on a busy machine.
constexpr int arrivedProgress = 70;

// Hides a board window for good: a map the window manager has not answered yet must not show it afterwards.
void withdraw(QWidget& window) {
    window.hide();
    FloatingPanel::keepWithdrawn(window);
}

// The page's own dialogs, served by the program: alert, confirm and the file input.
class BoardPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptAlert(const QUrl&, const QString& message) override {
        Alerts::run(message, QString(), {Alerts::okTitle});
    }

    bool javaScriptConfirm(const QUrl&, const QString& message) override {
        return Alerts::run(message, QString(), {Alerts::okTitle, Alerts::cancelTitle}) == 0;
    }

    QStringList chooseFiles(FileSelectionMode mode, const QStringList&, const QStringList&) override {
        QWidget* parent = QWebEngineView::forPage(this);
        if (mode == FileSelectOpenMultiple) {
            return QFileDialog::getOpenFileNames(parent);
        }
        const QString file = QFileDialog::getOpenFileName(parent);
        return file.isEmpty() ? QStringList() : QStringList{file};
    }
};

// The page's own background is opaque, the colour of its window: a transparent page inside an opaque
// window shows nothing but that window's background on software OpenGL, composited or not.
QWebEngineView* makeView(QWebEngineProfile* profile, QWidget* parent, bool interactive, const QColor& background) {
    auto* view = new QWebEngineView(parent);
    auto* page = interactive ? new BoardPage(profile, view) : new QWebEnginePage(profile, view);
    view->setPage(page);
    page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    page->setBackgroundColor(background);
    return view;
}

QWidget* makeHost(QWidget* parent, QWebEngineView* view, const QColor& background) {
    auto* host = new QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    host->setAttribute(Qt::WA_DeleteOnClose, false);
    QPalette palette = host->palette();
    palette.setColor(QPalette::Window, background);
    host->setPalette(palette);
    host->setAutoFillBackground(true);
    // The web view draws through a texture; a window learns it needs one only when the view's first
    // page appears and then makes itself anew, with another X11 id. An idle texture child from the
    // start keeps the id the recording was given.
    auto* texture = new QOpenGLWidget(host);
    texture->setGeometry(0, 0, 1, 1);
    texture->hide();
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    view->setParent(host);
    layout->addWidget(view);
    return host;
}

} // namespace

DoduzezWindow& DoduzezWindow::shared() {
    static auto* instance = new DoduzezWindow();
    return *instance;
}

DoduzezWindow::DoduzezWindow(QString profileName) : profileName_(std::move(profileName)) {
    // The shared board lives for the whole program; its pages and profile must still go before the web
    // engine shuts down with the application.
    if (QCoreApplication::instance() != nullptr) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &DoduzezWindow::releasePages);
    }
}

DoduzezWindow::~DoduzezWindow() { releasePages(); }

void DoduzezWindow::releasePages() {
    unfinished_.clear();
    loaded_ = false;
    delete window_;
    delete mirror_;
    delete profile_;
    profile_ = nullptr;
}

void DoduzezWindow::makeWindow() {
    profile_ = new QWebEngineProfile(profileName_, this);
    // The board's pages always come from the server: nothing is kept in a cache to be cleared (clearing
    // a cache while the first page loads stalls that load).
    profile_->setHttpCacheType(QWebEngineProfile::NoCache);

    const QColor nearBlack(5, 8, 11);
    mirrorView_ = makeView(profile_, nullptr, false, nearBlack);
    webView_ = makeView(profile_, nullptr, true, Theme::navy());

    // The mirror: near-black until the page draws, never takes the mouse.
    mirror_ = makeHost(nullptr, mirrorView_, nearBlack);
    mirror_->setWindowFlag(Qt::WindowTransparentForInput, true);
    mirror_->setWindowTitle(QStringLiteral("Zelvo Doduzez"));

    // The interactive window is the mirror's child: the window manager keeps it above the mirror.
    window_ = makeHost(mirror_, webView_, Theme::navy());
    window_->setWindowTitle(QStringLiteral("Zelvo Doduzez"));

    if (const auto main = Screens::main()) {
        const QRect frame = Screens::toQt(main->visibleFrame).toAlignedRect();
        mirror_->setGeometry(frame);
        window_->setGeometry(frame);
    }

    for (QWebEngineView* view : {webView_.data(), mirrorView_.data()}) {
        connect(view->page(), &QWebEnginePage::loadingChanged, this, [this, view](const QWebEngineLoadingInfo& info) {
            switch (info.status()) {
            case QWebEngineLoadingInfo::LoadStartedStatus:
            case QWebEngineLoadingInfo::LoadStoppedStatus: // a navigation replaced by the same page asked again
                return;
            case QWebEngineLoadingInfo::LoadSucceededStatus:
                loadEnded(view);
                return;
            case QWebEngineLoadingInfo::LoadFailedStatus:
                unfinished_.erase(view);
                loaded_ = false;
                pagesStale_ = true;
                pagesDrawn_ = false;
                return;
            }
        });
        connect(view, &QWebEngineView::loadProgress, this, [this, view](int progress) {
            const auto entry = unfinished_.find(view);
            if (entry == unfinished_.end()) {
                return;
            }
            if (progress >= arrivedProgress) {
                // Asked for again, it would lose what the teacher has drawn on it meanwhile.
                loadEnded(view);
                return;
            }
            if (entry->second.progress != progress) {
                entry->second.progress = progress;
                entry->second.lastActivity = HostClock::now();
            }
        });
    }
    // The first pages after the web engine starts sometimes stall before any answer is read, with
    // neither progress nor an error; asking again brings them.
    // A new access key: both pages are asked for again with it.
    connect(&DoduzezLauncher::shared(), &DoduzezLauncher::accessKeyChanged, this, [this] {
        loaded_ = false;
        pagesStale_ = true;
        if (shown || warming_) {
            loadIfNeeded();
        }
    });
    watchdog_ = new QTimer(this);
    watchdog_->setInterval(1000);
    connect(watchdog_, &QTimer::timeout, this, [this] { watchLoads(); });
    connect(webView_->page(), &QWebEnginePage::fullScreenRequested, this,
            [this](QWebEngineFullScreenRequest request) {
                request.accept();
                if (window_ == nullptr) {
                    return;
                }
                if (request.toggleOn()) {
                    window_->showFullScreen();
                } else {
                    window_->setWindowState(Qt::WindowMaximized);
                }
            });
    mirror_->winId();
}

std::vector<QWidget*> DoduzezWindow::windows() const {
    std::vector<QWidget*> list;
    if (mirror_ != nullptr) {
        list.push_back(mirror_);
    }
    if (window_ != nullptr) {
        list.push_back(window_);
    }
    return list;
}

std::optional<uint32_t> DoduzezWindow::windowID() const {
    if (mirror_ == nullptr) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(mirror_->winId());
}

// While the board is only prepared (ordered in, transparent) neither window paints and the web views
// stay hidden: composing two screen-sized pages on every expose would hold the GUI thread for nothing.
void DoduzezWindow::setPainted(bool painted) {
    for (QWebEngineView* view : {webView_.data(), mirrorView_.data()}) {
        if (view != nullptr) {
            view->setVisible(painted);
        }
    }
    for (QWidget* w : windows()) {
        w->setUpdatesEnabled(painted);
    }
    if (painted && loaded_ && unfinished_.empty()) {
        pagesDrawn_ = true;
    }
}

// A window mapped during a recording holds, until it has painted, a copy of the screen where it appears, our
// panels too; the mirror is recorded from its first frame. Filled with their own colours instead, the board's
// windows show the board's ground from their map on.
void DoduzezWindow::setServerBackgrounds(bool own) {
    for (QWidget* w : windows()) {
        FloatingPanel::setServerBackground(*w, own ? std::optional(w->palette().color(QPalette::Window)) : std::nullopt);
    }
}

void DoduzezWindow::loadEnded(QWebEngineView* view) {
    const auto entry = unfinished_.find(view);
    const bool late = entry != unfinished_.end() && entry->second.givenUp;
    unfinished_.erase(view);
    // Pages a prepared board gave up on can still come: once both are in, it need not ask for them again.
    if (late && !loading_ && !pagesStale_ && unfinished_.empty()) {
        loaded_ = true;
    }
    if (loaded_ && unfinished_.empty() && webView_ != nullptr && mirrorView_ != nullptr && webView_->isVisible() &&
        mirrorView_->isVisible()) {
        pagesDrawn_ = true;
    }
}

void DoduzezWindow::makeReady() {
    if (window_ == nullptr) {
        makeWindow();
    }
}

void DoduzezWindow::warmUp() {
    makeReady();
    if (window_ == nullptr || mirror_ == nullptr || shown || mapWanted_ || warming_) {
        return;
    }
    warming_ = true;
    for (QWidget* w : windows()) {
        w->setAttribute(Qt::WA_DontShowOnScreen, true);
        w->show();
    }
    setPainted(true);
    loadIfNeeded();
}

void DoduzezWindow::endWarmUp() {
    if (!warming_) {
        return;
    }
    warming_ = false;
    for (QWidget* w : windows()) {
        w->hide();
        w->setAttribute(Qt::WA_DontShowOnScreen, false);
    }
}

void DoduzezWindow::prepare(const Screen& screen) {
    makeReady();
    if (window_ == nullptr || mirror_ == nullptr) {
        return;
    }
    endWarmUp();
    const QRect frame = Screens::toQt(screen.visibleFrame).toAlignedRect();
    mirror_->setGeometry(frame);
    window_->setGeometry(frame);
    for (QWidget* w : windows()) {
        w->setWindowOpacity(0);
    }
    if (!shown) {
        setPainted(false);
        // Without a compositing manager the opacity does nothing: mapped with nothing of their own to show,
        // the windows hold what the screen showed and the teacher sees no change.
        setServerBackgrounds(false);
    }
    mapWindows();
    // Pages the teacher has not seen since they came are as fresh as a reload would make them.
    if (loaded_ && !shown && pagesShown_) {
        reloadPages();
    }
    resumeUnfinishedLoads();
    QMetaObject::invokeMethod(this, [this] { loadIfNeeded(); }, Qt::QueuedConnection);
}

void DoduzezWindow::reloadPages() {
    pagesShown_ = false;
    for (QWebEngineView* view : {webView_.data(), mirrorView_.data()}) {
        if (!unfinished_.contains(view)) {
            track(view, view->url());
            view->triggerPageAction(QWebEnginePage::ReloadAndBypassCache);
        }
    }
}

void DoduzezWindow::loadIfNeeded() {
    if (loaded_ || loading_ || webView_ == nullptr || mirrorView_ == nullptr) {
        return;
    }
    loading_ = true;
    [](DoduzezWindow* self) -> QCoro::Task<> {
        QPointer<DoduzezWindow> guard(self);
        const bool up = co_await DoduzezLauncher::shared().ensureServer();
        if (guard == nullptr) {
            co_return;
        }
        self->loading_ = false;
        if (!up || self->loaded_ || self->webView_ == nullptr || self->mirrorView_ == nullptr) {
            co_return;
        }
        self->loaded_ = true;
        self->pagesStale_ = false;
        self->pagesShown_ = self->shown;
        const DoduzezLauncher& launcher = DoduzezLauncher::shared();
        self->ask(self->mirrorView_, launcher.pageUrl(QStringLiteral("vista=espejo")));
        self->ask(self->webView_, launcher.pageUrl(QStringLiteral("desde=app")));
    }(this);
}

// Watches a load from now on until it finishes.
void DoduzezWindow::track(QWebEngineView* view, const QUrl& url) {
    pagesDrawn_ = false;
    unfinished_[view] = PendingLoad{url, -1, HostClock::now(), 0};
    watchdog_->start();
}

void DoduzezWindow::ask(QWebEngineView* view, const QUrl& url) {
    track(view, url);
    view->load(url);
}

void DoduzezWindow::watchLoads() {
    const double now = HostClock::now();
    for (auto entry = unfinished_.begin(); entry != unfinished_.end();) {
        QWebEngineView* view = entry->first;
        if (view != webView_ && view != mirrorView_) {
            entry = unfinished_.erase(entry);
            continue;
        }
        PendingLoad& load = entry->second;
        if (load.givenUp) {
            ++entry;
            continue;
        }
        // A prepared board hides its views but its windows are on screen, and so are its loads.
        const bool onScreen = view->window()->isVisible();
        if (!onScreen) {
            // An ordered-out page is asked for again when its window comes back.
            load.lastActivity = now;
        }
        // A shown board goes on asking after the first retries are spent.
        const double patience = std::min(stallSeconds * std::exp2(load.retries), maxStallSeconds);
        if (!onScreen || now - load.lastActivity < patience) {
            ++entry;
            continue;
        }
        if (load.retries == maxRetries) {
            DiagLog::write(QStringLiteral("pizarra: la página %1 no cargó").arg(load.url.toString()));
        }
        if (load.retries >= maxRetries && !shown) {
            // As after a failed navigation: the next prepare() or show() asks for both pages anew, unless
            // the page still comes meanwhile.
            loaded_ = false;
            load.givenUp = true;
            ++entry;
            continue;
        }
        ++load.retries;
        load.progress = -1;
        load.lastActivity = now;
        if (load.retries <= maxRetries) {
            DiagLog::write(QStringLiteral("pizarra: la página %1 no avanza; se pide otra vez").arg(load.url.toString()));
        }
        const QUrl url = load.url;
        ++entry; // a new load may end the stalled one at once and drop its entry
        view->load(url);
    }
    if (std::all_of(unfinished_.begin(), unfinished_.end(),
                    [](const auto& entry) { return entry.second.givenUp; })) {
        watchdog_->stop();
    }
}

// A page whose first navigation was under way when its window was ordered out never finishes it; asking
// again once the window is on screen does.
void DoduzezWindow::resumeUnfinishedLoads() {
    const auto pages = unfinished_; // a new load may finish the old one at once and drop its entry
    for (const auto& [view, load] : pages) {
        // A page given up on is asked for anew with the other one.
        if (view != nullptr && !load.givenUp && view->window()->isVisible()) {
            if (const auto entry = unfinished_.find(view); entry != unfinished_.end()) {
                entry->second.progress = -1;
                entry->second.lastActivity = HostClock::now();
            }
            view->load(load.url);
        }
    }
}

void DoduzezWindow::mapWindows(int waitedMs, int retakes) {
    mapWanted_ = true;
    const std::vector<QWidget*> hosts = windows();
    const bool withdrawing =
        std::any_of(hosts.begin(), hosts.end(), [](const QWidget* w) { return FloatingPanel::stillWithdrawing(*w); });
    constexpr int stepMs = 20;
    if (withdrawing && waitedMs < 1000) {
        QTimer::singleShot(stepMs, this, [this, waitedMs, retakes] {
            if (mapWanted_ && window_ != nullptr && mirror_ != nullptr) {
                mapWindows(waitedMs + stepMs, retakes);
            }
        });
        return;
    }
    for (QWidget* w : hosts) {
        // Marked maximized at every map: a new geometry clears the mark, and the toolkit forgets it when a
        // manager writes the window's states without it (see checkTakenIn).
        if ((w->windowState() & Qt::WindowFullScreen) == 0) {
            w->setWindowState(w->windowState() | Qt::WindowMaximized);
        }
    }
    mirror_->show();
    mirror_->raise();
    window_->show();
    window_->raise();
    checkTakenIn(0, retakes);
}

// Both windows must be taken in as maximized: a borderless window of the screen's size that is not is taken by
// some managers (openbox) for a full-screen one, stacked over the control bar once it has the focus. A manager
// that was still withdrawing them can take them in with their states erased; they are then withdrawn and
// mapped anew. The interactive window gets the focus once it is placed.
void DoduzezWindow::checkTakenIn(int waitedMs, int retakes) {
    if (!mapWanted_ || window_ == nullptr || mirror_ == nullptr || !window_->isVisible()) {
        return;
    }
    bool pending = false;
    bool erased = false;
    for (QWidget* w : windows()) {
        if ((w->windowState() & Qt::WindowFullScreen) != 0) {
            continue;
        }
        const std::optional<bool> carries =
            FloatingPanel::carriesStates(*w, {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"});
        pending = pending || !carries;
        erased = erased || (carries && !*carries);
    }
    constexpr int stepMs = 50;
    if (erased && retakes < 2) {
        for (QWidget* w : windows()) {
            withdraw(*w);
        }
        mapWindows(0, retakes + 1);
        return;
    }
    if (pending && waitedMs < 3000) {
        QTimer::singleShot(stepMs, this, [this, waitedMs, retakes] { checkTakenIn(waitedMs + stepMs, retakes); });
        return;
    }
    if (shown) {
        window_->activateWindow();
    }
}

void DoduzezWindow::park() {
    if (shown) {
        return;
    }
    mapWanted_ = false;
    for (QWidget* w : windows()) {
        withdraw(*w);
    }
}

void DoduzezWindow::fade(double to, int milliseconds, bool easeOut, std::function<void()> done) {
    if (animation_ != nullptr) {
        animation_->stop();
        animation_->deleteLater();
    }
    const std::vector<QWidget*> targets = windows();
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(targets.empty() ? 0.0 : targets.front()->windowOpacity());
    animation->setEndValue(to);
    animation->setDuration(milliseconds);
    animation->setEasingCurve(easeOut ? QEasingCurve::OutCubic : QEasingCurve::InOutCubic);
    std::vector<QPointer<QWidget>> guarded(targets.begin(), targets.end());
    connect(animation, &QVariantAnimation::valueChanged, this, [guarded](const QVariant& value) {
        for (const auto& w : guarded) {
            if (w != nullptr) {
                w->setWindowOpacity(value.toDouble());
            }
        }
    });
    connect(animation, &QVariantAnimation::finished, this, [this, done = std::move(done)] {
        if (done) {
            QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
        }
    });
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void DoduzezWindow::show() {
    if (window_ == nullptr || mirror_ == nullptr) {
        return;
    }
    endWarmUp();
    QMetaObject::invokeMethod(this, [this] { loadIfNeeded(); }, Qt::QueuedConnection);
    shown = true;
    pagesShown_ = true;
    for (QWidget* w : windows()) {
        w->setWindowOpacity(0);
    }
    setPainted(true);
    setServerBackgrounds(true);
    mapWindows();
    resumeUnfinishedLoads();
    if (bringBubblesToFront) {
        bringBubblesToFront();
    }
    fade(1.0, 280, true, nullptr);
}

void DoduzezWindow::hide() {
    if (!shown) {
        return;
    }
    shown = false;
    std::vector<QPointer<QWidget>> targets;
    for (QWidget* w : windows()) {
        targets.emplace_back(w);
    }
    fade(0.0, 320, false, [this, targets] {
        if (shown) {
            return;
        }
        mapWanted_ = false;
        for (const auto& w : targets) {
            if (w != nullptr) {
                withdraw(*w);
            }
        }
    });
}

void DoduzezWindow::toggle() {
    if (shown) {
        hide();
    } else {
        show();
    }
}

void DoduzezWindow::endRecording() {
    if (animation_ != nullptr) {
        animation_->stop();
    }
    shown = false;
    mapWanted_ = false;
    for (QWidget* w : windows()) {
        withdraw(*w);
    }
    // The next recording's pages are made fresh and drawn now, while nobody waits for them; pages that were
    // drawn and never shown since are kept as they are.
    if (loaded_) {
        if (pagesShown_) {
            reloadPages();
        }
        if (!pagesDrawn_) {
            warmUp();
        }
    }
}

} // namespace zelvo
