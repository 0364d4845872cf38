#include "platform/devices/SystemDeviceProvider.h"

#include "platform/core/Handoff.h"

namespace zelvo {

namespace {

using namespace std::chrono_literals;

// How long a listing waits for the sound server: one the watch does not hear (yet) may not run at all, and
// the GUI thread waits as long. A server whose events the watch hears is there: a slow answer means a
// loaded machine, and giving up on it would read as no microphone (a teacher's left out of a recording).
constexpr std::chrono::milliseconds unheardServerLimit = 1s;
constexpr std::chrono::milliseconds heardServerLimit = 5s;

} // namespace

SystemDeviceProvider::SystemDeviceProvider()
    : cameras_([this] { announce(); }), sources_([this] { announce(); }) {}

SystemDeviceProvider::~SystemDeviceProvider() {
    std::lock_guard lock(announceMutex_);
    alive_ = false;
}

void SystemDeviceProvider::announce() {
    std::lock_guard lock(announceMutex_);
    if (!alive_ || announcePending_.exchange(true)) {
        return;
    }
    // A queued call to an object that is gone by then is dropped by Qt.
    QMetaObject::invokeMethod(
        this,
        Handoff([this] {
            announcePending_ = false;
            emit devicesChanged();
        }),
        Qt::QueuedConnection);
}

std::vector<CaptureDevice> SystemDeviceProvider::cameras() { return cameras_.cameras(); }

// Kept from one change the watch tells to the next: every start and every set-up refresh asks, and a
// query is a round trip to the server on a connection of its own.
PulseSources::Listing SystemDeviceProvider::sourceListing() {
    {
        std::lock_guard lock(watchMutex_);
        sources_.ensureConnected();
    }
    const uint64_t epoch = sources_.epoch();
    {
        std::lock_guard lock(listingMutex_);
        if (listing_ && listingEpoch_ == epoch && epoch % 2 == 1) {
            return *listing_;
        }
    }
    PulseSources::Listing listing = PulseSources::query(epoch % 2 == 1 ? heardServerLimit : unheardServerLimit);
    if (listing.reached) {
        std::lock_guard lock(listingMutex_);
        listing_ = listing;
        listingEpoch_ = epoch;
    }
    return listing;
}

std::vector<CaptureDevice> SystemDeviceProvider::microphones() { return sourceListing().microphones; }

std::optional<CaptureDevice> SystemDeviceProvider::defaultCamera() {
    auto all = cameras();
    if (all.empty()) {
        return std::nullopt;
    }
    return all.front();
}

std::optional<CaptureDevice> SystemDeviceProvider::defaultMicrophone() {
    const auto listing = sourceListing();
    for (const auto& microphone : listing.microphones) {
        if (microphone.uniqueID == listing.defaultSource) {
            return microphone;
        }
    }
    if (listing.microphones.empty()) {
        return std::nullopt;
    }
    return listing.microphones.front();
}

} // namespace zelvo
