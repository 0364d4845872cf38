#pragma once

#include "settings/RecorderLink.h"

#include <QCoroTask>

namespace zelvo::test {

// The settings, defaults and log of the whole test program live in one private folder, set before the
// first test makes the shared settings object.
void usePrivateSettings();

// A coordinator that counts the commands the set-up panel sends.
class FakeRecorderLink : public RecorderLink {
public:
    int closeSetups = 0;
    int previewChanges = 0;
    int starts = 0;
    int startsFinished = 0;

    ObservableObject& observable() override { return observable_; }
    State currentState() const override { return State::setup; }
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
    void closeSetup() override { ++closeSetups; }
    void previewChanged() override { ++previewChanges; }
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
    ObservableObject observable_;
};

// Installs a fake coordinator and a counting bubble refresher for one test.
class InstalledFakes {
public:
    InstalledFakes();
    ~InstalledFakes();
    InstalledFakes(const InstalledFakes&) = delete;
    InstalledFakes& operator=(const InstalledFakes&) = delete;

    FakeRecorderLink link;
    int bubbleRefreshes = 0;
};

} // namespace zelvo::test
