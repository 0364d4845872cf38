#include "presenter/PresenterBackdropBlur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zelvo {

namespace {

constexpr int passes = 3;

// Box widths whose three passes come closest to a Gaussian of the given sigma.
std::array<int, passes> boxWidths(double sigma) {
    const double ideal = std::sqrt(12 * sigma * sigma / passes + 1);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) {
        --lower;
    }
    lower = std::max(lower, 1);
    const int upper = lower + 2;
    const double m = (12 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes) /
                     (-4.0 * lower - 4);
    const int lowerCount = static_cast<int>(std::lround(m));
    std::array<int, passes> widths{};
    for (int i = 0; i < passes; ++i) {
        widths[static_cast<size_t>(i)] = i < lowerCount ? lower : upper;
    }
    return widths;
}

// One box pass over n pixels that lie `step` pixels apart; the edge pixels repeat past the ends.
void boxLine(uint32_t* pixels, int n, ptrdiff_t step, int radius, std::vector<uint32_t>& line) {
    line.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        line[static_cast<size_t>(i)] = pixels[i * step];
    }
    const auto at = [&](int i) { return line[static_cast<size_t>(std::clamp(i, 0, n - 1))]; };
    std::array<uint32_t, 4> sum{};
    const auto add = [&sum](uint32_t pixel, bool plus) {
        for (int c = 0; c < 4; ++c) {
            const uint32_t value = (pixel >> (8 * c)) & 0xFFu;
            sum[static_cast<size_t>(c)] = plus ? sum[static_cast<size_t>(c)] + value : sum[static_cast<size_t>(c)] - value;
        }
    };
    for (int k = -radius; k <= radius; ++k) {
        add(at(k), true);
    }
    const uint32_t width = static_cast<uint32_t>(2 * radius + 1);
    const uint32_t reciprocal = (1u << 22) / width; // sums stay below 2^10 × width
    for (int x = 0; x < n; ++x) {
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c) {
            const uint32_t value = (sum[static_cast<size_t>(c)] * reciprocal + (1u << 21)) >> 22;
            out |= std::min(value, 255u) << (8 * c);
        }
        pixels[x * step] = out;
        add(at(x - radius), false);
        add(at(x + radius + 1), true);
    }
}

uint8_t toByte(double value) {
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
}

void colorControls(QImage& image, double saturation, double brightness) {
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const uint32_t pixel = row[x];
            const uint32_t alpha = pixel >> 24;
            if (alpha == 0) {
                continue;
            }
            const double a = alpha / 255.0;
            const double r = ((pixel >> 16) & 0xFFu) / 255.0 / a;
            const double g = ((pixel >> 8) & 0xFFu) / 255.0 / a;
            const double b = (pixel & 0xFFu) / 255.0 / a;
            const double luma = 0.2125 * r + 0.7154 * g + 0.0721 * b;
            const auto adjust = [&](double c) {
                return std::clamp(luma + (c - luma) * saturation + brightness, 0.0, 1.0) * a * 255;
            };
            row[x] = (alpha << 24) | (uint32_t{toByte(adjust(r))} << 16) | (uint32_t{toByte(adjust(g))} << 8) |
                     uint32_t{toByte(adjust(b))};
        }
    }
}

} // namespace

void BackdropBlur::blur(QImage& image, double sigma) {
    if (image.isNull() || sigma <= 0) {
        return;
    }
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const int w = image.width();
    const int h = image.height();
    const ptrdiff_t rowStep = image.bytesPerLine() / 4;
    auto* pixels = reinterpret_cast<uint32_t*>(image.bits());
    std::vector<uint32_t> line;
    for (const int boxWidth : boxWidths(sigma)) {
        const int radius = (boxWidth - 1) / 2;
        if (radius == 0) {
            continue;
        }
        for (int y = 0; y < h; ++y) {
            boxLine(pixels + y * rowStep, w, 1, radius, line);
        }
        for (int x = 0; x < w; ++x) {
            boxLine(pixels + x, h, rowStep, radius, line);
        }
    }
}

QImage BackdropBlur::render(const QImage& picture) const {
    if (picture.isNull()) {
        return {};
    }
    const double k = static_cast<double>(width) / std::max(picture.width(), 1);
    const int scaledWidth = std::max(static_cast<int>(std::lround(picture.width() * k)), 1);
    const int scaledHeight = std::max(static_cast<int>(std::lround(picture.height() * k)), 1);
    QImage image = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                       .scaled(scaledWidth, scaledHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    blur(image, sigma);
    colorControls(image, saturation, brightness);
    return image;
}

void BackdropBlur::warmUp() const {
    QImage blank(64, 36, QImage::Format_ARGB32_Premultiplied);
    if (blank.isNull()) {
        return;
    }
    blank.fill(Qt::transparent);
    (void)render(blank);
}

} // namespace zelvo
