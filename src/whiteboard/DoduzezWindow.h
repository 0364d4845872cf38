#pragma once

#include "platform/core/Published.h"
#include "platform/geometry/Screens.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWebEngineView>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QTimer;
class QWebEngineProfile;

namespace zelvo {

// The whiteboard over the recorded screen: a mirror window that the recording captures, showing the
// board's mirror page and letting the mouse through, and above it, as its child, the interactive
// window where the teacher writes, left out of the recording. GUI thread.
class DoduzezWindow : public ObservableObject {
    Q_OBJECT
public:
    static DoduzezWindow& shared();
    // The pages keep their storage under the profile's name; the program's one board uses
    // defaultProfile. The web engine lets go of a deleted profile's storage some time later, and a new
    // board on the same name meanwhile can wait long for its pages (tests make one board after another).
    static constexpr const char* defaultProfile = "zelvo-doduzez";
    explicit DoduzezWindow(QString profileName = QString::fromLatin1(defaultProfile));
    ~DoduzezWindow() override;

    // The board is meant to be visible.
    Published<bool> shown{false, this};

    // Makes the windows and their web engine, once.
    void makeReady();
    // Makes the windows, starts the server, loads both pages and lets them draw once off the screen, so
    // that the board shows at once when the teacher asks for it: a page's first picture takes the web
    // engine seconds. Nothing is mapped; the next prepare() or show() takes the windows back. The program
    // calls it once it is idle after launch, and the board again at the end of each recording.
    void warmUp();
    // Puts both windows over the screen's visible frame, ordered in and fully transparent, and starts
    // loading the pages.
    void prepare(const Screen& screen);
    // The mirror window's X11 id; none before the windows exist.
    std::optional<uint32_t> windowID() const;
    // Orders both windows out unless the board is shown.
    void park();
    void show();
    void hide();
    void toggle();
    // Hides the board at once.
    void endRecording();

    // Brings the camera bubbles above the board when it shows; set by the recording coordinator.
    static inline std::function<void()> bringBubblesToFront;

    bool isLoaded() const { return loaded_; }
    // Both pages, as last loaded, have finished loading in shown views.
    bool pagesDrawn() const { return pagesDrawn_; }
    QWidget* interactiveWindow() const { return window_; }
    QWidget* mirrorWindow() const { return mirror_; }
    QWebEngineView* interactiveView() const { return webView_; }
    QWebEngineView* mirrorPageView() const { return mirrorView_; }

private:
    void makeWindow();
    void setPainted(bool painted);
    // What the X server shows in the windows before they paint: their own colours, or nothing of their own.
    void setServerBackgrounds(bool own);
    void endWarmUp();
    void reloadPages();
    // Deletes both windows with their pages, then the pages' profile.
    void releasePages();
    void loadIfNeeded();
    void resumeUnfinishedLoads();
    void track(QWebEngineView* view, const QUrl& url);
    void ask(QWebEngineView* view, const QUrl& url);
    void watchLoads();
    // A load ended; the pages count as drawn once none is left and the views show.
    void loadEnded(QWebEngineView* view);
    std::vector<QWidget*> windows() const;
    // Maps both windows, once the window manager has let go of them after an earlier hide (at most a second).
    void mapWindows(int waitedMs = 0, int retakes = 0);
    void checkTakenIn(int waitedMs, int retakes);
    void fade(double to, int milliseconds, bool easeOut, std::function<void()> done);

    QPointer<QWidget> window_;
    QPointer<QWebEngineView> webView_;
    QPointer<QWidget> mirror_;
    QPointer<QWebEngineView> mirrorView_;
    const QString profileName_;
    QWebEngineProfile* profile_ = nullptr;
    QPointer<QVariantAnimation> animation_;
    bool loaded_ = false;
    bool loading_ = false;
    // A page failed, or the access key changed, since both pages were last asked for.
    bool pagesStale_ = false;
    bool mapWanted_ = false;
    // Both windows are shown off the screen for the pages to draw.
    bool warming_ = false;
    // The pages have been on the screen since they were last loaded: the next recording wants them fresh.
    bool pagesShown_ = false;
    // Both pages, as last loaded, have drawn in shown views (on the screen or off it): a board that did not
    // show in a recording needs no new drawing at its end, which would hold the GUI thread at every save.
    bool pagesDrawn_ = false;

    // A page asked for and not finished yet.
    struct PendingLoad {
        QUrl url;
        int progress = -1;
        // Host time of the request or of the last change of progress.
        double lastActivity = 0;
        int retries = 0;
        // A prepared board stopped asking for it; it may still come.
        bool givenUp = false;
    };
    std::map<QWebEngineView*, PendingLoad> unfinished_;
    QTimer* watchdog_ = nullptr;
};

} // namespace zelvo
