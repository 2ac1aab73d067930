/*
 * Checks CPcmBuffer, a bounded byte buffer between an audio producer and the playback device. Push
 * takes a whole block or nothing and may wait up to its timeout for room, while Pop copies out up
 * to the requested bytes in push order across the buffer's wrap-around. The second test shows a
 * producer blocked in Push getting in once another thread pops.
 */
#include "client/media/CPcmBuffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

namespace vm {
namespace {

using namespace std::chrono_literals;

TEST(CPcmBuffer, TakesWholeBlocksWhileTheyFitAndDropsTheRest) {
    CPcmBuffer buffer(10);
    std::vector<std::uint8_t> block(4);
    std::iota(block.begin(), block.end(), 1);
    EXPECT_TRUE(buffer.Push(block.data(), 4, 0ms));
    EXPECT_TRUE(buffer.Push(block.data(), 4, 0ms));
    // Capacity 10 holding 8 bytes leaves 2 free; after waiting 1 ms the 4-byte block is refused
    // whole, not cut to 2 bytes.
    EXPECT_FALSE(buffer.Push(block.data(), 4, 1ms));  // 2 bytes free: the block is dropped whole
    EXPECT_EQ(buffer.Size(), 8u);
    const std::vector<std::uint8_t> tooLarge(11);
    // A block larger than the whole capacity is refused at once, whatever the timeout.
    EXPECT_FALSE(buffer.Push(tooLarge.data(), tooLarge.size(), 0ms));  // never fits

    std::uint8_t out[6] = {};
    ASSERT_EQ(buffer.Pop(out, sizeof out), 6u);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6), (std::vector<std::uint8_t>{1, 2, 3, 4, 1, 2}));
    // 2 bytes are left after the pop, so a 4-byte block fits again and is stored after the
    // remaining 3, 4.
    EXPECT_TRUE(buffer.Push(block.data(), 4, 0ms));
    EXPECT_EQ(buffer.Pop(out, sizeof out), 6u);
    // The bytes come back in push order even though the new block wrapped around the end of the
    // storage.
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6), (std::vector<std::uint8_t>{3, 4, 1, 2, 3, 4}));
    EXPECT_EQ(buffer.Pop(out, sizeof out), 0u);
}

TEST(CPcmBuffer, WaitingProducerGetsInWhenTheDeviceDrains) {
    CPcmBuffer buffer(8);
    const std::vector<std::uint8_t> block(8, 7);
    ASSERT_TRUE(buffer.Push(block.data(), 8, 0ms));
    std::thread device([&] {
        std::uint8_t out[8];
        while (buffer.Pop(out, sizeof out) == 0) std::this_thread::yield();
    });
    // Room appears while the producer waits (the bound is generous: this is not a timing test).
    EXPECT_TRUE(buffer.Push(block.data(), 8, 10s));
    device.join();
    // The device took the first block and this one remains.
    EXPECT_EQ(buffer.Size(), 8u);
}

}  // namespace
}  // namespace vm
