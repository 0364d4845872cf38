#include "cameras/Reopening.h"

#include "platform/devices/CaptureSession.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zelvo {

namespace {

constexpr double firstPause = 1.0;
constexpr double longestPause = 8.0;

} // namespace

double Reopening::pause(int attempt) {
    return std::min(longestPause, firstPause * std::ldexp(1.0, std::clamp(attempt, 0, 8)));
}

std::optional<CaptureDevice> Reopening::openAgain(CaptureSession& session, const CaptureDevice& device) {
    const bool in = device.kind == DeviceKind::video ? session.hasVideoInput() : session.hasAudioInput();
    if (in) {
        // Brought back meanwhile by the session's own restart after an interruption.
        return std::nullopt;
    }
    // Stopped first, so that the rebuild only opens: the start that follows answers for itself, and
    // clears what the opening left to say.
    session.stopRunning();
    std::optional<CaptureDevice> unanswered = device;
    if (session.restart()) {
        unanswered = session.unansweredDevice();
    }
    if (session.hasInputs() && !session.isRunning()) {
        session.startRunning();
    }
    return unanswered;
}

Reopening::Reopening(After after) : after_(std::move(after)) {}

void Reopening::begin(Attempt attempt) {
    cancel();
    attempt_ = std::move(attempt);
    scheduleNext();
}

void Reopening::cancel() {
    ++round_;
    attempt_ = nullptr;
    attempts_ = 0;
}

void Reopening::scheduleNext() {
    const uint64_t round = round_;
    after_(pause(attempts_++), [this, round] {
        if (round != round_ || !attempt_) {
            return;
        }
        const bool unanswered = attempt_();
        // The attempt may have begun or cancelled the asking itself.
        if (round != round_) {
            return;
        }
        if (unanswered) {
            scheduleNext();
        } else {
            cancel();
        }
    });
}

} // namespace zelvo
