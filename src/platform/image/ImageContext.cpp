#include "platform/image/ImageContext.h"

#include <cmath>

namespace zelvo {

namespace {

double toLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double toEncoded(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }

} // namespace

const std::array<float, 256>& ImageContext::decodeTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            t[i] = static_cast<float>(toLinear(i / 255.0));
        }
        return t;
    }();
    return table;
}

const std::array<uint8_t, 4097>& ImageContext::encodeTable() {
    static const std::array<uint8_t, 4097> table = [] {
        std::array<uint8_t, 4097> t{};
        for (int i = 0; i <= 4096; ++i) {
            t[i] = static_cast<uint8_t>(std::lround(toEncoded(i / 4096.0) * 255.0));
        }
        return t;
    }();
    return table;
}

const std::array<uint8_t, 256>& ImageContext::scaleTable(double factor) {
    if (factor != tableFactor_) {
        tableFactor_ = factor;
        const auto& dec = decodeTable();
        for (int i = 0; i < 256; ++i) {
            // Straight from the exact curve: this table decides most of a dimmed frame.
            table_[i] = static_cast<uint8_t>(std::lround(toEncoded(dec[i] * factor) * 255.0));
        }
    }
    return table_;
}

const uint8_t* ImageContext::edgeTable(double factor, bool linearLight) {
    if (edge_.empty() || factor != edgeFactor_ || linearLight != edgeLinear_) {
        edgeFactor_ = factor;
        edgeLinear_ = linearLight;
        edge_.resize(static_cast<std::size_t>(edgeLevels + 1) * 256);
        const auto& dec = decodeTable();
        const auto& enc = encodeTable();
        for (int level = 0; level <= edgeLevels; ++level) {
            const double m = static_cast<double>(level) / edgeLevels;
            const double f = m + factor * (1 - m);
            uint8_t* row = &edge_[static_cast<std::size_t>(level) * 256];
            for (int i = 0; i < 256; ++i) {
                row[i] = linearLight ? enc[static_cast<int>(std::min(f * dec[i], 1.0) * 4096.0 + 0.5)]
                                     : static_cast<uint8_t>(std::lround(i * f));
            }
        }
    }
    return edge_.data();
}

} // namespace zelvo
