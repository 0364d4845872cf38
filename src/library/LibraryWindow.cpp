#include "library/LibraryWindow.h"

#include "library/Library.h"
#include "library/LibraryView.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/geometry/Screens.h"
#include "theme/Theme.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

namespace zelvo {

namespace {

constexpr int kMinWidth = 820;
constexpr int kMinHeight = 560;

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

LibraryWindow*& sharedInstance() {
    static LibraryWindow* instance = nullptr;
    return instance;
}

} // namespace

LibraryWindow& LibraryWindow::shared() {
    if (sharedInstance() == nullptr) {
        sharedInstance() = new LibraryWindow(Library::shared());
    }
    return *sharedInstance();
}

void LibraryWindow::releaseShared() {
    if (sharedInstance() != nullptr) {
        sharedInstance()->release();
    }
}

LibraryWindow::LibraryWindow(Library& library) : library_(library) {}

LibraryWindow::~LibraryWindow() { delete window_; }

void LibraryWindow::build() {
    auto* window = new QMainWindow(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(QStringLiteral("Zelvo Studio"));
    window->setMinimumSize(kMinWidth, kMinHeight);
    window->resize(1120, 740);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Theme::bg());
    window->setPalette(palette);
    view_ = new LibraryView(library_);
    window->setCentralWidget(view_);

    const auto saved = UserDefaults::standard().string(QString::fromLatin1(frameName));
    const Rect frame = saved ? Rect::fromString(saved->toStdString()) : Rect();
    if (frame.width() >= kMinWidth && frame.height() >= kMinHeight) {
        window->setGeometry(Screens::toQt(Screens::fittedOnScreen(frame)).toRect());
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect centred(QPoint(), window->size());
        centred.moveCenter(screen->availableGeometry().center());
        window->move(centred.topLeft());
    }
    window->installEventFilter(new FrameKeeper(window));
    window_ = window;
}

void LibraryWindow::show(std::optional<std::filesystem::path> focus) {
    if (window_ == nullptr) {
        build();
    }
    if (focus) {
        library_.focus = *focus;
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

void LibraryWindow::release() {
    delete window_;
}

bool LibraryWindow::isVisible() const {
    return window_ != nullptr && window_->isVisible();
}

} // namespace zelvo
