#include "platform/capture/x11/ExclusionPlan.h"

#include <algorithm>

namespace zelvo::x11 {

PixelRect PixelRect::intersected(const PixelRect& other) const {
    const int left = std::max(x, other.x);
    const int top = std::max(y, other.y);
    const int r = std::min(right(), other.right());
    const int b = std::min(bottom(), other.bottom());
    if (r <= left || b <= top) {
        return {};
    }
    return {left, top, r - left, b - top};
}

bool PixelRect::contains(const PixelRect& other) const {
    return other.x >= x && other.y >= y && other.right() <= right() && other.bottom() <= bottom();
}

bool StackedWindow::showsIn(const PixelRect& area) const {
    const PixelRect inside = rect.intersected(area);
    if (inside.isEmpty()) {
        return false;
    }
    return !shape || std::ranges::any_of(*shape, [&](const PixelRect& part) {
        return !part.intersected(inside).isEmpty();
    });
}

bool StackedWindow::covers(const PixelRect& area) const {
    if (!rect.contains(area)) {
        return false;
    }
    return !shape || std::ranges::any_of(*shape, [&](const PixelRect& part) { return part.contains(area); });
}

std::vector<PixelRect> subtract(const PixelRect& a, const PixelRect& b) {
    const PixelRect overlap = a.intersected(b);
    if (overlap.isEmpty()) {
        return {a};
    }
    std::vector<PixelRect> pieces;
    // Full-width bands above and below the overlap, then the sides beside it.
    if (overlap.y > a.y) {
        pieces.push_back({a.x, a.y, a.width, overlap.y - a.y});
    }
    if (overlap.bottom() < a.bottom()) {
        pieces.push_back({a.x, overlap.bottom(), a.width, a.bottom() - overlap.bottom()});
    }
    if (overlap.x > a.x) {
        pieces.push_back({a.x, overlap.y, overlap.x - a.x, overlap.height});
    }
    if (overlap.right() < a.right()) {
        pieces.push_back({overlap.right(), overlap.y, a.right() - overlap.right(), overlap.height});
    }
    return pieces;
}

std::vector<RepaintStep> planRepaint(const std::vector<StackedWindow>& stack, const PixelRect& bounds) {
    // The union of the excluded rectangles as disjoint areas.
    std::vector<PixelRect> areas;
    for (const StackedWindow& window : stack) {
        if (!window.excluded) {
            continue;
        }
        std::vector<PixelRect> fresh{window.rect.intersected(bounds)};
        for (const PixelRect& existing : areas) {
            std::vector<PixelRect> next;
            for (const PixelRect& piece : fresh) {
                for (const PixelRect& rest : subtract(piece, existing)) {
                    next.push_back(rest);
                }
            }
            fresh = std::move(next);
        }
        for (const PixelRect& piece : fresh) {
            if (!piece.isEmpty()) {
                areas.push_back(piece);
            }
        }
    }

    std::vector<RepaintStep> steps;
    for (const PixelRect& area : areas) {
        RepaintStep step{area, true, {}};
        for (int i = static_cast<int>(stack.size()) - 1; i >= 0; --i) {
            const StackedWindow& window = stack[static_cast<size_t>(i)];
            if (window.excluded || !window.showsIn(area)) {
                continue;
            }
            step.windows.push_back(i);
            if (window.opaque && window.covers(area)) {
                step.background = false;
                break;
            }
        }
        std::ranges::reverse(step.windows);
        steps.push_back(std::move(step));
    }
    return steps;
}

std::vector<std::vector<PixelRect>> hiddenByExcluded(const std::vector<StackedWindow>& stack,
                                                     const PixelRect& bounds) {
    std::vector<std::vector<PixelRect>> hidden(stack.size());
    for (size_t i = 0; i < stack.size(); ++i) {
        if (stack[i].excluded) {
            continue;
        }
        const PixelRect visible = stack[i].rect.intersected(bounds);
        for (size_t j = i + 1; j < stack.size(); ++j) {
            const PixelRect part = stack[j].excluded ? visible.intersected(stack[j].rect) : PixelRect{};
            if (!part.isEmpty()) {
                hidden[i].push_back(part);
            }
        }
    }
    return hidden;
}

} // namespace zelvo::x11
