#include "SetupFixture.h"

#include "TestSupport.h"

#include "platform/defaults/UserDefaults.h"
#include "settings/DiagLog.h"
#include "setup/BubbleRefresh.h"

#include <QTimer>

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace zelvo::test {

void usePrivateSettings() {
    // Removed when the test program ends.
    static const TempDir folder;
    [[maybe_unused]] static const bool set = [] {
        UserDefaults::setStandardFile(folder.path() / "defaults.json");
        DiagLog::setFile(folder.path() / "app.log");
        return true;
    }();
}

namespace {

class PrivateSettings : public ::testing::Environment {
public:
    void SetUp() override { usePrivateSettings(); }
};

[[maybe_unused]] const auto* const privateSettings = ::testing::AddGlobalTestEnvironment(new PrivateSettings());

} // namespace

QCoro::Task<> FakeRecorderLink::start() {
    ++starts;
    // A real start waits on the countdown and the capture: resume later, on the event loop.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(std::chrono::milliseconds(1));
    co_await timer;
    ++startsFinished;
}

InstalledFakes::InstalledFakes() {
    RecorderLink::setShared(&link);
    setBubbleRefresher([this] { ++bubbleRefreshes; });
}

InstalledFakes::~InstalledFakes() {
    setBubbleRefresher(nullptr);
    RecorderLink::setShared(nullptr);
}

} // namespace zelvo::test
