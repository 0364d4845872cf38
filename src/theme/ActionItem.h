#pragma once

#include <QAction>

#include <functional>
#include <utility>

namespace zelvo {

// A menu item that carries its action as a stored handler; every menu built in code uses it. GUI
// thread.
class ActionItem : public QAction {
public:
    ActionItem(const QString& title, std::function<void()> handler, QObject* parent = nullptr)
        : QAction(title, parent), handler_(std::move(handler)) {
        connect(this, &QAction::triggered, this, [this] {
            if (handler_) {
                handler_();
            }
        });
    }

    // A heading: an item without action, shown disabled.
    static ActionItem* heading(const QString& title, QObject* parent = nullptr) {
        auto* item = new ActionItem(title, nullptr, parent);
        item->setEnabled(false);
        return item;
    }

private:
    std::function<void()> handler_;
};

} // namespace zelvo
