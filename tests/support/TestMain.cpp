#include "platform/core/LeakCheck.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    zelvo::LeakCheck::keepGraphicsDriversLoaded();
    return status;
}
