#include "presenter/CircleGesture.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelvo {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double minimumMove = 0.5;    // points between two stored samples
constexpr double window = 1.0;         // seconds of samples kept
constexpr double cooldown = 0.4;       // seconds after a detection
constexpr size_t minimumSamples = 10;
constexpr double turnStep = 0.002;     // screen heights: shorter steps keep the previous direction
constexpr double requiredTurn = 2.2 * pi;
constexpr double requiredPath = 0.3;   // screen heights
constexpr double requiredSpeed = 0.9;  // screen heights per second
constexpr double shortestSpan = 0.05;  // seconds, the divisor of the speed at least

} // namespace

bool CircleGesture::add(Point p, double t, double size) {
    if (!samples.empty()) {
        const Point last = samples.back().p;
        if (std::hypot(p.x - last.x, p.y - last.y) < minimumMove) {
            return false;
        }
    }
    samples.push_back({p, t});
    std::erase_if(samples, [t](const Sample& sample) { return t - sample.t > window; });
    if (t < cooldownUntil || samples.size() < minimumSamples) {
        return false;
    }

    double path = 0;
    double turn = 0;
    bool haveAngle = false;
    double previousAngle = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        const double dx = samples[i].p.x - samples[i - 1].p.x;
        const double dy = samples[i].p.y - samples[i - 1].p.y;
        const double length = std::hypot(dx, dy);
        path += length;
        if (length <= turnStep * size) {
            continue;
        }
        const double angle = std::atan2(dy, dx);
        if (haveAngle) {
            double change = angle - previousAngle;
            if (change > pi) {
                change -= 2 * pi;
            } else if (change < -pi) {
                change += 2 * pi;
            }
            turn += change;
        }
        previousAngle = angle;
        haveAngle = true;
    }

    const double span = std::max(samples.back().t - samples.front().t, shortestSpan);
    const bool detected =
        std::abs(turn) > requiredTurn && path > requiredPath * size && path / span > requiredSpeed * size;
    if (!detected) {
        return false;
    }
    samples.clear();
    cooldownUntil = t + cooldown;
    return true;
}

} // namespace zelvo
