#include "cameras/RememberedPlace.h"

#include "platform/defaults/UserDefaults.h"

#include <QEvent>
#include <QVariant>
#include <QWidget>

namespace zelvo {

namespace {

// A stored coordinate: present and a number.
std::optional<double> storedNumber(const QString& key) {
    const QVariant value = UserDefaults::standard().object(key);
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

class MoveWatch : public QObject {
public:
    MoveWatch(QObject* parent, std::function<void()> moved) : QObject(parent), moved_(std::move(moved)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Move) {
            moved_();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> moved_;
};

} // namespace

std::optional<Point> RememberedPlace::origin() const {
    const auto x = storedNumber(keyX_);
    const auto y = storedNumber(keyY_);
    if (!x || !y) {
        return std::nullopt;
    }
    const Point stored{*x, *y};
    for (const Screen& screen : Screens::all()) {
        if (screen.frame.contains(stored)) {
            return stored;
        }
    }
    return std::nullopt;
}

std::optional<Rect> RememberedPlace::frame(Size size) const {
    const auto stored = origin();
    if (!stored) {
        return std::nullopt;
    }
    return Screens::fittedOnScreen(Rect(*stored, size));
}

void RememberedPlace::store(Point origin) const {
    UserDefaults::standard().set(keyX_, origin.x);
    UserDefaults::standard().set(keyY_, origin.y);
}

void RememberedPlace::watchMoves(QWidget* window, std::function<void()> moved) {
    window->installEventFilter(new MoveWatch(window, std::move(moved)));
}

std::optional<Screen> RememberedPlace::mainOrFirstScreen() {
    if (auto screen = Screens::main()) {
        return screen;
    }
    const auto screens = Screens::all();
    return screens.empty() ? std::nullopt : std::optional(screens.front());
}

} // namespace zelvo
