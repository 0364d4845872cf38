#include "app/Permissions.h"

#include "app/DesktopSettings.h"
#include "platform/capture/ScreenAccess.h"
#include "platform/capture/ShareableContent.h"
#include "platform/core/TaskPool.h"
#include "platform/devices/DeviceDiscovery.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QCoroTimer>
#include <QPointer>
#include <QTimer>

namespace zelvo {

namespace {

constexpr int refreshDelayMs = 1500;

// Runs on the GUI thread between its awaits. The model may be gone when an answer comes back.
QCoro::Task<> probeScreenAccess(QPointer<Permissions> self, std::function<MaybeError()> preflight) {
    bool granted = false;
    QString problem;
    QFuture<ShareableContent> content = ShareableContent::fetch();
    try {
        co_await content;
        granted = true;
    } catch (...) {
        // No content, for whatever reason: the plain check decides and says why.
    }
    if (!granted) {
        QFuture<MaybeError> checking = runOnPool([preflight] { return preflight ? preflight() : MaybeError(); });
        const MaybeError refused = co_await checking;
        granted = !refused;
        if (refused) {
            problem = QString::fromStdString(refused->localizedDescription());
        }
    }
    // Answers already there are awaited without a pause, and refresh() would then return with the
    // state set; it always changes on a later turn of the loop.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (self) {
        self->screenProblem = problem;
        self->screen = granted ? PermissionState::granted : PermissionState::denied;
    }
}

} // namespace

PermissionState permissionState(AccessStatus status) {
    switch (status) {
    case AccessStatus::authorized:
        return PermissionState::granted;
    case AccessStatus::restricted:
    case AccessStatus::denied:
        return PermissionState::denied;
    case AccessStatus::notDetermined:
        break;
    }
    return PermissionState::unknown;
}

Permissions::System Permissions::System::real() {
    return System{
        .screenPreflight = [] { return ScreenAccess::probe(); },
        .openPane = [](const QString& pane) { DesktopSettings::open(pane); },
    };
}

Permissions::Permissions(System system) : system_(std::move(system)) {}

AccessStatus Permissions::authorizationStatus(DeviceKind type) {
    const auto provider = DeviceDiscovery::provider();
    const bool available = type == DeviceKind::video ? !provider->cameras().empty() : !provider->microphones().empty();
    return available ? AccessStatus::authorized : AccessStatus::denied;
}

void Permissions::refresh() {
    camera = permissionState(authorizationStatus(DeviceKind::video));
    microphone = permissionState(authorizationStatus(DeviceKind::audio));
    probeScreen();
}

void Permissions::probeScreen() { probeScreenAccess(QPointer<Permissions>(this), system_.screenPreflight); }

void Permissions::requestScreen() {
    // Nothing to ask on Linux: check again, off the GUI thread, and send the user to the settings when
    // it is still refused.
    [](QPointer<Permissions> self, std::function<MaybeError()> preflight) -> QCoro::Task<> {
        QFuture<MaybeError> checking = runOnPool([preflight] { return preflight ? preflight() : MaybeError(); });
        const MaybeError refused = co_await checking;
        if (refused && self) {
            self->openSettings(DesktopSettings::screenCapturePane);
        }
    }(QPointer<Permissions>(this), system_.screenPreflight);
    refreshSoon();
}

void Permissions::request(DeviceKind type) {
    switch (authorizationStatus(type)) {
    case AccessStatus::authorized:
        return;
    case AccessStatus::notDetermined:
        // No prompt exists here; the answer is whatever a fresh look finds.
        QTimer::singleShot(0, this, [this] { refresh(); });
        return;
    case AccessStatus::restricted:
    case AccessStatus::denied:
        openSettings(type == DeviceKind::video ? DesktopSettings::cameraPane : DesktopSettings::microphonePane);
        return;
    }
}

void Permissions::openSettings(const QString& pane) {
    if (system_.openPane) {
        system_.openPane(pane);
    }
}

void Permissions::refreshSoon() { QTimer::singleShot(refreshDelayMs, this, [this] { refresh(); }); }

} // namespace zelvo
