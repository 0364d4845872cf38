#pragma once

#include <QImage>

namespace zelvo {

// Turns a screenshot into the presenter's backdrop: 640 pixels wide, blurred (sigma 9 pixels, edges
// clamped), slightly more colourful and slightly darker. Keeps no state: any thread, several at once.
class BackdropBlur {
public:
    static constexpr int width = 640;
    static constexpr double sigma = 9;
    static constexpr double saturation = 1.1;
    static constexpr double brightness = -0.04;

    // Runs a tiny picture through render(), so the first real backdrop does not pay for first use.
    void warmUp() const;
    // The backdrop for a picture; a null image for a null picture.
    QImage render(const QImage& picture) const;

    // A Gaussian blur approximated by three box blurs, in place, on premultiplied ARGB32; pixels past
    // the edges repeat the edge.
    static void blur(QImage& image, double sigma);
};

} // namespace zelvo
