#pragma once

#include "platform/geometry/Geometry.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QScreen;

namespace zelvo {

// One screen as the program sees it, in global points (origin bottom left of the primary screen, y up).
struct Screen {
    // The RandR output id of the screen's output; 0 when unknown (not X11, no RandR). 0 never names a screen.
    uint32_t displayID = 0;
    Rect frame;
    Rect visibleFrame; // without panels and docks the desktop reserves
    double scale = 1;  // device pixels per point
    QString name;
};

// The screens, and the one conversion between Qt's global coordinates (top left, y down) and ours.
// GUI thread only.
class Screens {
public:
    Screens() = delete;

    // In Qt's order: the primary screen first.
    static std::vector<Screen> all();
    // The primary screen; none only when there is no screen at all.
    static std::optional<Screen> main();
    static std::optional<Screen> withDisplayID(uint32_t displayID);
    static Screen describe(QScreen* screen);

    // A restored window frame moved fully onto the present screen nearest to it (inside its visible
    // frame; a frame larger than that is shrunk to it). Unchanged when there is no screen.
    static Rect fittedOnScreen(const Rect& frame);
    // The same against the given visible frames: the one the frame overlaps most, else the closest.
    static Rect fitted(const Rect& frame, const std::vector<Rect>& areas);

    static Rect fromQt(const QRectF& rect);
    static QRectF toQt(const Rect& rect);
    static Point fromQt(const QPointF& point);
    static QPointF toQt(Point point);
};

// Announces every change of the screen set or of a screen's geometry or work area. Lives on the GUI thread.
class ScreenWatcher : public QObject {
    Q_OBJECT
public:
    // Made on first use; needs the QGuiApplication.
    static ScreenWatcher& instance();

signals:
    void screensChanged();

private:
    explicit ScreenWatcher(QObject* parent);
    void watch(QScreen* screen);
};

} // namespace zelvo
