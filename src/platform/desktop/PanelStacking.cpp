#include "platform/desktop/PanelStacking.h"

#include <algorithm>
#include <iterator>

namespace zelvo::PanelStacking {

std::vector<Move> plan(const std::vector<TopWindow>& stack, const std::vector<Panel>& panels, bool bySibling) {
    std::vector<uint32_t> order; // simulated as the requests are planned
    order.reserve(stack.size());
    std::transform(stack.begin(), stack.end(), std::back_inserter(order), [](const TopWindow& w) { return w.id; });
    const auto indexOf = [&order](uint32_t id) {
        return std::distance(order.begin(), std::find(order.begin(), order.end(), id));
    };
    const auto placeAbove = [&order](uint32_t id, uint32_t sibling) {
        std::erase(order, id);
        order.insert(std::next(std::find(order.begin(), order.end(), sibling)), id);
    };
    const auto placeBelow = [&order](uint32_t id, uint32_t sibling) {
        std::erase(order, id);
        order.insert(std::find(order.begin(), order.end(), sibling), id);
    };

    std::vector<const Panel*> wanted;
    for (const Panel& panel : panels) {
        if (std::find(order.begin(), order.end(), panel.top) != order.end()) {
            wanted.push_back(&panel);
        }
    }
    std::stable_sort(wanted.begin(), wanted.end(), [](const Panel* a, const Panel* b) {
        return a->level != b->level ? a->level < b->level : a->frontOrder < b->frontOrder;
    });

    // The topmost window of another kind (another application's, or one of our ordinary windows); menus and
    // tooltips (override-redirect) do not count: they stay above everything.
    std::optional<uint32_t> foreign;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const bool ours = std::any_of(wanted.begin(), wanted.end(), [&](const Panel* p) { return p->top == it->id; });
        if (!ours && !it->overrideRedirect) {
            foreign = it->id;
            break;
        }
    }

    std::vector<Move> moves;
    // Managed panels among themselves, from the bottom up: the manager is asked to put each one that lies too
    // low above the managed panel before it, or, when it cannot place by sibling, to raise it (and so the ones
    // after it, in turn).
    const Panel* previous = nullptr;
    for (const Panel* panel : wanted) {
        if (!panel->managed) {
            continue;
        }
        if (previous != nullptr && indexOf(panel->top) < indexOf(previous->top)) {
            if (bySibling) {
                moves.push_back({panel, previous->client, false});
                placeAbove(panel->top, previous->top);
            } else {
                moves.push_back({panel, 0, false});
                std::erase(order, panel->top);
                order.push_back(panel->top);
            }
        }
        previous = panel;
    }

    // Unmanaged panels, from the top down, each right under the panel that follows it, so that managed panels
    // never need to pass them; the topmost one above the others and, above the ordinary level, above other
    // applications' windows.
    for (auto it = wanted.rbegin(); it != wanted.rend(); ++it) {
        const Panel* panel = *it;
        if (panel->managed) {
            continue;
        }
        const Panel* ceiling = it == wanted.rbegin() ? nullptr : *std::prev(it);
        std::optional<uint32_t> floor;
        const auto raiseFloor = [&](uint32_t id) {
            if (!floor || indexOf(id) > indexOf(*floor)) {
                floor = id;
            }
        };
        if (panel->level > 0 && foreign) {
            raiseFloor(*foreign);
        }
        // Managed panels meant to be under it: the manager keeps them where it keeps them, so it goes above.
        for (auto below = std::next(it); below != wanted.rend(); ++below) {
            if ((*below)->managed) {
                raiseFloor((*below)->top);
            }
        }
        const long at = indexOf(panel->top);
        const bool underCeiling = ceiling == nullptr || at < indexOf(ceiling->top);
        const bool overFloor = !floor || at > indexOf(*floor);
        if (underCeiling && overFloor) {
            continue;
        }
        if (ceiling != nullptr && (!floor || indexOf(*floor) < indexOf(ceiling->top))) {
            moves.push_back({panel, ceiling->top, true});
            placeBelow(panel->top, ceiling->top);
        } else if (ceiling == nullptr && floor) {
            moves.push_back({panel, *floor, false});
            placeAbove(panel->top, *floor);
        }
    }
    return moves;
}

bool Mendings::waits(std::size_t order, int64_t nowMs, bool managerRuns) {
    if (!managerRuns) {
        asked_.clear();
        return false;
    }
    std::erase_if(asked_, [nowMs](const auto& entry) { return nowMs - entry.second > askAgainAfterMs; });
    if (std::any_of(asked_.begin(), asked_.end(), [order](const auto& entry) { return entry.first == order; })) {
        return true;
    }
    asked_.emplace_back(order, nowMs);
    return false;
}

bool OrderWatch::configured(uint32_t window, uint32_t sibling) {
    const auto [found, added] = sibling_.try_emplace(window, sibling);
    if (added) {
        return true;
    }
    if (found->second == sibling) {
        return false;
    }
    found->second = sibling;
    return true;
}

void OrderWatch::forget(uint32_t window) {
    sibling_.erase(window);
}

} // namespace zelvo::PanelStacking
