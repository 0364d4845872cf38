#include "app/WelcomeWindow.h"

#include "app/WelcomeView.h"
#include "settings/Prefs.h"
#include "theme/Theme.h"

#include <QAbstractButton>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace zelvo {

namespace {

constexpr QSize windowSize(620, 600);

} // namespace

WelcomeWindow& WelcomeWindow::shared() {
    static WelcomeWindow* const instance = new WelcomeWindow(Prefs::shared());
    return *instance;
}

WelcomeWindow::WelcomeWindow(Prefs& prefs, Permissions::System system) : prefs_(prefs), system_(std::move(system)) {}

WelcomeWindow::~WelcomeWindow() { delete window_.data(); }

void WelcomeWindow::build() {
    // Titled and closable, neither resizable nor minimisable.
    auto* window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                            Qt::WindowCloseButtonHint);
    window->setFixedSize(windowSize);
    window->setWindowTitle(QStringLiteral("Zelvo Studio"));
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Theme::bg());
    window->setPalette(palette);
    window->setAutoFillBackground(true);

    QPointer<WelcomeWindow> self(this);
    view_ = new WelcomeView(
        [self] {
            if (self) {
                self->prefs_.onboarded = true;
                if (self->window_) {
                    self->window_->hide();
                }
            }
        },
        system_, window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // The main action, not the credit link, has the focus when the window opens.
    view_->startButton()->setFocus();

    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen != nullptr) {
        QRect frame(QPoint(), windowSize);
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window_ = window;
}

void WelcomeWindow::show() {
    if (!window_) {
        build();
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void WelcomeWindow::close() {
    prefs_.onboarded = true;
    if (window_) {
        window_->hide();
    }
}

} // namespace zelvo
