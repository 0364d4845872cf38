#include "library/LibraryWindow.h"

#include "library/Library.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/geometry/Screens.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

namespace zelvo {

namespace {

// Saves the frame whenever the window is moved or resized.
class FrameKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
            auto* window = static_cast<QWidget*>(watched);
            const Rect frame = Screens::fromQt(QRectF(window->geometry()));
            UserDefaults::standard().set(QString::fromLatin1(LibraryWindow::frameName),
                                         QString::fromStdString(frame.toString()));
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

LibraryWindow& LibraryWindow::shared() {
    static auto* instance = new LibraryWindow();
    return *instance;
}

void LibraryWindow::build() {
    window_ = new QWidget(nullptr, Qt::Window);
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->setWindowTitle(QStringLiteral("Zelvo Studio"));
    window_->setMinimumSize(820, 560);
    window_->resize(1120, 740);
    const auto saved = UserDefaults::standard().string(QString::fromLatin1(frameName));
    const Rect frame = saved ? Rect::fromString(saved->toStdString()) : Rect();
    if (frame.width() >= 820 && frame.height() >= 560) {
        window_->setGeometry(Screens::toQt(frame).toRect());
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect centred(QPoint(), window_->size());
        centred.moveCenter(screen->availableGeometry().center());
        window_->move(centred.topLeft());
    }
    window_->installEventFilter(new FrameKeeper(window_));
}

void LibraryWindow::show(std::optional<std::filesystem::path> focus) {
    if (window_ == nullptr) {
        build();
    }
    if (focus) {
        Library::shared().focus = *focus;
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void LibraryWindow::hide() {
    if (window_ != nullptr) {
        window_->hide();
    }
}

bool LibraryWindow::isVisible() const {
    return window_ != nullptr && window_->isVisible();
}

} // namespace zelvo
