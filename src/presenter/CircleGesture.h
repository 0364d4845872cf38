#pragma once

#include "platform/geometry/Geometry.h"

#include <vector>

namespace zelvo {

// Decides that the pointer has just drawn a quick circle: more than 1.1 turns within the last second,
// over a path long and fast enough for the screen's size. A value; used on one thread at a time.
struct CircleGesture {
    struct Sample {
        Point p;
        double t = 0; // seconds
    };

    std::vector<Sample> samples;
    // No detection before this time: a circle just found is not found again.
    double cooldownUntil = 0;

    // Feeds the pointer position `p` at time `t` (seconds); `size` is the screen's height in points.
    // True when a circle has just been detected.
    bool add(Point p, double t, double size);
    // Forgets the samples; the cool-down stays.
    void reset() { samples.clear(); }
};

} // namespace zelvo
