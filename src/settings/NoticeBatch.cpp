#include "settings/NoticeBatch.h"

#include "platform/core/MainQueue.h"

namespace zelvo {

void NoticeBatch::add(const QString& line) {
    std::lock_guard lock(mutex_);
    lines_.append(line);
    scheduleLocked();
}

void NoticeBatch::setShower(std::function<void(const QString& text)> show) {
    std::lock_guard lock(mutex_);
    show_ = std::move(show);
    scheduleLocked();
}

void NoticeBatch::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

void NoticeBatch::scheduleLocked() {
    if (scheduled_ || !show_ || lines_.isEmpty()) {
        return;
    }
    scheduled_ = true;
    // The batches live for the program's life.
    MainQueue::async([this] { showPending(); });
}

void NoticeBatch::showPending() {
    QStringList lines;
    std::function<void(const QString&)> show;
    {
        std::lock_guard lock(mutex_);
        scheduled_ = false;
        if (!show_ || lines_.isEmpty()) {
            return;
        }
        lines.swap(lines_);
        show = show_;
    }
    show(text_(lines));
}

} // namespace zelvo
