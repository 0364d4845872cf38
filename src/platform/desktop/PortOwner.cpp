#include "platform/desktop/PortOwner.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace zelvo {

namespace {

// The kernel's state number of a listening socket.
constexpr std::string_view listenState = "0A";

template <class T>
std::optional<T> number(std::string_view text, int base) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::vector<uint32_t> PortOwner::listenersIn(std::string_view table, int port) {
    std::vector<uint32_t> owners;
    std::istringstream lines{std::string(table)};
    std::string line;
    std::getline(lines, line); // the column names
    while (std::getline(lines, line)) {
        // slot, local address:port, remote address:port, state, queues, timer, retransmits, uid, …
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) {
            continue;
        }
        const auto colon = local.rfind(':');
        if (state != listenState || colon == std::string::npos) {
            continue;
        }
        const auto localPort = number<int>(std::string_view(local).substr(colon + 1), 16);
        const auto owner = number<uint32_t>(uid, 10);
        if (localPort == port && owner) {
            owners.push_back(*owner);
        }
    }
    return owners;
}

std::optional<std::vector<uint32_t>> PortOwner::listeners(int port) {
    std::optional<std::vector<uint32_t>> owners;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream file(table);
        if (!file) {
            continue; // no IPv6 on this machine, or no tables at all
        }
        std::ostringstream text;
        text << file.rdbuf();
        const std::vector<uint32_t> found = listenersIn(text.str(), port);
        if (!owners) {
            owners.emplace();
        }
        owners->insert(owners->end(), found.begin(), found.end());
    }
    return owners;
}

} // namespace zelvo
