#pragma once

#include "platform/core/Published.h"
#include "platform/geometry/Screens.h"

#include <QCoroTask>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace zelvo {

// The recording coordinator as the windows below it see it: its state, the values the control bar
// and the set-up panel show, and the commands they send. The coordinator sits above these windows
// and registers itself with setShared at start-up; until then (and in tests that install nothing)
// shared() is an idle coordinator that ignores every command. GUI thread.
class RecorderLink {
public:
    enum class State { idle, setup, preparing, recording, paused, saving };
    enum class Scene : int64_t { screen = 1, me = 2, side = 3, column = 4 };
    static constexpr std::array<Scene, 4> allScenes{Scene::screen, Scene::me, Scene::side, Scene::column};
    static std::optional<Scene> sceneFromRaw(int64_t raw);
    static QString title(Scene scene);
    // Name of the icon (resources/icons) of the scene menu.
    static QString symbol(Scene scene);

    virtual ~RecorderLink() = default;

    static RecorderLink& shared();
    // Installs the coordinator (nullptr goes back to the idle one).
    static void setShared(RecorderLink* link);

    // objectWillChange() fires before any of the values below changes.
    virtual ObservableObject& observable() = 0;
    virtual State currentState() const = 0;
    // Recording or paused.
    virtual bool isActive() const = 0;
    virtual double elapsedSeconds() const = 0;
    virtual std::optional<QString> currentFlash() const = 0;
    virtual bool isZoomOn() const = 0;
    virtual bool isRegionOn() const = 0;
    virtual bool isZoomFollowing() const = 0;
    virtual bool isSpotlightOn() const = 0;
    virtual double currentZoomLevel() const = 0;
    virtual Scene currentScene() const = 0;
    // The display being recorded; none outside a recording.
    virtual std::optional<Screen> screenOfRecording() const = 0;

    // Set-up and preview.
    virtual void openSetup() = 0;
    virtual void closeSetup() = 0;
    virtual void previewChanged() = 0;
    virtual QCoro::Task<> start() = 0;

    // Commands of a running recording; each does nothing where it does not apply.
    virtual void togglePause() = 0;
    virtual void addMarker() = 0;
    virtual void toggleDrawing() = 0;
    virtual void toggleRegion() = 0;
    virtual void chooseRegion() = 0;
    virtual void restart() = 0;
    virtual void cancel() = 0;
    virtual void stop() = 0;
    virtual void toggleBoard() = 0;
    virtual void toggleKit() = 0;
    virtual void toggleZoom() = 0;
    virtual void zoomIn() = 0;
    virtual void zoomOutStep() = 0;
    virtual void zoomToArea() = 0;
    virtual void resetZoom() = 0;
    virtual void toggleZoomFollow() = 0;
    virtual void toggleSpotlight() = 0;
    virtual void setScene(Scene scene) = 0;
    // Shows the text as the control bar's short notice.
    virtual void flashMessage(const QString& text) = 0;
};

// A coordinator that is idle and ignores every command: what RecorderLink::shared() answers before the
// real one is installed, and the base of test stand-ins that count only the calls they care about.
class IdleRecorderLink : public RecorderLink {
public:
    ObservableObject& observable() override { return changes_; }
    State currentState() const override { return State::idle; }
    bool isActive() const override { return false; }
    double elapsedSeconds() const override { return 0; }
    std::optional<QString> currentFlash() const override { return std::nullopt; }
    bool isZoomOn() const override { return false; }
    bool isRegionOn() const override { return false; }
    bool isZoomFollowing() const override { return true; }
    bool isSpotlightOn() const override { return false; }
    double currentZoomLevel() const override { return 2.0; }
    Scene currentScene() const override { return Scene::screen; }
    std::optional<Screen> screenOfRecording() const override { return std::nullopt; }
    void openSetup() override {}
    void closeSetup() override {}
    void previewChanged() override {}
    QCoro::Task<> start() override;
    void togglePause() override {}
    void addMarker() override {}
    void toggleDrawing() override {}
    void toggleRegion() override {}
    void chooseRegion() override {}
    void restart() override {}
    void cancel() override {}
    void stop() override {}
    void toggleBoard() override {}
    void toggleKit() override {}
    void toggleZoom() override {}
    void zoomIn() override {}
    void zoomOutStep() override {}
    void zoomToArea() override {}
    void resetZoom() override {}
    void toggleZoomFollow() override {}
    void toggleSpotlight() override {}
    void setScene(Scene) override {}
    void flashMessage(const QString&) override {}

private:
    ObservableObject changes_;
};

} // namespace zelvo
