#pragma once

#include <QObject>

#include <functional>
#include <utility>

namespace zelvo {

// The object-wide change signal of an observable object: objectWillChange() fires before any of its
// published values changes. Lives on the thread that owns it (the GUI thread for app objects).
class ObservableObject : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void objectWillChange();
};

// The per-value signals of a Published<T>.
class PublishedSignals : public QObject {
    Q_OBJECT
signals:
    void willChange();
    void didChange();
};

// A published value: every assignment notifies, also of an equal value. The order is the owner's
// objectWillChange(), this value's willChange() (observers still read the old value), the store,
// then didChange(). Used on its owner's thread.
template <class T>
class Published {
public:
    explicit Published(T initial = T{}, ObservableObject* owner = nullptr)
        : value_(std::move(initial)), owner_(owner) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }
    const T* operator->() const { return &value_; }

    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    void set(T value) {
        if (owner_ != nullptr) {
            emit owner_->objectWillChange();
        }
        emit signals_.willChange();
        value_ = std::move(value);
        emit signals_.didChange();
    }

    // Changes the value without any notification (initial reads).
    void setSilently(T value) { value_ = std::move(value); }

    // Calls fn with the new value after every assignment, on context's thread, while context lives.
    QMetaObject::Connection observe(QObject* context, std::function<void(const T&)> fn) const {
        return QObject::connect(&signals_, &PublishedSignals::didChange, context,
                                [this, fn = std::move(fn)] { fn(value_); });
    }

    // Calls fn before every assignment, while the old value is still held.
    QMetaObject::Connection onWillChange(QObject* context, std::function<void()> fn) const {
        return QObject::connect(&signals_, &PublishedSignals::willChange, context, std::move(fn));
    }

    const PublishedSignals* notifier() const { return &signals_; }

private:
    T value_;
    ObservableObject* owner_;
    mutable PublishedSignals signals_;
};

} // namespace zelvo
