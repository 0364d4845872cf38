#pragma once

#include <QImage>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zelvo {

// BGRA: one plane, 4 bytes per pixel, premultiplied alpha, byte order B G R A (QImage's
// Format_ARGB32_Premultiplied on little-endian machines).
// NV12: a Y plane and an interleaved CbCr plane at half width and half height, 4:2:0.
enum class PixelFormat { bgra, nv12 };

enum class ColorSpace { sRGB, bt709 };
enum class YCbCrMatrix { bt709, bt601 };

// What travels with the pixels: how to read them as colour.
struct PixelBufferAttachments {
    ColorSpace colorSpace = ColorSpace::sRGB; // the RGB space the picture was made in
    YCbCrMatrix matrix = YCbCrMatrix::bt709;  // NV12 only
    bool videoRange = true;                   // NV12 only: luma 16-235, chroma 16-240

    bool operator==(const PixelBufferAttachments&) const = default;
};

class PixelBuffer;
using PixelBufferRef = std::shared_ptr<PixelBuffer>;

// An image in memory, shared by reference. The pixels carry no lock: whoever holds the only
// reference writes them, and once handed on (to a sample buffer, a queue, the writer) they are read
// only. Size, format and plane layout never change. Any thread.
class PixelBuffer {
public:
    // Fresh memory with 64-byte aligned rows; the content is not cleared. nullptr when the size is
    // not positive (NV12 also needs even sizes) or memory runs out.
    static PixelBufferRef allocate(int width, int height, PixelFormat format);

    // Memory owned elsewhere (an X11 SHM segment, a decoder frame): release runs once the last
    // reference is gone. NV12 needs both planes, BGRA only the first.
    static PixelBufferRef wrap(int width, int height, PixelFormat format, std::array<uint8_t*, 2> planes,
                               std::array<int, 2> strides, std::function<void()> release);

    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }
    int planeCount() const { return format_ == PixelFormat::nv12 ? 2 : 1; }
    int planeWidth(int plane) const;  // in samples of that plane (NV12 plane 1: CbCr pairs)
    int planeHeight(int plane) const; // in rows
    uint8_t* data(int plane = 0) { return planes_[plane]; }
    const uint8_t* data(int plane = 0) const { return planes_[plane]; }
    int stride(int plane = 0) const { return strides_[plane]; }

    const PixelBufferAttachments& attachments() const { return attachments_; }
    void setAttachments(const PixelBufferAttachments& attachments) { attachments_ = attachments; }

    // A QImage over the pixels of a BGRA buffer, without copying; it keeps the buffer alive.
    // A null QImage for NV12.
    static QImage image(const PixelBufferRef& buffer);

    // A new buffer with the same size, format, pixels and attachments.
    PixelBufferRef copy() const;

private:
    friend class PixelBufferPool;
    PixelBuffer() = default;

    int width_ = 0;
    int height_ = 0;
    PixelFormat format_ = PixelFormat::bgra;
    std::array<uint8_t*, 2> planes_{};
    std::array<int, 2> strides_{};
    PixelBufferAttachments attachments_;
    std::function<void()> release_;
};

// Hands out buffers of one size and format and takes them back when their last reference is gone,
// so a steady stream of frames reuses the same memory. Thread-safe; buffers may be released on any
// thread and may outlive the pool (they are then simply freed).
class PixelBufferPool {
public:
    // Allocates minimumBufferCount buffers at once.
    PixelBufferPool(int width, int height, PixelFormat format, int minimumBufferCount = 0);
    ~PixelBufferPool();
    PixelBufferPool(const PixelBufferPool&) = delete;
    PixelBufferPool& operator=(const PixelBufferPool&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }
    int minimumBufferCount() const { return minimumBufferCount_; }

    // A released buffer when one is free, else a new one; nullptr when allocation fails. A reused
    // buffer comes back with default attachments and its old pixels.
    PixelBufferRef create();

    // Buffers that exist for this pool: handed out plus free.
    int allocatedCount() const;

private:
    struct Shared;
    const int width_;
    const int height_;
    const PixelFormat format_;
    const int minimumBufferCount_;
    std::shared_ptr<Shared> shared_;
};

} // namespace zelvo
