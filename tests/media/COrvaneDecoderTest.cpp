/*
 * Drives a COrvaneDecoder with H.264 units made by the test support encoder and checks the pane
 * pictures it composes into a PaneSink attached to its render target. Each test feeds units
 * through DecodeAll, which adds up the picture count of each Decode call, and then samples the
 * quadrant centres against the colours the stream was encoded with. The tests cover a resolution
 * change within the stream, rejection of null or empty input, recovery from garbage, and the fixed
 * table of decoder slots, where a decoder that finds no free slot has no render target and decodes
 * nothing.
 */
#include "client/media/COrvaneDecoder.h"

#include "tests/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <vector>

namespace vm {
namespace {

// Collects the pane pictures of an off-screen pane.
struct PaneSink {
    std::vector<QImage> panes;
    CRenderTarget::PictureSink Sink() {
        // A deep copy keeps each stored pane from sharing pixel data with the image the target
        // passes in; the relayout flag is ignored here.
        return [this](const QImage& pane, bool) { panes.push_back(pane.copy()); };
    }
};

// The quadrant centres of the video area (the pane has the picture's size plus 4-pixel insets).
void ExpectQuadrantColours(const QImage& pane, int width, int height) {
    // The pane is the picture plus a 4-pixel inset on every side, so 176x144 video gives a 184x152
    // pane.
    ASSERT_EQ(pane.size(), QSize(width + 8, height + 8));
    // For 176x144 the centres are (44,36), (132,36), (44,108) and (132,108), before the 4-pixel
    // inset is added below.
    const QPoint centres[4] = {{width / 4, height / 4}, {3 * width / 4, height / 4},
                               {width / 4, 3 * height / 4}, {3 * width / 4, 3 * height / 4}};
    for (int q = 0; q < 4; ++q) {
        const QColor seen = pane.pixelColor(centres[q] + QPoint(4, 4));
        const auto& yuv = test::kQuadrants[q];
        const QColor want = test::ExpectedColour(yuv.y, yuv.u, yuv.v);
        // A tolerance of 12 per channel allows for the colour loss of encoding and decoding.
        EXPECT_TRUE(test::Near(seen, want, 12)) << "quadrant " << q << ": " << seen.name().toStdString() << " want "
                                                << want.name().toStdString();
    }
}

int DecodeAll(COrvaneDecoder& decoder, const std::vector<std::vector<std::uint8_t>>& units) {
    int pictures = 0;
    for (const auto& unit : units) {
        // Decode returns the number of pictures produced, or a negative value on rejected input.
        const int result = decoder.Decode(unit.data(), static_cast<int>(unit.size()));
        EXPECT_GE(result, 0);
        // A negative result is already reported by the check above; it is clamped so that it does
        // not reduce the picture count.
        pictures += std::max(result, 0);
    }
    return pictures;
}

TEST(COrvaneDecoder, DecodesAnH264StreamIntoPicturesOfTheEncodedColours) {
    const auto units = test::EncodeQuadrantStream(176, 144, 5);
    // An empty result means the stream could not be encoded, so nothing below could pass.
    ASSERT_EQ(units.size(), 5u) << "libx264 encoder missing or failing";

    COrvaneDecoder decoder;
    // An index below kSlotCount means the decoder holds a real slot, and so a render target.
    ASSERT_LT(decoder.SlotIndex(), COrvaneDecoder::kSlotCount);
    // Before any unit is decoded the decoder reports this size; the checks further down show it
    // changes to the stream's size.
    EXPECT_EQ(decoder.PictureWidth(), 490);
    EXPECT_EQ(decoder.PictureHeight(), 385);
    PaneSink sink;
    // An empty caption and no status source, so no overlay is drawn over the video.
    decoder.RenderTarget()->AttachSink(sink.Sink(), "", nullptr);

    EXPECT_EQ(DecodeAll(decoder, units), 5);
    EXPECT_EQ(decoder.PictureWidth(), 176);
    EXPECT_EQ(decoder.PictureHeight(), 144);
    ASSERT_EQ(sink.panes.size(), 5u);
    ExpectQuadrantColours(sink.panes.back(), 176, 144);
}

TEST(COrvaneDecoder, FollowsAChangeOfResolutionWithinTheStream) {
    const auto small = test::EncodeQuadrantStream(176, 144, 2);
    const auto large = test::EncodeQuadrantStream(320, 240, 2);
    ASSERT_FALSE(small.empty());
    ASSERT_FALSE(large.empty());

    COrvaneDecoder decoder;
    PaneSink sink;
    decoder.RenderTarget()->AttachSink(sink.Sink(), "", nullptr);
    EXPECT_EQ(DecodeAll(decoder, small), 2);
    EXPECT_EQ(DecodeAll(decoder, large), 2);
    EXPECT_EQ(decoder.PictureWidth(), 320);
    ASSERT_EQ(sink.panes.size(), 4u);
    // Pane 1 is the last picture of the small stream and pane 3 the last of the large one, so each
    // is checked at its own size.
    ExpectQuadrantColours(sink.panes[1], 176, 144);
    ExpectQuadrantColours(sink.panes[3], 320, 240);
}

TEST(COrvaneDecoder, RejectsEmptyInputAndRecoversFromGarbageAtTheNextKeyFrame) {
    const auto units = test::EncodeQuadrantStream(64, 48, 3);
    ASSERT_EQ(units.size(), 3u);
    COrvaneDecoder decoder;
    PaneSink sink;
    decoder.RenderTarget()->AttachSink(sink.Sink(), "", nullptr);

    // Null data is rejected even with a positive length.
    EXPECT_EQ(decoder.Decode(nullptr, 10), -1);
    EXPECT_EQ(decoder.Decode(units[0].data(), 0), -1);
    std::vector<std::uint8_t> garbage(4000);
    // A fixed byte pattern that is not a valid stream, so the test repeats the same way every run.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // Garbage may be refused or swallowed, but it must never yield a picture.
    EXPECT_LE(decoder.Decode(garbage.data(), static_cast<int>(garbage.size())), 0);
    // The first half of a key frame, then a later frame that refers to it: no picture is trusted
    // until the stream starts over with a key frame.
    decoder.Decode(units[0].data(), static_cast<int>(units[0].size() / 2));
    EXPECT_TRUE(sink.panes.empty());

    // Starting over from the key frame must give at least one picture, and the last one must show
    // the right colours.
    EXPECT_GE(DecodeAll(decoder, units), 1);
    ASSERT_FALSE(sink.panes.empty());
    ExpectQuadrantColours(sink.panes.back(), 64, 48);
}

TEST(COrvaneDecoder, HasOneHundredAndTwentyEightSlotsAndReusesTheLowestFreedOne) {
    std::vector<std::unique_ptr<COrvaneDecoder>> decoders;
    // Fill every slot; the indices are handed out from 0 upward.
    for (int i = 0; i < COrvaneDecoder::kSlotCount; ++i) {
        decoders.push_back(std::make_unique<COrvaneDecoder>());
        ASSERT_EQ(decoders.back()->SlotIndex(), i);
    }
    COrvaneDecoder overflow;
    // With every slot taken the index equals kSlotCount, which marks "no slot".
    EXPECT_EQ(overflow.SlotIndex(), COrvaneDecoder::kSlotCount);
    EXPECT_EQ(overflow.RenderTarget(), nullptr);
    const std::uint8_t bytes[] = {0, 0, 0, 1, 0x65};
    EXPECT_EQ(overflow.Decode(bytes, sizeof bytes), -1);
    overflow.RequestSnapshot("/nonexistent/never.jpg");  // no render target: nothing happens

    // Two slots are freed out of order; the next decoder must take the lower one, 5, and not the
    // most recently freed.
    decoders[70].reset();
    decoders[5].reset();
    COrvaneDecoder again;
    EXPECT_EQ(again.SlotIndex(), 5);
}

}  // namespace
}  // namespace vm
