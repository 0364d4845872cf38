#pragma once

#include <QObject>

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

    explicit DisplayWatch(QObject* parent = nullptr);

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

    bool pending_ = false;
};

} // namespace zelvo
