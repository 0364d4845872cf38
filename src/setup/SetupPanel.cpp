#include "setup/SetupPanel.h"

#include "platform/desktop/FloatingPanel.h"
#include "platform/geometry/Screens.h"
#include "settings/RecorderLink.h"
#include "setup/SetupView.h"
#include "theme/Theme.h"

#include <QApplication>
#include <QCloseEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

constexpr double kRightMargin = 20;
constexpr double kTopMargin = 12;
constexpr double kScreenAllowance = 20;

// The panel's window: closing it by the window manager leaves the set-up.
class SetupWindow : public FloatingPanel {
public:
    SetupWindow() : FloatingPanel(FloatingPanel::floatingLevel) {
        setWindowTitle(QStringLiteral("Nueva grabación"));
        setTakesFocus(true);
        setOnAllDesktops(false);
        setMovableByBackground(true);
        setAutoFillBackground(true);
        QPalette background = palette();
        background.setColor(QPalette::Window, Theme::bg());
        setPalette(background);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        // Closing only orders the window out (it is not deleted on close); it stays for the next show().
        FloatingPanel::closeEvent(event);
        SetupPanel::shared().userClosed();
    }
};

} // namespace

SetupPanel& SetupPanel::shared() {
    static auto* instance = new SetupPanel();
    return *instance;
}

void SetupPanel::build() {
    panel_ = new SetupWindow();
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new SetupView();
    layout->addWidget(view_);
    QObject::connect(view_, &SetupView::heightChanged, panel_, [this](double h) { fit(h); }, Qt::QueuedConnection);
    panel_->resize(static_cast<int>(width), static_cast<int>(initialHeight));
}

void SetupPanel::show() {
    if (panel_ == nullptr) {
        build();
    }
    if (!panel_->isVisible()) {
        if (const auto main = Screens::main()) {
            const Rect visible = main->visibleFrame;
            const Rect frame = panel_->frame();
            panel_->setFrame(Screens::fittedOnScreen(
                Rect(visible.origin.x + visible.size.width - frame.size.width - kRightMargin,
                     visible.origin.y + visible.size.height - frame.size.height - kTopMargin, frame.size.width,
                     frame.size.height)));
        }
    }
    panel_->makeKeyAndOrderFront();
    panel_->raise();
    panel_->activateWindow();
}

void SetupPanel::hide() {
    if (panel_ != nullptr) {
        panel_->orderOut();
    }
}

bool SetupPanel::isVisible() const {
    return panel_ != nullptr && panel_->isVisible();
}

void SetupPanel::fit(double h) {
    if (panel_ == nullptr || !(h > 0)) {
        return;
    }
    const Rect frame = panel_->frame();
    std::optional<Screen> screen;
    if (QScreen* own = panel_->screen(); own != nullptr && panel_->isVisible()) {
        screen = Screens::describe(own);
    }
    if (!screen) {
        screen = Screens::main();
    }
    // Without any screen the reported height stands in for the visible height.
    const double visibleHeight = screen ? screen->visibleFrame.size.height : h;
    const double height = std::min(h, visibleHeight - kScreenAllowance);
    if (std::abs(frame.size.height - height) <= 0.5 && std::abs(frame.size.width - width) <= 0.5) {
        return;
    }
    const double top = frame.origin.y + frame.size.height;
    panel_->setFrame(Rect(frame.origin.x, top - height, width, height));
}

void SetupPanel::userClosed() {
    hide();
    if (onClose) {
        onClose();
    } else {
        RecorderLink::shared().closeSetup();
    }
}

} // namespace zelvo
