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

constexpr int kWidth = 1120;
constexpr int kHeight = 740;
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

// The sizes above are those of the pages. The program's menu bar, which lies at the top of the screen on
// other desktops, takes the top of this window: once it is there, the window grows by its height, unless
// it came back at a saved frame, so that the pages keep their room.
class MenuBarRoom : public QObject {
public:
    MenuBarRoom(QMainWindow* window, bool grow) : QObject(window), window_(window), grow_(grow) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::LayoutRequest &&
            window_->menuWidget() != nullptr && !done_) {
            done_ = true;
            const int bar = window_->menuWidget()->sizeHint().height();
            window_->setMinimumSize(kMinWidth, kMinHeight + bar);
            if (grow_ && window_->size() == QSize(kWidth, kHeight)) {
                window_->resize(kWidth, kHeight + bar);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QMainWindow* window_;
    bool grow_;
    bool done_ = false;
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
    window->resize(kWidth, kHeight);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Theme::bg());
    window->setPalette(palette);
    view_ = new LibraryView(library_);
    window->setCentralWidget(view_);

    const auto saved = UserDefaults::standard().string(QString::fromLatin1(frameName));
    const Rect frame = saved ? Rect::fromString(saved->toStdString()) : Rect();
    const bool restored = frame.width() >= kMinWidth && frame.height() >= kMinHeight;
    if (restored) {
        window->setGeometry(Screens::toQt(Screens::fittedOnScreen(frame)).toRect());
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect centred(QPoint(), window->size());
        centred.moveCenter(screen->availableGeometry().center());
        window->move(centred.topLeft());
    }
    new MenuBarRoom(window, !restored);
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
