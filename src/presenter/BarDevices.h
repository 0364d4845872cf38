#pragma once

#include "platform/core/Published.h"

#include <functional>

namespace zelvo {

// What the control bar shows and drives of the camera bubbles and the phone mirror, whose controllers
// live in a module above the bar. The program mirrors their published values here and installs the
// three commands at start-up; until then the bar sees no camera and its camera buttons do nothing.
// GUI thread.
class BarDevices : public ObservableObject {
    Q_OBJECT
public:
    static BarDevices& shared();

    // The main camera delivers video.
    Published<bool> cameraHasVideo{false, this};
    // The microphone level, 0 to 1.
    Published<double> microphoneLevel{0.0, this};
    // The second camera's bubble is shown; the user hid it.
    Published<bool> secondVisible{false, this};
    Published<bool> secondUserHidden{false, this};
    // The phone mirror window is shown.
    Published<bool> phoneVisible{false, this};

    std::function<void()> toggleCamera;
    std::function<void()> toggleSecondCamera;
    std::function<void()> togglePhone;

private:
    BarDevices() = default;
};

} // namespace zelvo
