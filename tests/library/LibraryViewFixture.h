#pragma once

#include "settings/RecorderLink.h"

namespace zelvo::test {

// A coordinator that only counts the set-up requests; installed while it lives.
class CountingRecorder final : public IdleRecorderLink {
public:
    CountingRecorder() { RecorderLink::setShared(this); }
    ~CountingRecorder() override { RecorderLink::setShared(nullptr); }

    int setupRequests = 0;

    void openSetup() override { ++setupRequests; }
};

} // namespace zelvo::test
