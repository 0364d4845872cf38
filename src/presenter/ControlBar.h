#pragma once

#include "platform/geometry/Screens.h"

#include <QObject>
#include <QTimer>

namespace zelvo {

class ControlBarView;
class DraggableHostingView;
class FloatingPanel;

// The floating bar of a running recording: one panel, made on the first show and reused by every
// recording, that fits itself to its content and sits at the bottom centre of the recording screen.
// Lives on the GUI thread.
class ControlBar : public QObject {
    Q_OBJECT
public:
    static ControlBar& shared();

    // Fits the bar to its content, puts it 18 points above the bottom of the screen's usable area,
    // centred, and shows it.
    static void show(const Screen& screen);
    static void hide();
    // Makes the bar and its native window ahead of its first show and paints it once, without showing it.
    static void buildAhead();
    static bool isShown();

    static constexpr double minWidth = 300;
    static constexpr double minHeight = 110;
    // How long the bar waits after the last change before it fits itself again.
    static constexpr int refitDelayMs = 100;

    FloatingPanel* panel() const { return panel_; }
    DraggableHostingView* host() const { return host_; }
    ControlBarView* view() const { return view_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ControlBar();
    void fitToContent();

    ControlBarView* view_;
    DraggableHostingView* host_;
    FloatingPanel* panel_;
    QTimer refit_;
    QMetaObject::Connection recorderConnection_;
};

} // namespace zelvo
