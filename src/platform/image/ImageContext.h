#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zelvo {

// Scratch memory and tables for the image kernels of one user. Not shared: each user (a compositor
// on its own queue) takes its own from GPU::context() and uses it on one thread at a time.
class ImageContext {
public:
    ImageContext() = default;
    ImageContext(const ImageContext&) = delete;
    ImageContext& operator=(const ImageContext&) = delete;

    // sRGB byte → linear light, and linear light (0…1 in 4096 steps) → sRGB byte.
    static const std::array<float, 256>& decodeTable();
    static const std::array<uint8_t, 4097>& encodeTable();

    // The table that scales every sRGB byte by `factor` in linear light; rebuilt when the factor changes.
    const std::array<uint8_t, 256>& scaleTable(double factor);

    // For the soft edge of a blend with a scaled copy: row m (0…edgeLevels) maps a byte to its mix
    // of m/edgeLevels of itself and the rest of its scaled value, in the given light.
    static constexpr int edgeLevels = 128;
    const uint8_t* edgeTable(double factor, bool linearLight);

    // Resampling scratch: column tables, two horizontally filtered rows, one output row. The column
    // tables are kept for the next call with the same horizontal mapping (a frame drawn in strips).
    struct ColumnMapping {
        int sourceWidth = -1;
        double fromX = 0, fromWidth = 0, toX = 0, toWidth = 0;
        int firstColumn = 0, columns = 0, maskWidth = 0;
        bool operator==(const ColumnMapping&) const = default;
    };
    ColumnMapping columnMapping;
    int firstInside = 0;
    int endInside = 0;
    std::vector<int32_t> columnStart;
    std::vector<int16_t> columnWeights; // 8 per column: four of (128 − q), four of q
    std::vector<uint16_t> filteredA;
    std::vector<uint16_t> filteredB;
    // Drops the filtered rows kept from earlier calls: needed when a source's pixels may have changed
    // at the same address (a pooled frame coming back with a new picture).
    void forgetRows() { filteredSource = nullptr; }

    // Which source rows the filtered rows hold (−1: none), for the source at filteredSource.
    int filteredRowA = -1;
    int filteredRowB = -1;
    const uint8_t* filteredSource = nullptr;
    std::vector<uint8_t> outputRow;
    std::vector<int32_t> maskColumns;

private:
    double tableFactor_ = -1;
    std::array<uint8_t, 256> table_{};
    double edgeFactor_ = -1;
    bool edgeLinear_ = false;
    std::vector<uint8_t> edge_;
};

} // namespace zelvo
