#include "platform/media/PixelBuffer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace zelvo;

TEST(PixelBuffer, AllocatesPlanesWithAlignedRows) {
    auto bgra = PixelBuffer::allocate(101, 7, PixelFormat::bgra);
    ASSERT_TRUE(bgra);
    EXPECT_EQ(bgra->planeCount(), 1);
    EXPECT_GE(bgra->stride(0), 101 * 4);
    EXPECT_EQ(bgra->stride(0) % 64, 0);

    auto nv12 = PixelBuffer::allocate(64, 32, PixelFormat::nv12);
    ASSERT_TRUE(nv12);
    EXPECT_EQ(nv12->planeCount(), 2);
    EXPECT_EQ(nv12->planeHeight(1), 16);
    EXPECT_EQ(nv12->planeWidth(1), 32);
    // The chroma plane lies after the whole luma plane.
    EXPECT_GE(nv12->data(1), nv12->data(0) + nv12->stride(0) * 32);

    EXPECT_FALSE(PixelBuffer::allocate(0, 10, PixelFormat::bgra));
    EXPECT_FALSE(PixelBuffer::allocate(63, 32, PixelFormat::nv12));
}

TEST(PixelBuffer, WrappedMemoryIsReleasedWithTheLastReference) {
    std::vector<uint8_t> memory(16 * 4 * 4);
    int releases = 0;
    auto buffer = PixelBuffer::wrap(16, 4, PixelFormat::bgra, {memory.data(), nullptr}, {64, 0}, [&] { ++releases; });
    ASSERT_TRUE(buffer);
    QImage view = PixelBuffer::image(buffer);
    ASSERT_FALSE(view.isNull());
    EXPECT_EQ(view.constBits(), memory.data());
    buffer.reset();
    EXPECT_EQ(releases, 0); // the image still holds it
    view = QImage();
    EXPECT_EQ(releases, 1);

    // A refused wrap still hands the memory back.
    EXPECT_FALSE(PixelBuffer::wrap(16, 4, PixelFormat::bgra, {memory.data(), nullptr}, {8, 0}, [&] { ++releases; }));
    EXPECT_EQ(releases, 2);
}

TEST(PixelBufferPool, ReusesReleasedBuffersAndKeepsMinimum) {
    PixelBufferPool pool(320, 240, PixelFormat::nv12, 3);
    EXPECT_EQ(pool.allocatedCount(), 3);

    auto a = pool.create();
    ASSERT_TRUE(a);
    const uint8_t* memory = a->data(0);
    a->setAttachments({ColorSpace::bt709, YCbCrMatrix::bt601, false});
    a.reset();
    std::vector<PixelBufferRef> held;
    bool sawSameMemory = false;
    for (int i = 0; i < 3; ++i) {
        held.push_back(pool.create());
        sawSameMemory |= held.back()->data(0) == memory;
        EXPECT_EQ(held.back()->attachments(), PixelBufferAttachments());
    }
    EXPECT_TRUE(sawSameMemory);
    EXPECT_EQ(pool.allocatedCount(), 3);
    held.push_back(pool.create());
    EXPECT_EQ(pool.allocatedCount(), 4);
}

TEST(PixelBufferPool, BuffersMayOutliveThePoolAndComeBackFromOtherThreads) {
    PixelBufferRef survivor;
    {
        PixelBufferPool pool(64, 64, PixelFormat::bgra, 2);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&pool] {
                for (int i = 0; i < 500; ++i) {
                    auto buffer = pool.create();
                    buffer->data(0)[0] = 1;
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        EXPECT_LE(pool.allocatedCount(), 6);
        survivor = pool.create();
    }
    ASSERT_TRUE(survivor);
    survivor->data(0)[0] = 2;
    survivor.reset(); // freed without its pool; ASan/valgrind would flag a fault here
}
