#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

namespace zelvo {

// Lines for one kind of notice, gathered from any thread and shown together on the GUI thread: the lines
// added before the notice goes up share it. Lines added before a shower is installed wait for it.
class NoticeBatch {
public:
    using Text = QString (*)(const QStringList& lines);

    explicit NoticeBatch(Text text) : text_(text) {}

    void add(const QString& line);
    void setShower(std::function<void(const QString& text)> show);
    // Tests: drops what waits to be shown.
    void clear();

private:
    void scheduleLocked();
    void showPending();

    const Text text_;
    std::mutex mutex_;
    QStringList lines_;
    std::function<void(const QString&)> show_;
    bool scheduled_ = false;
};

} // namespace zelvo
