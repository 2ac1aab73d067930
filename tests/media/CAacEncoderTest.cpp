/*
 * Checks the ADTS header code and the AAC encoder. The header tests write a known header byte for
 * byte, round-trip field combinations through Parse, and feed Parse altered bytes. The encoder
 * tests run tones from AudioTestSupport through CAacEncoder and check the framing of its output.
 * They also check that splitting the input leaves the output unchanged and that an unopened
 * encoder produces nothing.
 */
#include "AudioTestSupport.h"

#include "client/media/CAacEncoder.h"
#include "client/media/CAdtsHeader.h"

#include <gtest/gtest.h>

#include <array>

namespace vm {
namespace {

TEST(CAdtsHeader, WritesTheHeaderOfAMonoLcFrameByteForByte) {
    CAdtsHeader::Fields fields;
    fields.sampleRate = 8000;
    fields.frameLength = 100;
    std::array<std::uint8_t, 7> bytes{};
    ASSERT_TRUE(CAdtsHeader::Write(fields, bytes.data()));
    // syncword FFF, MPEG-4, no CRC; LC, 8 kHz (index 11), mono; length 100; VBR fullness 7FF.
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 7>{0xFF, 0xF1, 0x6C, 0x40, 0x0C, 0x9F, 0xFC}));
}

TEST(CAdtsHeader, ReadsBackWhatItWritesAndRefusesFieldsItCannotHold) {
    struct Case {
        int rate, channels;
        std::size_t length;
        bool writable;
    };
    // Lengths 7 and 8191 are accepted, but 6 (not above the 7-byte header) and 8192 (beyond the
    // 13-bit ADTS length field) are refused. 1 to 7 channels pass while 0 and 8 fail, and 8001 Hz
    // fails while the other listed rates pass.
    const Case cases[] = {
        {8000, 1, 7, true},      {16000, 1, 8191, true}, {44100, 2, 300, true}, {7350, 7, 1000, true},
        {8001, 1, 100, false},   {8000, 0, 100, false},  {8000, 8, 100, false}, {8000, 1, 6, false},
        {8000, 1, 8192, false},
    };
    for (const Case& c : cases) {
        CAdtsHeader::Fields fields;
        fields.sampleRate = c.rate;
        fields.channels = c.channels;
        fields.frameLength = c.length;
        std::array<std::uint8_t, 7> bytes{};
        ASSERT_EQ(CAdtsHeader::Write(fields, bytes.data()), c.writable) << c.rate << " " << c.channels << " " << c.length;
        if (!c.writable) continue;
        // Only headers that were written are parsed back, and each must return the same rate,
        // channels and length, with object type 2.
        const auto parsed = CAdtsHeader::Parse(bytes.data(), bytes.size());
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->sampleRate, c.rate);
        EXPECT_EQ(parsed->channels, c.channels);
        EXPECT_EQ(parsed->frameLength, c.length);
        EXPECT_EQ(parsed->objectType, 2);
    }
}

TEST(CAdtsHeader, RejectsBytesThatAreNoHeader) {
    const std::array<std::uint8_t, 7> noSync{0xFF, 0xE1, 0x6C, 0x40, 0x0C, 0x9F, 0xFC};
    const std::array<std::uint8_t, 7> withCrc{0xFF, 0xF0, 0x6C, 0x40, 0x0C, 0x9F, 0xFC};
    const std::array<std::uint8_t, 7> reservedRate{0xFF, 0xF1, 0x7C, 0x40, 0x0C, 0x9F, 0xFC};
    const std::array<std::uint8_t, 7> tooShortLength{0xFF, 0xF1, 0x6C, 0x40, 0x00, 0x1F, 0xFC};
    // Each array changes one part of the good header below, and Parse must refuse every one.
    for (const auto& bytes : {noSync, withCrc, reservedRate, tooShortLength}) {
        EXPECT_FALSE(CAdtsHeader::Parse(bytes.data(), bytes.size()).has_value());
    }
    const std::array<std::uint8_t, 7> good{0xFF, 0xF1, 0x6C, 0x40, 0x0C, 0x9F, 0xFC};
    // Six bytes are fewer than a header, so even valid bytes are refused.
    EXPECT_FALSE(CAdtsHeader::Parse(good.data(), 6).has_value());
}

TEST(CAacEncoder, OutputIsAChainOfAdtsFramesAtTheOpenedRate) {
    for (const int rate : {8000, 16000}) {
        const auto tone = test::MakeTone(rate, 440, 1.0, 6000);
        const auto frames = test::EncodeFrames(tone, rate);
        // One second is rate/1024 encoder frames; the encoder holds back a couple of them.
        ASSERT_GE(frames.size(), static_cast<std::size_t>(rate / 1024 - 2)) << rate;
        const auto stream = test::Concatenate(frames, 0, frames.size());
        EXPECT_EQ(test::CountChainedAdtsFrames(stream, rate), static_cast<int>(frames.size())) << rate;
        for (const auto& frame : frames) {
            // A frame that counts as exactly one chained frame has a header length equal to its
            // vector's size.
            EXPECT_EQ(test::CountChainedAdtsFrames(frame, rate), 1);
        }
    }
}

TEST(CAacEncoder, PiecewiseInputGivesTheSameStreamAsOneBlock) {
    const auto bytes = test::AsBytes(test::MakeTone(8000, 440, 1.0, 6000));
    std::vector<std::uint8_t> whole, pieces;
    CAacEncoder first, second;
    ASSERT_TRUE(first.Open(8000));
    ASSERT_TRUE(second.Open(8000));
    ASSERT_TRUE(first.Encode(bytes.data(), bytes.size(), [&](const std::uint8_t* f, std::size_t n) {
        whole.insert(whole.end(), f, f + n);
    }));
    // Odd-sized pieces: samples split across calls must be joined again.
    for (std::size_t at = 0; at < bytes.size(); at += 333) {
        const std::size_t size = std::min<std::size_t>(333, bytes.size() - at);
        ASSERT_TRUE(second.Encode(bytes.data() + at, size, [&](const std::uint8_t* f, std::size_t n) {
            pieces.insert(pieces.end(), f, f + n);
        }));
    }
    EXPECT_FALSE(whole.empty());
    // The encoder must produce identical bytes however its input is cut.
    EXPECT_EQ(pieces, whole);
}

TEST(CAacEncoder, RefusesRatesAacCannotSignalAndEncodesNothingWhenClosed) {
    CAacEncoder encoder;
    EXPECT_FALSE(encoder.Open(8001));
    EXPECT_FALSE(encoder.IsOpen());
    const std::uint8_t pcm[4096] = {};
    int frames = 0;
    // Encode returns false while the encoder is closed and never calls the callback.
    EXPECT_FALSE(encoder.Encode(pcm, sizeof pcm, [&](const std::uint8_t*, std::size_t) { ++frames; }));
    EXPECT_EQ(frames, 0);
}

}  // namespace
}  // namespace vm
