// A window that glides across the display and changes colour thirty times a second, as a teacher's
// window moved around while recording; what cpu-ratio records.

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <numbers>

namespace {

class MovingWindow : public QWidget {
public:
    MovingWindow() {
        setWindowFlags(Qt::FramelessWindowHint);
        resize(640, 400);
        connect(&timer_, &QTimer::timeout, this, [this] { advance(); });
        timer_.start(33);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromHsv((step_ / 30 * 29) % 360, 180, 230));
        painter.setPen(Qt::black);
        painter.setFont(QFont(QStringLiteral("Sans"), 28));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Zelvo"));
    }

private:
    void advance() {
        ++step_;
        // An ellipse over the display, once every 8 s.
        const double angle = 2 * std::numbers::pi * step_ / 240.0;
        move(640 + static_cast<int>(500 * std::cos(angle)), 340 + static_cast<int>(250 * std::sin(angle)));
        update();
    }

    QTimer timer_;
    int step_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    MovingWindow window;
    window.show();
    return QApplication::exec();
}
