#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zelvo {

// Who listens on a local TCP port, as the kernel's socket tables tell it: unlike an answer over the
// socket, it cannot be made up by whoever listens. Any thread.
class PortOwner {
public:
    PortOwner() = delete;

    // The user ids of the sockets listening on the port at any local address, IPv4 or IPv6; empty when
    // none does. None when the tables cannot be read.
    static std::optional<std::vector<uint32_t>> listeners(int port);
    // The same from the text of one table, laid out as /proc/net/tcp and /proc/net/tcp6 are.
    static std::vector<uint32_t> listenersIn(std::string_view table, int port);
};

} // namespace zelvo
