#include "settings/RecorderLink.h"

namespace zelvo {

namespace {

class IdleRecorder final : public RecorderLink {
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
    ObservableObject changes_;
};

RecorderLink*& installed() {
    static RecorderLink* link = nullptr;
    return link;
}

} // namespace

RecorderLink& RecorderLink::shared() {
    if (RecorderLink* link = installed()) {
        return *link;
    }
    static IdleRecorder idle;
    return idle;
}

void RecorderLink::setShared(RecorderLink* link) {
    installed() = link;
}

std::optional<RecorderLink::Scene> RecorderLink::sceneFromRaw(int64_t raw) {
    for (const Scene scene : allScenes) {
        if (static_cast<int64_t>(scene) == raw) {
            return scene;
        }
    }
    return std::nullopt;
}

QString RecorderLink::title(Scene scene) {
    switch (scene) {
    case Scene::screen:
        return QStringLiteral("Pantalla y burbuja");
    case Scene::me:
        return QStringLiteral("Solo yo");
    case Scene::side:
        return QStringLiteral("Yo al lado de mis diapositivas");
    case Scene::column:
        return QStringLiteral("Yo en columna");
    }
    return {};
}

QString RecorderLink::symbol(Scene scene) {
    switch (scene) {
    case Scene::screen:
        return QStringLiteral("macwindow");
    case Scene::me:
        return QStringLiteral("person.crop.rectangle.fill");
    case Scene::side:
        return QStringLiteral("rectangle.righthalf.inset.filled");
    case Scene::column:
        return QStringLiteral("rectangle.lefthalf.inset.filled");
    }
    return {};
}

} // namespace zelvo
