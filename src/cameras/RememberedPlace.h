#pragma once

#include "platform/geometry/Screens.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace zelvo {

// Where a floating window of the cameras was left: its frame origin under two keys of the user
// defaults, written on every move and used again only while it lies inside a present screen, then moved
// fully onto it. GUI thread.
class RememberedPlace {
public:
    RememberedPlace(QString keyX, QString keyY) : keyX_(std::move(keyX)), keyY_(std::move(keyY)) {}

    // The stored origin when both numbers are there and the point lies inside a screen's frame.
    std::optional<Point> origin() const;
    // The stored frame of a window of this size, moved fully onto its screen; none when origin() is.
    std::optional<Rect> frame(Size size) const;
    void store(Point origin) const;

    // Calls moved after every move of the window, while the window lives.
    static void watchMoves(QWidget* window, std::function<void()> moved);
    // The main screen, else the first one; none without any screen.
    static std::optional<Screen> mainOrFirstScreen();

private:
    QString keyX_;
    QString keyY_;
};

} // namespace zelvo
