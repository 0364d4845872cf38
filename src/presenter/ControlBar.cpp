#include "presenter/ControlBar.h"

#include "platform/desktop/FloatingPanel.h"
#include "presenter/BarDevices.h"
#include "presenter/ControlBarView.h"
#include "settings/Prefs.h"
#include "settings/RecorderLink.h"
#include "theme/DraggableHostingView.h"

#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {
// Made on the first show and kept for the life of the program.
ControlBar* instance = nullptr;
} // namespace

ControlBar& ControlBar::shared() {
    if (instance == nullptr) {
        instance = new ControlBar();
    }
    return *instance;
}

ControlBar::ControlBar() {
    view_ = new ControlBarView;
    host_ = new DraggableHostingView(view_);
    const QSize fitting = host_->fittingSize();

    panel_ = new FloatingPanel(FloatingPanel::statusLevel);
    panel_->setAttribute(Qt::WA_TranslucentBackground);
    panel_->setOnAllDesktops(true);
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(0, 0, 0, 0);
    // The bar sets its own size from the content's fitting size, not from the content's minimum.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(host_);
    panel_->resize(static_cast<int>(std::max(minWidth, static_cast<double>(fitting.width()))),
                   static_cast<int>(std::max(minHeight, static_cast<double>(fitting.height()))));

    // The recorder, the settings and a camera that starts or stops delivering video change what the bar
    // holds; the bar fits itself once they have been quiet for a moment.
    refit_.setSingleShot(true);
    refit_.setInterval(refitDelayMs);
    connect(&refit_, &QTimer::timeout, this, [this] { fitToContent(); });
    auto restart = [this] { refit_.start(); };
    recorderConnection_ = connect(&RecorderLink::shared().observable(), &ObservableObject::objectWillChange, this, restart);
    connect(&Prefs::shared(), &ObservableObject::objectWillChange, this, restart);
    BarDevices::shared().cameraHasVideo.onWillChange(this, restart);
    // Content that settles after an animation (a notice that has slid out) changes the size by itself.
    view_->installEventFilter(this);
}

bool ControlBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::LayoutRequest) {
        refit_.start();
    }
    return QObject::eventFilter(watched, event);
}

void ControlBar::fitToContent() {
    view_->refresh();
    const QSize fitting = host_->fittingSize();
    const double width = std::max(minWidth, static_cast<double>(fitting.width()));
    const double height = std::max(minHeight, static_cast<double>(fitting.height()));
    const Rect frame = panel_->frame();
    if (std::abs(width - frame.width()) <= 0.5 && std::abs(height - frame.height()) <= 0.5) {
        return;
    }
    // Grows and shrinks about its centre and keeps its bottom edge, also where the user dragged it.
    panel_->setFrame(Rect(frame.midX() - width / 2, frame.minY(), width, height));
    panel_->update();
}

void ControlBar::show(const Screen& screen) {
    ControlBar& bar = shared();
    // The recorder may have been installed after the bar was made.
    bar.view_->watchRecorder();
    disconnect(bar.recorderConnection_);
    bar.recorderConnection_ = connect(&RecorderLink::shared().observable(), &ObservableObject::objectWillChange, &bar,
                                      [&bar] { bar.refit_.start(); });
    bar.fitToContent();
    const Rect frame = bar.panel_->frame();
    const Rect& visible = screen.visibleFrame;
    bar.panel_->setFrame(Rect(visible.midX() - frame.width() / 2, visible.minY() + 18, frame.width(), frame.height()));
    bar.panel_->orderFront();
}

void ControlBar::buildAhead() { shared().panel_->buildAhead(); }

void ControlBar::hide() {
    if (instance != nullptr) {
        instance->panel_->orderOut();
    }
}

bool ControlBar::isShown() { return instance != nullptr && instance->panel_->isVisible(); }

} // namespace zelvo
