#pragma once

// What the recording tests on the harness desktop share: its settings from the environment, a window
// that keeps the display changing, and tones played into the harness's sinks.

#include <QColor>
#include <QPainter>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "TestSupport.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

namespace zelvo::test {

inline std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A window whose colour changes every 50 ms, so the display never stands still.
class ChangingWindow : public QWidget {
public:
    explicit ChangingWindow(QRect geometry = QRect(300, 200, 640, 400)) {
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(geometry);
        connect(&timer_, &QTimer::timeout, this, [this] {
            ++step_;
            update();
        });
        timer_.start(50);
    }

    // Shows the window; true once the display shows it.
    bool showOnScreen() {
        show();
        return waitUntil([this] { return windowHandle() != nullptr && windowHandle()->isExposed(); },
                         std::chrono::seconds(10));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor::fromHsv((step_ * 29) % 360, 200, 220));
    }

private:
    QTimer timer_;
    int step_ = 0;
};

// A sine tone played into a PulseAudio sink for `seconds`.
class Tone {
public:
    Tone(const std::string& sink, double frequency, double seconds) {
        process_.start("pacat", {"--playback", QString::fromStdString("--device=" + sink), "--format=float32le",
                                 "--rate=48000", "--channels=2", "--latency-msec=40"});
        process_.waitForStarted(5000);
        const int frames = static_cast<int>(seconds * 48000);
        QByteArray data(frames * 8, Qt::Uninitialized);
        auto* samples = reinterpret_cast<float*>(data.data());
        for (int i = 0; i < frames; ++i) {
            samples[2 * i] = samples[2 * i + 1] =
                static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * frequency * i / 48000.0));
        }
        process_.write(data);
    }
    ~Tone() {
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
};

} // namespace zelvo::test
