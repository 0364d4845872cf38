#include "platform/desktop/Workspace.h"

#include "WorkspaceFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zelvo {

TEST(WorkspaceTest, OpenHandsTheUrlToTheDesktop) {
    test::OpenedUrls opened(QStringLiteral("https"));
    EXPECT_TRUE(Workspace::open(QUrl(QStringLiteral("https://example.org/clase"))));
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls.front(), QUrl(QStringLiteral("https://example.org/clase")));
}

TEST(WorkspaceTest, RevealWithoutSessionBusOpensTheFolder) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    test::OpenedUrls opened(QStringLiteral("file"));
    Workspace::reveal("/tmp/zelvo/Clase 1.mp4");
    ASSERT_TRUE(test::waitUntil([&] { return !opened.urls.isEmpty(); }));
    EXPECT_EQ(opened.urls.front().toLocalFile(), QStringLiteral("/tmp/zelvo"));
}

} // namespace zelvo
