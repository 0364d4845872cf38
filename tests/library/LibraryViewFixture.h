#pragma once

#include "settings/RecorderLink.h"

namespace zelvo::test {

// A coordinator that only counts the set-up requests; installed while it lives.
class CountingRecorder final : public RecorderLink {
public:
    CountingRecorder() { RecorderLink::setShared(this); }
    ~CountingRecorder() override { RecorderLink::setShared(nullptr); }

    int setupRequests = 0;

    ObservableObject& observable() override { return observable_; }
    State currentState() const override { return State::idle; }
    bool isActive() const override { return false; }
    double elapsedSeconds() const override { return 0; }
    std::optional<QString> currentFlash() const override { return std::nullopt; }
    bool isZoomOn() const override { return false; }
    bool isRegionOn() const override { return false; }
    bool isZoomFollowing() const override { return false; }
    bool isSpotlightOn() const override { return false; }
    double currentZoomLevel() const override { return 1; }
    Scene currentScene() const override { return Scene::screen; }
    std::optional<Screen> screenOfRecording() const override { return std::nullopt; }
    void openSetup() override { ++setupRequests; }
    void closeSetup() override {}
    void previewChanged() override {}
    QCoro::Task<> start() override { co_return; }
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
    ObservableObject observable_;
};

} // namespace zelvo::test
