#pragma once

#include "settings/RecorderLink.h"

#include <QStringList>

namespace zelvo::test {

// A recorder that holds whatever state a test sets and writes down the commands it gets.
class FakeRecorder final : public RecorderLink {
public:
    QStringList calls;
    State state = State::recording;
    double elapsed = 0;
    std::optional<QString> flash;
    bool zoomOn = false;
    bool regionOn = false;
    bool following = true;
    bool spotlightOn = false;
    double zoomLevel = 2.0;
    Scene scene = Scene::screen;
    std::optional<Screen> screen;

    // Announces a change, as the coordinator does before it changes a value.
    void announce() { emit changes_.objectWillChange(); }

    ObservableObject& observable() override { return changes_; }
    State currentState() const override { return state; }
    bool isActive() const override { return state == State::recording || state == State::paused; }
    double elapsedSeconds() const override { return elapsed; }
    std::optional<QString> currentFlash() const override { return flash; }
    bool isZoomOn() const override { return zoomOn; }
    bool isRegionOn() const override { return regionOn; }
    bool isZoomFollowing() const override { return following; }
    bool isSpotlightOn() const override { return spotlightOn; }
    double currentZoomLevel() const override { return zoomLevel; }
    Scene currentScene() const override { return scene; }
    std::optional<Screen> screenOfRecording() const override { return screen; }
    void openSetup() override { calls << QStringLiteral("openSetup"); }
    void closeSetup() override { calls << QStringLiteral("closeSetup"); }
    void previewChanged() override { calls << QStringLiteral("previewChanged"); }
    QCoro::Task<> start() override {
        calls << QStringLiteral("start");
        co_return;
    }
    void togglePause() override { calls << QStringLiteral("togglePause"); }
    void addMarker() override { calls << QStringLiteral("addMarker"); }
    void toggleDrawing() override { calls << QStringLiteral("toggleDrawing"); }
    void toggleRegion() override { calls << QStringLiteral("toggleRegion"); }
    void chooseRegion() override { calls << QStringLiteral("chooseRegion"); }
    void restart() override { calls << QStringLiteral("restart"); }
    void cancel() override { calls << QStringLiteral("cancel"); }
    void stop() override { calls << QStringLiteral("stop"); }
    void toggleBoard() override { calls << QStringLiteral("toggleBoard"); }
    void toggleKit() override { calls << QStringLiteral("toggleKit"); }
    void toggleZoom() override { calls << QStringLiteral("toggleZoom"); }
    void zoomIn() override { calls << QStringLiteral("zoomIn"); }
    void zoomOutStep() override { calls << QStringLiteral("zoomOutStep"); }
    void zoomToArea() override { calls << QStringLiteral("zoomToArea"); }
    void resetZoom() override { calls << QStringLiteral("resetZoom"); }
    void toggleZoomFollow() override { calls << QStringLiteral("toggleZoomFollow"); }
    void toggleSpotlight() override { calls << QStringLiteral("toggleSpotlight"); }
    void setScene(Scene chosen) override { calls << QStringLiteral("setScene %1").arg(static_cast<int>(chosen)); }
    void flashMessage(const QString& text) override { calls << QStringLiteral("flash ") + text; }

private:
    ObservableObject changes_;
};

} // namespace zelvo::test
