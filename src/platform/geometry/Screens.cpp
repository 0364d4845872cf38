#include "platform/geometry/Screens.h"

#include "platform/core/MallocPtr.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QThread>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zelvo {

namespace {

template <class T>
using Reply = MallocPtr<T>;

xcb_connection_t* x11Connection() {
    auto* app = qGuiApp;
    if (app == nullptr) {
        return nullptr;
    }
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Names of the RandR outputs and monitors of the first X screen, each with the output id it stands for.
std::map<std::string, uint32_t> randrOutputsByName(xcb_connection_t* connection) {
    std::map<std::string, uint32_t> byName;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen == nullptr) {
        return byName;
    }
    const auto monitorsCookie = xcb_randr_get_monitors(connection, screen->root, 1);
    auto resources = own(xcb_randr_get_screen_resources_current_reply(
        connection, xcb_randr_get_screen_resources_current(connection, screen->root), nullptr));
    auto monitors = own(xcb_randr_get_monitors_reply(connection, monitorsCookie, nullptr));
    if (!resources) {
        return byName;
    }
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    // All requests first, then the replies: one round trip's wait instead of one per output.
    std::vector<xcb_randr_get_output_info_cookie_t> cookies;
    for (int i = 0; i < count; ++i) {
        cookies.push_back(xcb_randr_get_output_info(connection, outputs[i], resources->config_timestamp));
    }
    for (int i = 0; i < count; ++i) {
        auto info = own(xcb_randr_get_output_info_reply(connection, cookies[static_cast<size_t>(i)], nullptr));
        if (!info) {
            continue;
        }
        const auto* name = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get()));
        byName.emplace(std::string(name, static_cast<size_t>(xcb_randr_get_output_info_name_length(info.get()))),
                       outputs[i]);
    }

    // Qt names a screen after its RandR 1.5 monitor when there are monitors; such a screen takes the id of the
    // monitor's first output.
    if (!monitors) {
        return byName;
    }
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        if (xcb_randr_monitor_info_outputs_length(it.data) == 0) {
            continue;
        }
        const uint32_t output = xcb_randr_monitor_info_outputs(it.data)[0];
        auto atom = own(xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, it.data->name), nullptr));
        if (atom) {
            byName.emplace(std::string(xcb_get_atom_name_name(atom.get()),
                                       static_cast<size_t>(xcb_get_atom_name_name_length(atom.get()))),
                           output);
        }
    }
    return byName;
}

uint32_t displayIDIn(const std::map<std::string, uint32_t>& byName, QScreen* screen) {
    const auto it = byName.find(screen->name().toStdString());
    return it != byName.end() ? it->second : 0;
}

// The outputs' names and ids change only with the screens: on the GUI thread they are asked once, and again
// after a screen came or went or when a screen's name is not among them (each asking costs the X server's
// round trips, and windows ask often).
std::map<std::string, uint32_t> currentOutputs() {
    auto* connection = x11Connection();
    if (connection == nullptr) {
        return {};
    }
    if (QThread::currentThread() != qGuiApp->thread()) {
        return randrOutputsByName(connection);
    }
    static std::optional<std::map<std::string, uint32_t>> known;
    static QPointer<QGuiApplication> watched;
    if (watched != qGuiApp) {
        watched = qGuiApp;
        known.reset();
        QObject::connect(qGuiApp, &QGuiApplication::screenAdded, qGuiApp, [] { known.reset(); });
        QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, qGuiApp, [] { known.reset(); });
    }
    const auto named = [](QScreen* screen) { return known->contains(screen->name().toStdString()); };
    if (!known || !std::ranges::all_of(QGuiApplication::screens(), named)) {
        known = randrOutputsByName(connection);
    }
    return *known;
}

Screen describeWith(QScreen* screen, const std::map<std::string, uint32_t>& outputs) {
    Screen s;
    s.displayID = displayIDIn(outputs, screen);
    s.frame = Screens::fromQt(QRectF(screen->geometry()));
    s.visibleFrame = Screens::fromQt(QRectF(screen->availableGeometry()));
    s.scale = screen->devicePixelRatio();
    s.name = screen->name();
    return s;
}

// The Qt rectangle of the primary screen, whose bottom-left corner is our origin.
QRectF primaryGeometry() {
    auto* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? QRectF(screen->geometry()) : QRectF();
}

} // namespace

