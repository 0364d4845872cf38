#include "platform/media/PixelBuffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace zelvo {

namespace {

constexpr int kRowAlignment = 64;

int alignedRow(int bytes) { return (bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment; }

// Pictures of several megabytes go on 2 MiB pages where the kernel offers them: a frame's rows
// then share a handful of TLB entries, and the prefetcher is not stopped at every 4 KiB boundary.
constexpr size_t kHugePage = size_t{2} << 20;

uint8_t* allocatePixels(size_t size) {
    if (size >= 2 * kHugePage) {
        const size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
        if (void* memory = std::aligned_alloc(kHugePage, rounded)) {
            madvise(memory, rounded, MADV_HUGEPAGE);
            return static_cast<uint8_t*>(memory);
        }
        return nullptr;
    }
    return static_cast<uint8_t*>(std::aligned_alloc(kRowAlignment, (size + kRowAlignment - 1) / kRowAlignment * kRowAlignment));
}

bool validSize(int width, int height, PixelFormat format) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        return false;
    }
    return format == PixelFormat::bgra || (width % 2 == 0 && height % 2 == 0);
}

} // namespace

struct PixelBufferPool::Shared {
    int width;
    int height;
    PixelFormat format;
    std::mutex mutex;
    std::vector<PixelBuffer*> free;
    int allocated = 0;

    ~Shared() {
        for (PixelBuffer* buffer : free) {
            delete buffer;
        }
    }
};

PixelBufferRef PixelBuffer::allocate(int width, int height, PixelFormat format) {
    if (!validSize(width, height, format)) {
        return nullptr;
    }
    const int stride0 = alignedRow(format == PixelFormat::bgra ? width * 4 : width);
    const size_t size0 = static_cast<size_t>(stride0) * height;
    const int stride1 = format == PixelFormat::nv12 ? stride0 : 0;
    const size_t size1 = format == PixelFormat::nv12 ? static_cast<size_t>(stride1) * (height / 2) : 0;
    uint8_t* memory = allocatePixels(size0 + size1);
    if (memory == nullptr) {
        return nullptr;
    }
    PixelBufferRef buffer(new PixelBuffer());
    buffer->width_ = width;
    buffer->height_ = height;
    buffer->format_ = format;
    buffer->planes_ = {memory, size1 > 0 ? memory + size0 : nullptr};
    buffer->strides_ = {stride0, stride1};
    buffer->release_ = [memory] { std::free(memory); };
    return buffer;
}

PixelBufferRef PixelBuffer::wrap(int width, int height, PixelFormat format, std::array<uint8_t*, 2> planes,
                                 std::array<int, 2> strides, std::function<void()> release) {
    const int minStride0 = format == PixelFormat::bgra ? width * 4 : width;
    if (!validSize(width, height, format) || planes[0] == nullptr || strides[0] < minStride0 ||
        (format == PixelFormat::nv12 && (planes[1] == nullptr || strides[1] < width))) {
        if (release) {
            release();
        }
        return nullptr;
    }
    PixelBufferRef buffer(new PixelBuffer());
    buffer->width_ = width;
    buffer->height_ = height;
    buffer->format_ = format;
    buffer->planes_ = {planes[0], format == PixelFormat::nv12 ? planes[1] : nullptr};
    buffer->strides_ = {strides[0], format == PixelFormat::nv12 ? strides[1] : 0};
    buffer->release_ = std::move(release);
    return buffer;
}

PixelBuffer::~PixelBuffer() {
    if (release_) {
        release_();
    }
}

int PixelBuffer::planeWidth(int plane) const {
    if (plane == 0) {
        return width_;
    }
    return format_ == PixelFormat::nv12 && plane == 1 ? width_ / 2 : 0;
}

int PixelBuffer::planeHeight(int plane) const {
    if (plane == 0) {
        return height_;
    }
    return format_ == PixelFormat::nv12 && plane == 1 ? height_ / 2 : 0;
}

QImage PixelBuffer::image(const PixelBufferRef& buffer) {
    if (!buffer || buffer->format() != PixelFormat::bgra) {
        return {};
    }
    auto* keeper = new PixelBufferRef(buffer);
    return QImage(buffer->data(0), buffer->width(), buffer->height(), buffer->stride(0),
                  QImage::Format_ARGB32_Premultiplied,
                  [](void* info) { delete static_cast<PixelBufferRef*>(info); }, keeper);
}

PixelBufferRef PixelBuffer::copy() const {
    PixelBufferRef result = allocate(width_, height_, format_);
    if (!result) {
        return nullptr;
    }
    for (int plane = 0; plane < planeCount(); ++plane) {
        const size_t rowBytes = static_cast<size_t>(planeWidth(plane)) * (format_ == PixelFormat::bgra ? 4 : plane == 0 ? 1 : 2);
        for (int row = 0; row < planeHeight(plane); ++row) {
            std::memcpy(result->data(plane) + static_cast<size_t>(row) * result->stride(plane),
                        data(plane) + static_cast<size_t>(row) * stride(plane), rowBytes);
        }
    }
    result->attachments_ = attachments_;
    return result;
}

PixelBufferPool::PixelBufferPool(int width, int height, PixelFormat format, int minimumBufferCount)
    : width_(width), height_(height), format_(format), minimumBufferCount_(minimumBufferCount),
      shared_(std::make_shared<Shared>()) {
    shared_->width = width;
    shared_->height = height;
    shared_->format = format;
    std::vector<PixelBufferRef> warm;
    for (int i = 0; i < minimumBufferCount; ++i) {
        if (PixelBufferRef buffer = create()) {
            warm.push_back(std::move(buffer));
        }
    }
    // Dropping them here puts them on the free list.
}

PixelBufferPool::~PixelBufferPool() = default;

PixelBufferRef PixelBufferPool::create() {
    PixelBuffer* raw = nullptr;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->free.empty()) {
            raw = shared_->free.back();
            shared_->free.pop_back();
        }
    }
    if (raw == nullptr) {
        PixelBufferRef fresh = PixelBuffer::allocate(width_, height_, format_);
        if (!fresh) {
            return nullptr;
        }
        // Take the buffer out of its default owner so the pool's deleter governs it.
        raw = new PixelBuffer();
        raw->width_ = fresh->width_;
        raw->height_ = fresh->height_;
        raw->format_ = fresh->format_;
        raw->planes_ = fresh->planes_;
        raw->strides_ = fresh->strides_;
        raw->release_ = std::move(fresh->release_);
        fresh->release_ = nullptr;
        std::lock_guard lock(shared_->mutex);
        ++shared_->allocated;
    }
    raw->attachments_ = PixelBufferAttachments();
    std::weak_ptr<Shared> weak = shared_;
    return PixelBufferRef(raw, [weak](PixelBuffer* buffer) {
        if (auto shared = weak.lock()) {
            std::lock_guard lock(shared->mutex);
            shared->free.push_back(buffer);
            return;
        }
        delete buffer;
    });
}

int PixelBufferPool::allocatedCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->allocated;
}

} // namespace zelvo
