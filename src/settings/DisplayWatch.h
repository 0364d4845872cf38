#pragma once

#include <QObject>

#include <chrono>
#include <functional>

namespace zelvo {

// Turns the screen changes into one displaysChanged() 0.6 s after the first change of a burst; changes
// during that wait are absorbed without pushing it back. Lives on the GUI thread; noteChange() may be
// called from any thread.
class DisplayWatch : public QObject {
    Q_OBJECT
public:
    // The name the notification goes by in the program.
    static constexpr const char* notificationName = "zelvo.pantallasCambiaron";
    static constexpr int delayMs = 600;

    // Runs `fire` once, `delay` from now, on the GUI thread. The program uses a Qt timer; tests move a
    // clock of their own.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> fire)>;

    explicit DisplayWatch(QObject* parent = nullptr, Scheduler scheduler = {});

    // The program's notifier, which the screen watcher feeds once start() has run.
    static DisplayWatch& shared();
    // Subscribes shared() to the screen changes; later calls do nothing.
    static void start();

    // One completed display change.
    void noteChange();

signals:
    void displaysChanged();

private:
    void schedule();

    Scheduler scheduler_;
    bool pending_ = false;
};

} // namespace zelvo
