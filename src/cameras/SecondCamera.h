#pragma once

#include "platform/core/Published.h"
#include "platform/devices/CaptureDevice.h"
#include "platform/geometry/Screens.h"
#include "recording/ZoomProcessor.h"

#include <QCoroTask>

#include <cstdint>
#include <optional>

namespace zelvo {

// The second camera's capture session. Lives on the GUI thread. This form keeps the chosen device only.
class SecondCameraManager : public ObservableObject {
    Q_OBJECT
public:
    static SecondCameraManager& shared();

    QCoro::Task<> configure(std::optional<CaptureDevice> camera);
    void stop();

    const std::optional<CaptureDevice>& camera() const { return camera_; }

private:
    SecondCameraManager() = default;

    std::optional<CaptureDevice> camera_;
};

// The second camera's bubble. Lives on the GUI thread. This form has no window.
class SecondBubbleController : public ObservableObject {
    Q_OBJECT
public:
    static SecondBubbleController& shared();

    Published<bool> userHidden{false, this};
    // True while the panel is shown.
    Published<bool> visible{false, this};

    void show();
    void hide();
    void applyPrefs();
    uint32_t windowID() const;
    void keep(const Screen& screen);
    void bringToFront();
    std::optional<ZoomProcessor::BubbleInfo> captureInfo() const;

    bool wantsShown() const { return wantsShown_; }

private:
    SecondBubbleController() = default;

    bool wantsShown_ = false;
};

} // namespace zelvo
