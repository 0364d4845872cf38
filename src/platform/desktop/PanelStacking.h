#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zelvo {

// How the program's floating panels should be restacked, worked out from what the X server reports. Pure
// functions, callable on any thread.
namespace PanelStacking {

// A mapped child of the root window, as the server stacks them.
struct TopWindow {
    uint32_t id = 0;
    bool overrideRedirect = false;
};

// One of our shown panels.
struct Panel {
    uint32_t client = 0; // the panel's own window
    uint32_t top = 0;    // the root's child that holds it: the manager's frame, or the window itself
    int level = 0;
    uint64_t frontOrder = 0;
    bool managed = false; // a window manager decides its place: it is asked, not told
};

// One request. For a window the manager does not handle: configure `top` just above or below `sibling`, a root
// child. For a managed window (always above): ask the manager to restack `client` above the client `sibling`,
// or to raise it to the top of its layer when `sibling` is 0.
struct Move {
    const Panel* panel = nullptr;
    uint32_t sibling = 0;
    bool below = false;
};

// The requests that bring the panels into the wanted order: by level, then by front order, and unmanaged panels
// above the ordinary level over every other application's window (for managed panels that is the manager's
// task, through their "above" state). Nothing when the order already holds; otherwise one request per panel out
// of place. Unmanaged panels are fitted under the managed ones, which a manager stacks only among its own.
// `stack` runs from bottom to top; panels whose top is not in it (not mapped yet) are left out.
// `bySibling`: the manager restacks a window next to a sibling (_NET_RESTACK_WINDOW); without it managed
// panels can only be raised.
std::vector<Move> plan(const std::vector<TopWindow>& stack, const std::vector<Panel>& panels, bool bySibling);

// The stacking orders mended lately. A window manager that refuses a mending, or answers it with an order of its
// own, is asked for the same mending again only after a while, not at each of its changes (a request can also be
// lost while the manager is still taking a panel in). Without a manager nobody refuses: every mending goes at once.
class Mendings {
public:
    static constexpr int64_t askAgainAfterMs = 2000;

    // Whether mending the order `order` (a digest of the stack) waits; when it does not, it is noted as asked at
    // `nowMs`.
    bool waits(std::size_t order, int64_t nowMs, bool managerRuns);

private:
    std::vector<std::pair<std::size_t, int64_t>> asked_;
};

// Which of the root's configure notices can have changed the stacking. A window moved or resized keeps its
// place in the order, and the sibling just beneath it with it: while a window is dragged or a video plays, those
// are nearly all the notices, and checking the order for each costs round trips to the X server.
class OrderWatch {
public:
    // The root's child `window` was configured, now just above `sibling`: whether the order may have changed
    // (always, the first time a window is seen).
    bool configured(uint32_t window, uint32_t sibling);
    void forget(uint32_t window);

private:
    std::unordered_map<uint32_t, uint32_t> sibling_;
};

} // namespace PanelStacking

} // namespace zelvo
