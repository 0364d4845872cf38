#include "settings/RecorderLink.h"

namespace zelvo {

namespace {

RecorderLink*& installed() {
    static RecorderLink* link = nullptr;
    return link;
}

} // namespace

QCoro::Task<> IdleRecorderLink::start() {
    co_return;
}

RecorderLink& RecorderLink::shared() {
    if (RecorderLink* link = installed()) {
        return *link;
    }
    static IdleRecorderLink idle;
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
