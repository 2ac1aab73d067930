/*
 * Checks CQueueBuf, a bounded queue of owned MediaFrame objects between a receive thread and a
 * video thread. Push takes ownership of the caller's unique_ptr only when it accepts the frame,
 * and leaves it with the caller when the queue holds kCapacity frames. PopInto copies the head
 * frame's header and payload into a MediaWorkFrame of fixed buffer size and frees the frame,
 * dropping a head frame that does not fit. Frames are built with bytes derived from their
 * timestamp, so ExpectFrame can prove each popped frame is whole and in order, including across
 * threads.
 */
#include "client/media/CQueueBuf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vm {
namespace {

std::unique_ptr<MediaFrame> Frame(std::uint32_t timestamp, std::uint32_t size) {
    MediaFrameHeader h;
    h.mediaType = MediaFrameHeader::kVideo;
    h.timestamp = timestamp;
    h.payloadSize = size;
    // A header byte derived from the timestamp shows the reserved field is carried along with the
    // payload.
    h.reserved[3] = static_cast<std::uint8_t>(timestamp);
    std::vector<std::uint8_t> payload(size);
    // Byte i is timestamp + i mod 256, so a shifted, mixed or truncated payload fails ExpectFrame.
    for (std::uint32_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(timestamp + i);
    return MediaFrame::Copy(h, payload.data());
}

void ExpectFrame(const MediaWorkFrame& work, std::uint32_t timestamp, std::uint32_t size) {
    EXPECT_EQ(work.header.timestamp, timestamp);
    EXPECT_EQ(work.header.payloadSize, size);
    EXPECT_EQ(work.header.reserved[3], static_cast<std::uint8_t>(timestamp));
    for (std::uint32_t i = 0; i < size; ++i)
        ASSERT_EQ(work.buffer[i], static_cast<std::uint8_t>(timestamp + i)) << "byte " << i;
}

TEST(CQueueBuf, HoldsThirtyFramesAndLeavesARefusedFrameWithTheCaller) {
    CQueueBuf queue;
    for (std::uint32_t i = 0; i < CQueueBuf::kCapacity; ++i) {
        auto frame = Frame(i, 8);
        ASSERT_TRUE(queue.Push(frame));
        // An accepted frame is moved out, leaving the caller's pointer null.
        EXPECT_EQ(frame, nullptr);
    }
    auto extra = Frame(99, 8);
    EXPECT_FALSE(queue.Push(extra));
    // A refused frame is not moved, so the caller can keep it and retry.
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->payload[0], 99);

    // 64 bytes of buffer is enough for the 8-byte payloads.
    MediaWorkFrame work(64);
    ASSERT_TRUE(queue.PopInto(work));
    ExpectFrame(work, 0, 8);
    // Popping one frame freed a slot, so the refused frame now fits and the queue is full again.
    EXPECT_TRUE(queue.Push(extra));
    EXPECT_EQ(queue.Size(), CQueueBuf::kCapacity);
}

TEST(CQueueBuf, PopsInPushOrderWithHeaderAndPayloadIntact) {
    CQueueBuf queue;
    // Includes an empty payload, which must still pop as a frame of size 0.
    const std::uint32_t sizes[] = {1, 0, 500, 64};
    for (std::uint32_t i = 0; i < 4; ++i) {
        auto frame = Frame(1000 + i, sizes[i]);
        ASSERT_TRUE(queue.Push(frame));
    }
    MediaWorkFrame work(512);
    for (std::uint32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(queue.PopInto(work));
        ExpectFrame(work, 1000 + i, sizes[i]);
    }
    // An empty queue returns false.
    EXPECT_FALSE(queue.PopInto(work));
}

TEST(CQueueBuf, DropsAHeadFrameLargerThanTheDestination) {
    CQueueBuf queue;
    auto big = Frame(1, 65);
    auto small = Frame(2, 64);
    ASSERT_TRUE(queue.Push(big));
    ASSERT_TRUE(queue.Push(small));
    MediaWorkFrame work(64);
    work.header.timestamp = 77;
    // The 65-byte head does not fit the 64-byte buffer: PopInto returns false and drops it.
    EXPECT_FALSE(queue.PopInto(work));
    // A dropped frame must not touch the destination's header.
    EXPECT_EQ(work.header.timestamp, 77u);  // untouched
    EXPECT_EQ(queue.Size(), 1u);
    // The next frame, exactly 64 bytes, fits.
    ASSERT_TRUE(queue.PopInto(work));
    ExpectFrame(work, 2, 64);
}

TEST(CQueueBuf, ClearFreesEverythingAndTheQueueIsUsableAfter) {
    CQueueBuf queue;
    for (std::uint32_t i = 0; i < 10; ++i) {
        auto frame = Frame(i, 100);
        ASSERT_TRUE(queue.Push(frame));
    }
    // Clear drops every frame, and the queue must work normally afterwards.
    queue.Clear();
    EXPECT_EQ(queue.Size(), 0u);
    MediaWorkFrame work(128);
    EXPECT_FALSE(queue.PopInto(work));
    auto frame = Frame(5, 3);
    ASSERT_TRUE(queue.Push(frame));
    ASSERT_TRUE(queue.PopInto(work));
    ExpectFrame(work, 5, 3);
}

// One producer, one polling consumer, as between the receive thread and the video thread: every
// accepted frame arrives once, in order, intact; refused frames stay with the producer.
TEST(CQueueBuf, CarriesFramesBetweenTwoThreadsInOrder) {
    CQueueBuf queue;
    constexpr std::uint32_t kFrames = 2000;
    std::vector<std::uint32_t> accepted;
    std::atomic<bool> producerDone{false};
    std::thread producer([&] {
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            auto frame = Frame(i, 16);
            // Only the producer writes accepted, and the main thread reads it only after join.
            if (queue.Push(frame)) accepted.push_back(i);
            if (i % 64 == 0) std::this_thread::yield();
        }
        producerDone.store(true);
    });
    std::vector<std::uint32_t> received;
    MediaWorkFrame work(16);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // If done was already true when a pop finds the queue empty, the producer had finished, so
        // no frame can still arrive.
        const bool done = producerDone.load();  // read before the pop: nothing can follow an empty pop
        if (queue.PopInto(work)) {
            // Checks the payload against the frame's own timestamp, since which frames were
            // accepted is only known at the end.
            ExpectFrame(work, work.header.timestamp, 16);
            received.push_back(work.header.timestamp);
        } else if (done) {
            break;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_EQ(received, accepted);
    // The queue takes kCapacity frames before refusing any, so at least that many are accepted
    // whatever the timing.
    EXPECT_GE(accepted.size(), CQueueBuf::kCapacity);
}

}  // namespace
}  // namespace vm
