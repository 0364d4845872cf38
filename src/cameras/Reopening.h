#pragma once

#include "platform/devices/CaptureDevice.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace zelvo {

class CaptureSession;

// Asks a device whose opening went unanswered again, with a growing pause, until it answers or its owner
// lets it go: a capture card plugged in on a busy machine can take longer than the time limit the first
// time and answer the next. Lives on the owner's serial queue; every member and every attempt runs there.
class Reopening {
public:
    // Runs the work on the owner's queue after the given seconds.
    using After = std::function<void(double seconds, std::function<void()> work)>;
    // Opens the device once more; returns whether it still did not answer.
    using Attempt = std::function<bool()>;

    // The pause before the given attempt (0 for the first): 1, 2 and 4 s, then 8 s for as long as it takes.
    static double pause(int attempt);

    // One attempt on a session whose `device` did not answer its opening: builds the session again from
    // its devices and runs it when it has an input. Returns the device whose opening still did not answer
    // (`device` itself while the session cannot be rebuilt yet); none once it answered or was refused.
    static std::optional<CaptureDevice> openAgain(CaptureSession& session, const CaptureDevice& device);

    explicit Reopening(After after);

    // Starts asking, from the shortest pause; whatever was asking before is dropped.
    void begin(Attempt attempt);
    // Drops the next attempt: the device answered, another one took its place or it is no longer wanted.
    void cancel();
    bool asking() const { return static_cast<bool>(attempt_); }

private:
    void scheduleNext();

    After after_;
    Attempt attempt_;
    int attempts_ = 0;
    // Raised by begin and cancel, so that an attempt scheduled before either does not run.
    uint64_t round_ = 0;
};

} // namespace zelvo
