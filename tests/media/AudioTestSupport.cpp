/*
 * Builds test audio and measures it. MakeTone renders a sine as 16-bit samples, AsBytes turns them
 * into the byte stream that CAacEncoder::Encode takes, and EncodeFrames collects the encoder's
 * output one frame per vector. Concatenate and CountChainedAdtsFrames rebuild and check a stream
 * of back-to-back ADTS frames, while TonePower and Rms measure one channel of interleaved samples.
 */
#include "AudioTestSupport.h"

#include "client/media/CAacEncoder.h"
#include "client/media/CAdtsHeader.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace vm::test {

std::vector<std::int16_t> MakeTone(int sampleRate, double frequency, double seconds, double amplitude) {
    // The sample count truncates, so 8000 Hz for 1.0 s gives 8000 samples. The rounded value is
    // cast straight to int16, so the amplitude must stay within its range.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(sampleRate * seconds));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / sampleRate;
        samples[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(phase)));
    }
    return samples;
}

std::vector<std::uint8_t> AsBytes(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    // Two bytes per sample in host byte order, copied as one block.
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

std::vector<std::vector<std::uint8_t>> EncodeFrames(const std::vector<std::int16_t>& samples, int sampleRate) {
    CAacEncoder encoder;
    std::vector<std::vector<std::uint8_t>> frames;
    // An encoder that will not open yields no frames.
    if (!encoder.Open(sampleRate)) return frames;
    const auto bytes = AsBytes(samples);
    encoder.Encode(bytes.data(), bytes.size(),
                   [&](const std::uint8_t* frame, std::size_t size) { frames.emplace_back(frame, frame + size); });
    return frames;
}

std::vector<std::uint8_t> Concatenate(const std::vector<std::vector<std::uint8_t>>& frames, std::size_t first,
                                      std::size_t count) {
    std::vector<std::uint8_t> bytes;
    // The range is clipped at the end, so a first index past the last frame gives an empty buffer.
    for (std::size_t i = first; i < first + count && i < frames.size(); ++i) {
        bytes.insert(bytes.end(), frames[i].begin(), frames[i].end());
    }
    return bytes;
}

int CountChainedAdtsFrames(const std::vector<std::uint8_t>& bytes, int expectedRate) {
    std::size_t position = 0;
    int count = 0;
    while (position < bytes.size()) {
        const auto header = CAdtsHeader::Parse(bytes.data() + position, bytes.size() - position);
        if (!header || header->sampleRate != expectedRate || header->channels != 1 || header->objectType != 2) {
            return -1;
        }
        // A length not above the header size would stop or reverse progress, and one past the end
        // would read beyond the buffer, so both are rejected. Empty input returns 0.
        if (header->frameLength <= CAdtsHeader::kSize || header->frameLength > bytes.size() - position) return -1;
        position += header->frameLength;
        ++count;
    }
    return count;
}

double TonePower(const std::vector<std::int16_t>& interleaved, int channels, int channel, int sampleRate,
                 double frequency) {
    // Goertzel recursion s = x + c·s1 − s2 with c = 2cos(2πf/rate). For 440 Hz at 8000 Hz, c ≈
    // 1.88.
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / sampleRate);
    double previous = 0, beforePrevious = 0;
    std::size_t n = 0;
    for (std::size_t i = static_cast<std::size_t>(channel); i < interleaved.size();
         i += static_cast<std::size_t>(channels), ++n) {
        const double current = interleaved[i] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    if (n == 0) return 0;
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    // The squared magnitude grows with the square of the sample count, so dividing by n² makes
    // results from different lengths comparable.
    return power / static_cast<double>(n * n);
}

double Rms(const std::vector<std::int16_t>& interleaved, int channels, int channel) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = static_cast<std::size_t>(channel); i < interleaved.size();
         i += static_cast<std::size_t>(channels), ++n) {
        sum += static_cast<double>(interleaved[i]) * interleaved[i];
    }
    // Stepping by channels from channel visits one channel only. With no samples the result is 0
    // rather than a division by zero.
    return n == 0 ? 0 : std::sqrt(sum / static_cast<double>(n));
}

}  // namespace vm::test
