// A window that glides across the display, a step every 33 ms (or every N ms given as the argument),
// and changes colour once a second, as a teacher's window dragged around while recording. Prints "late"
// for every step that came more than half a period late: a frame slot in which the display may not have
// changed, which a recorder that skips unchanged pictures rightly leaves empty.

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace {

class MovingWindow : public QWidget {
public:
    explicit MovingWindow(int milliseconds) : milliseconds_(milliseconds), stepsPerSecond_(1000 / milliseconds) {
        setWindowFlags(Qt::FramelessWindowHint);
        resize(640, 400);
        connect(&timer_, &QTimer::timeout, this, [this] { advance(); });
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.start(milliseconds);
        sinceStep_.start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromHsv((step_ / stepsPerSecond_ * 29) % 360, 180, 230));
        painter.setPen(Qt::black);
        painter.setFont(QFont(QStringLiteral("Sans"), 28));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Zelvo"));
    }

private:
    void advance() {
        if (sinceStep_.restart() > milliseconds_ * 3 / 2) {
            std::puts("late");
            std::fflush(stdout);
        }
        ++step_;
        // An ellipse over the display, once every 8 s.
        const double angle = 2 * std::numbers::pi * step_ / (8.0 * stepsPerSecond_);
        move(640 + static_cast<int>(500 * std::cos(angle)), 340 + static_cast<int>(250 * std::sin(angle)));
        update();
    }

    const int milliseconds_;
    const int stepsPerSecond_;
    QElapsedTimer sinceStep_;
    QTimer timer_;
    int step_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int milliseconds = argc > 1 ? std::clamp(std::atoi(argv[1]), 5, 1000) : 33;
    MovingWindow window(milliseconds);
    window.show();
    return QApplication::exec();
}
