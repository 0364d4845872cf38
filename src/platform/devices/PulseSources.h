#pragma once

#include "platform/devices/CaptureDevice.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zelvo {

// The microphones of the PulseAudio server (also PipeWire's pulse server): every source that is not the
// monitor of a sink. The source name is the unique id, its description the name.
namespace PulseSources {

struct Listing {
    std::vector<CaptureDevice> microphones;
    QString defaultSource; // the server's default source, which may be a monitor
    bool reached = false;  // false: no server answered in time
};

// One round trip to the server on its own connection. Never takes much longer than the timeout, also
// when no server runs or it does not answer; never starts a server. Callable from any thread.
Listing query(std::chrono::milliseconds timeout = std::chrono::seconds(1));

} // namespace PulseSources

// Watches the server for sources that come and go and for a new default source. Runs its own PulseAudio
// thread, where the callback is called. Members are called from one thread at a time (the owner's).
class PulseSourceWatch {
public:
    explicit PulseSourceWatch(std::function<void()> changed);
    ~PulseSourceWatch();
    PulseSourceWatch(const PulseSourceWatch&) = delete;
    PulseSourceWatch& operator=(const PulseSourceWatch&) = delete;

    // Connects again when the server was not there or went away; does nothing while connected.
    void ensureConnected();

    // Counts the moments after which a listing read before may be stale: every change told, every
    // connection made or lost. Odd while no change can be missed (subscribed to the server's events).
    // Any thread.
    uint64_t epoch() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zelvo
