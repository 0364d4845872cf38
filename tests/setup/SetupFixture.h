#pragma once

#include "settings/RecorderLink.h"

#include <QCoroTask>

namespace zelvo::test {

// The settings, defaults and log of the whole test program live in one private folder, set before the
// first test makes the shared settings object.
void usePrivateSettings();

// A coordinator that counts the commands the set-up panel sends.
class FakeRecorderLink : public IdleRecorderLink {
public:
    int closeSetups = 0;
    int previewChanges = 0;
    int starts = 0;
    int startsFinished = 0;

    State currentState() const override { return State::setup; }
    void closeSetup() override { ++closeSetups; }
    void previewChanged() override { ++previewChanges; }
    QCoro::Task<> start() override;
};

// Installs a fake coordinator and a counting bubble refresher for one test.
class InstalledFakes {
public:
    InstalledFakes();
    ~InstalledFakes();
    InstalledFakes(const InstalledFakes&) = delete;
    InstalledFakes& operator=(const InstalledFakes&) = delete;

    FakeRecorderLink link;
    int bubbleRefreshes = 0;
};

} // namespace zelvo::test
