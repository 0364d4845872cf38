#include "platform/desktop/PortOwner.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <unistd.h>

namespace zelvo {
namespace {

TEST(PortOwner, ReadsTheOwnersOfListeningSocketsOnThePort) {
    // Port 5180 is 143C; state 0A listens, 01 is an open connection.
    const std::string_view v4 =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000:143C 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 7216 1 0 100 0 0 10 0\n"
        "   1: 0100007F:143C 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 7217 1 0 100 0 0 10 0\n"
        "   2: 0100007F:143C 0100007F:D2A4 01 00000000:00000000 00:00000000 00000000  1001        0 7218 1 0 20 4 30 10 -1\n"
        "   3: 00000000:143D 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1002        0 7219 1 0 100 0 0 10 0\n"
        "   4: garbled\n";
    EXPECT_EQ(PortOwner::listenersIn(v4, 5180), (std::vector<uint32_t>{1000, 0}));
    EXPECT_EQ(PortOwner::listenersIn(v4, 5181), (std::vector<uint32_t>{1002}));
    EXPECT_TRUE(PortOwner::listenersIn(v4, 80).empty());

    const std::string_view v6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000000000000000000000000000:143C 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  1003        0 9 1 0 100 0 0 10 0\n";
    EXPECT_EQ(PortOwner::listenersIn(v6, 5180), (std::vector<uint32_t>{1003}));
}

TEST(PortOwner, FindsThisProcessListening) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const int port = server.serverPort();
    const auto owners = PortOwner::listeners(port);
    ASSERT_TRUE(owners);
    EXPECT_EQ(*owners, (std::vector<uint32_t>{static_cast<uint32_t>(::getuid())}));
    server.close();
    EXPECT_EQ(PortOwner::listeners(port).value_or(std::vector<uint32_t>{1}), std::vector<uint32_t>{});
}

} // namespace
} // namespace zelvo