std::vector<Screen> Screens::all() {
    const auto outputs = currentOutputs();
    std::vector<Screen> screens;
    for (QScreen* screen : QGuiApplication::screens()) {
        screens.push_back(describeWith(screen, outputs));
    }
    return screens;
}

std::optional<Screen> Screens::main() {
    auto* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return std::nullopt;
    }
    return describe(screen);
}

std::optional<Screen> Screens::withDisplayID(uint32_t displayID) {
    if (displayID == 0) {
        return std::nullopt;
    }
    for (const Screen& screen : all()) {
        if (screen.displayID == displayID) {
            return screen;
        }
    }
    return std::nullopt;
}

Screen Screens::describe(QScreen* screen) { return describeWith(screen, currentOutputs()); }

Rect Screens::fittedOnScreen(const Rect& frame) {
    std::vector<Rect> areas;
    for (const Screen& screen : all()) {
        areas.push_back(screen.visibleFrame.isEmpty() ? screen.frame : screen.visibleFrame);
    }
    return fitted(frame, areas);
}

Rect Screens::fitted(const Rect& frame, const std::vector<Rect>& areas) {
    const Rect source = frame.standardized();
    const Rect* nearest = nullptr;
    double bestOverlap = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const Rect& area : areas) {
        if (area.isEmpty()) {
            continue;
        }
        const Rect overlap = source.intersection(area);
        const double overlapArea = overlap.width() * overlap.height();
        const double dx = std::max({area.minX() - source.midX(), 0.0, source.midX() - area.maxX()});
        const double dy = std::max({area.minY() - source.midY(), 0.0, source.midY() - area.maxY()});
        const double distance = std::hypot(dx, dy);
        if (overlapArea > bestOverlap || (bestOverlap == 0 && overlapArea == 0 && distance < bestDistance)) {
            nearest = &area;
            bestOverlap = overlapArea;
            bestDistance = distance;
        }
    }
    if (nearest == nullptr) {
        return frame;
    }
    const double width = std::min(source.width(), nearest->width());
    const double height = std::min(source.height(), nearest->height());
    const double x = std::clamp(source.minX(), nearest->minX(), nearest->maxX() - width);
    const double y = std::clamp(source.minY(), nearest->minY(), nearest->maxY() - height);
    return Rect(x, y, width, height);
}

Rect Screens::fromQt(const QRectF& rect) {
    const QRectF primary = primaryGeometry();
    return Rect(rect.x() - primary.x(), primary.y() + primary.height() - (rect.y() + rect.height()), rect.width(),
                rect.height());
}

QRectF Screens::toQt(const Rect& rect) {
    const QRectF primary = primaryGeometry();
    const Rect r = rect.standardized();
    return QRectF(r.origin.x + primary.x(), primary.y() + primary.height() - (r.origin.y + r.size.height),
                  r.size.width, r.size.height);
}

Point Screens::fromQt(const QPointF& point) {
    const QRectF primary = primaryGeometry();
    return Point{point.x() - primary.x(), primary.y() + primary.height() - point.y()};
}

QPointF Screens::toQt(Point point) {
    const QRectF primary = primaryGeometry();
    return QPointF(point.x + primary.x(), primary.y() + primary.height() - point.y);
}

ScreenWatcher& ScreenWatcher::instance() {
    static QPointer<ScreenWatcher> watcher;
    if (watcher.isNull()) {
        watcher = new ScreenWatcher(qGuiApp);
    }
    return *watcher;
}

ScreenWatcher::ScreenWatcher(QObject* parent) : QObject(parent) {
    auto* app = qGuiApp;
    if (app == nullptr) {
        return;
    }
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        emit screensChanged();
    });
    connect(app, &QGuiApplication::screenRemoved, this, &ScreenWatcher::screensChanged);
    connect(app, &QGuiApplication::primaryScreenChanged, this, &ScreenWatcher::screensChanged);
    for (QScreen* screen : QGuiApplication::screens()) {
        watch(screen);
    }
}

void ScreenWatcher::watch(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, &ScreenWatcher::screensChanged);
    connect(screen, &QScreen::availableGeometryChanged, this, &ScreenWatcher::screensChanged);
}

} // namespace zelvo
