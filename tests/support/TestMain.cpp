#include "platform/core/LeakCheck.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {
// Kept to the end of the process: work a test leaves waiting (a coroutine asleep on a timer, an answer
// posted to the event loop) stays reachable from the application's timers and queues, as it would in a
// program that exits with it still pending, instead of being reported as leaked when the loop goes.
QApplication* application = nullptr;
} // namespace

int main(int argc, char** argv) {
    application = new QApplication(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    zelvo::LeakCheck::keepGraphicsDriversLoaded();
    return status;
}
