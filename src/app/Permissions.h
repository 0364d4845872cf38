#pragma once

#include "platform/core/Error.h"
#include "platform/core/Published.h"
#include "platform/devices/CaptureDevice.h"

#include <QString>

#include <functional>
#include <optional>

namespace zelvo {

enum class PermissionState { granted, denied, unknown };

// What the system reports of access to a kind of device. On Linux a kind is authorized when there is a
// device of it to use (a camera that discovery lists; a sound server that answers with a microphone
// source) and denied otherwise; nothing asks the user.
enum class AccessStatus { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

PermissionState permissionState(AccessStatus status);

// The model behind the welcome window's permission rows: what recording may use now (the screen, a camera,
// a microphone), re-read on demand, and the way to the desktop's settings where something is missing.
// Lives on the GUI thread; every state is assigned there, also when a probe finishes.
class Permissions : public ObservableObject {
    Q_OBJECT
public:
    // The calls that reach outside the program; tests put in their own.
    struct System {
        // Blocking screen check (ScreenAccess::probe); it runs on the task pool.
        std::function<MaybeError()> screenPreflight;
        // Opens a pane of the desktop's settings (DesktopSettings::open).
        std::function<void(const QString& pane)> openPane;
        // Cameras and microphones come from DeviceDiscovery::provider(); the shareable content from
        // the current capture backend.
        static System real();
    };

    explicit Permissions(System system = System::real());

    // Camera and microphone are read before it returns; the screen is probed on the task pool and its
    // state is set when the probe answers.
    void refresh();
    // Checks screen capture once more and, when it is still refused, opens the desktop's settings; in
    // both cases refreshes 1.5 s later.
    void requestScreen();
    // For an authorized kind nothing happens; a refused kind opens the desktop's settings at the camera
    // or the microphone.
    void request(DeviceKind type);

    static AccessStatus authorizationStatus(DeviceKind type);

    Published<PermissionState> screen{PermissionState::unknown, this};
    Published<PermissionState> camera{PermissionState::unknown, this};
    Published<PermissionState> microphone{PermissionState::unknown, this};
    // Why the screen cannot be recorded, as the user reads it; empty unless the last probe refused it.
    Published<QString> screenProblem{QString(), this};

private:
    void openSettings(const QString& pane);
    void refreshSoon();
    void probeScreen();

    System system_;
};

} // namespace zelvo
